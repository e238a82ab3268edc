// A QIODevice over an attachment's container stream; see
// tattachstreamdevice.h.
#include "base/files/tattachstreamdevice.h"

#include "base/db/quivet_datafilestorage.h"

TAttachStreamDevice::TAttachStreamDevice(TQVDataReaderStream *AReader) : fReader(AReader) {
  open(QIODevice::ReadOnly);
}

TAttachStreamDevice::TAttachStreamDevice(TQVDataWriterStream *AWriter) : fWriter(AWriter) {
  open(QIODevice::WriteOnly);
}

qint64 TAttachStreamDevice::bytesAvailable() const {
  // fReadCount includes bytes QIODevice has already buffered, so the base class adds those back:
  // with 100 in total, 30 fetched and 10 still buffered, the answer is 80.
  const qint64 left = fReader ? fReader->ActualSize() - fReadCount : 0;
  return QIODevice::bytesAvailable() + (left > 0 ? left : 0);
}

qint64 TAttachStreamDevice::readData(char *data, qint64 maxSize) {
  if (!fReader)
    return -1;
  const qint64 got = fReader->Read(data, maxSize);
  // Only delivered bytes count; adding a -1 would make bytesAvailable report one byte too many.
  if (got > 0)
    fReadCount += got;
  return got;
}

qint64 TAttachStreamDevice::writeData(const char *data, qint64 maxSize) {
  if (!fWriter)
    return -1;
  return fWriter->Write(data, maxSize);
}
