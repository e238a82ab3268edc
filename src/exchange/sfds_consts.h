// Messages of the own export container (sfds.h), as the program shows them.
// "%1" is the source name; the texts are kept as they stand because users
// and support read them in logs.
#pragma once

namespace sfds {

// Text constants for the failures of the container code, kept as plain char pointers that callers
// turn into QString; sfds_streamingutils.cpp does this with fromLatin1, so the texts must stay
// within Latin-1. The numbered placeholders follow QString::arg, and a message thrown without
// filling them would show them literally.
inline constexpr const char *SNotSFDSFile = "This file is not a SFDS file:\r\n\"%1\"";
inline constexpr const char *SNotSupported =
    "The format of this SFDS file is not supported:\r\n\"%1\"";
inline constexpr const char *SIncomplete = "This SFDS file is incomplete:\r\n\"%1\"";
inline constexpr const char *STableCorrupted =
    "The entry table of this SFDS file is corrupted (MD5 Error):\r\n\"%1\"";
inline constexpr const char *STableInvalid =
    "The entry table of this SFDS file is invalid:\r\n\"%1\"";
// Here the placeholder takes the compression id, a number, and not the source name as in the
// messages above.
inline constexpr const char *SUnknownCompression =
    "Read error: Unknown compression format (ID : %1)";
// Takes two values, the container first and the entry second. With chained single arg calls, a
// container name that itself holds "%2" would swallow the entry name; the two-argument form of arg
// avoids this.
inline constexpr const char *SEntryMD5 =
    "MD5 Error in SFDS file:\r\n\"%1\",\r\nin stream \r\n\"%2\".";
inline constexpr const char *SNoSuchEntry =
    "Requested stream can't be opened because it does not exist.";
inline constexpr const char *SAborted = "Operation aborted by user.";
inline constexpr const char *SNilSource = "Error: SourceStream is NIL.";
inline constexpr const char *SNoStreamOpen =
    "Can't write data to SFDS file, because no stream is open.";
inline constexpr const char *SStreamClosed =
    "Can't write data to SFDS file, because the stream was closed.";
inline constexpr const char *SCannotReadWriteOnly =
    "Invalid stream operation. Cannot read from a write-only stream.";
inline constexpr const char *SCannotSeekWriteOnly =
    "Invalid stream operation. Cannot seek in a write-only stream.";
inline constexpr const char *SCannotWriteReadOnly =
    "Invalid stream operation. Cannot write to a read-only stream.";
inline constexpr const char *SReaderDirectRead =
    "TSFDSCustomReader.Read error: Can't read directly from this stream. Instead use the "
    "OpenStream method to get the data.";
inline constexpr const char *SFixedSize = "Stream.SetSize Error: This stream is fixed in size.";
inline constexpr const char *SInvalidPropertyValue = "Invalid property value";
// Thrown by TValueReader::ReadRaw when a count is negative or larger than the bytes left, while
// SInvalidPropertyValue above reports a tag that does not fit the value asked for.
inline constexpr const char *SReadError = "Stream read error";
inline constexpr const char *SWriteError = "Stream write error";
inline constexpr const char *SCannotOpenFile = "Cannot open file %1";
inline constexpr const char *SUnnamedSource = "<STREAM PARSER - UNNAMED SOURCE>";

} // namespace sfds
