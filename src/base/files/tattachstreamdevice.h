// A QIODevice view of an attachment's container reader or writer.
//
// The attachment store's slots hand callers a QIODevice; the streams
// themselves are the container classes owned by the file access record.
// A device reads through a reader (sequential, read only) or writes through
// a writer (sequential, write only) and owns neither: the store frees the
// device before the stream it points at.  A damaged container body makes
// read() answer -1, so a caller never takes a half-decoded body for whole.
#pragma once

#include <QIODevice>

class TQVDataReaderStream;
class TQVDataWriterStream;

class TAttachStreamDevice : public QIODevice {
public:
  explicit TAttachStreamDevice(TQVDataReaderStream *AReader);
  explicit TAttachStreamDevice(TQVDataWriterStream *AWriter);

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override;

protected:
  qint64 readData(char *data, qint64 maxSize) override;
  qint64 writeData(const char *data, qint64 maxSize) override;

private:
  TQVDataReaderStream *fReader = nullptr;
  TQVDataWriterStream *fWriter = nullptr;
  qint64 fReadCount = 0;
};
