// What every fuzz target shares: a Qt application object and a private
// folder of its own, so a target that writes files (the archive unpacker,
// the export file reader) never touches the developer's files.  They are
// made by the one LLVMFuzzerInitialize of fuzzenv.cpp, linked into every
// target.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace qvfuzz {

// The fresh folder of this process, with a trailing '/'.
QString PrivateFolder();

// The input as bytes, copied (Qt's parsers want a QByteArray).
inline QByteArray Bytes(const uint8_t *AData, size_t ASize) {
  return QByteArray(reinterpret_cast<const char *>(AData), qsizetype(ASize));
}

// Ends the run with a finding: libFuzzer saves the input that led here.
[[noreturn]] void Finding(const char *AWhat);

} // namespace qvfuzz
