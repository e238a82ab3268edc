// The durable steps a floor shares with the client's container files, for
// the floors of the sync and of the import alike: a body deflated whole
// behind the container's 128-byte header, the image written to a file made
// without a name in its folder, and the names given only after one
// syncfs(2), the folders then synced.  Anything that fails aborts: a floor
// that skipped its work would make every ratio lie.
#pragma once

#include "base/db/quivet_datafilestorage.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <vector>

namespace barecontainer {

// A file written but not yet named: its descriptor, its folder's, its name.
struct TUnnamedFile {
  int Fd;
  int Folder;
  QByteArray Name;
};

// The container's header for ASize bytes of AType, then the bytes as one
// zlib stream, into AImage (reused from body to body); the image's size.
inline size_t Image(libdeflate_compressor *ACompressor, std::uint16_t AType, const char *AData,
                    size_t ASize, std::vector<char> &AImage) {
  TQVV5FileHeader header{};
  static constexpr std::uint8_t signature[8] = {0x54, 0x0B, 0x16, 0x51, 0x56, 0x45, 0x4E, 0x00};
  std::memcpy(header.HeaderData.Signature, signature, sizeof signature);
  header.HeaderData.MajorDataVersion = QV_DATAFILE_MAJOR_VERSION;
  header.HeaderData.MinorDataVersion = QV_DATAFILE_MINOR_VERSION;
  header.HeaderData.DataType = AType;
  header.HeaderData.CompressFlag = 1;
  header.HeaderData.ContentLength = std::uint32_t(ASize);
  AImage.resize(sizeof header + libdeflate_zlib_compress_bound(ACompressor, ASize));
  std::memcpy(AImage.data(), &header, sizeof header);
  const size_t packed = libdeflate_zlib_compress(ACompressor, AData, ASize,
                                                 AImage.data() + sizeof header,
                                                 AImage.size() - sizeof header);
  if (packed == 0)
    std::abort();
  return sizeof header + packed;
}

// AImage's first ASize bytes in a new file without a name in AFolder, to
// be named AName when its batch is published.
inline TUnnamedFile WriteUnnamed(int AFolder, const std::vector<char> &AImage, size_t ASize,
                                 QByteArray AName) {
  const int fd = ::openat(AFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0)
    std::abort();
  for (const char *data = AImage.data(); ASize > 0;) {
    const ssize_t written = ::write(fd, data, ASize);
    if (written <= 0)
      std::abort();
    data += written;
    ASize -= size_t(written);
  }
  return {fd, AFolder, std::move(AName)};
}

// A name shows only content that is on the disk already; the names last
// once their folders are synced.
inline void Publish(const std::vector<TUnnamedFile> &ABatch) {
  if (ABatch.empty())
    return;
  if (::syncfs(ABatch.front().Fd) != 0)
    std::abort();
  std::vector<int> folders;
  for (const TUnnamedFile &file : ABatch) {
    if (::linkat(file.Fd, "", file.Folder, file.Name.constData(), AT_EMPTY_PATH) != 0)
      std::abort();
    ::close(file.Fd);
    if (std::find(folders.begin(), folders.end(), file.Folder) == folders.end())
      folders.push_back(file.Folder);
  }
  for (const int folder : folders)
    if (::fsync(folder) != 0)
      std::abort();
}

} // namespace barecontainer
