// What a 7z archive's header asks the archive reader to allocate, judged
// before the reader sees it.
//
// The reader (libarchive) allocates a record per entry as soon as it has
// read the header's entry count, and a buffer of the size an encoded header
// announces before it decodes it; both are numbers in the file.  A 41-byte
// archive that names a hundred million entries makes it ask for 8.8 GB.
// So the start header and the header it points to are read here first:
//   1. the header must lie inside the file;
//   2. a plain header may name at most one entry per byte it holds (every
//      entry the unpacker takes has a name, two bytes a character at the
//      least);
//   3. an encoded header may unpack to at most MaxEncodedHeaderSize, which
//      bounds the entries it can name the same way.
// A header this walk cannot follow is refused too, so nothing reaches the
// reader unjudged.  The walk reads the header's structure only (its
// streams' sizes, coders and digests, no data); it never decodes anything.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

constexpr int64_t MaxEncodedHeaderSize = 4 * 1024 * 1024;

// True when the archive's header asks for no more than the rules above
// allow; else false with AWhy set.
bool Judge7zHeader(const QString &AArchiveFile, QString &AWhy);
