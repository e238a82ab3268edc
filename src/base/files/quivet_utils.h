// Small stateless helpers used across the client: an e-mail check, file
// sizes for people, the MD5 text of a string, opening a document or address
// with the desktop, and stripping characters that may not stand in a file
// name.
//
// StringMD5Hex hashes the UTF-16 little-endian bytes of the text (two bytes
// per character, no terminator), not its UTF-8 form: stored checksums and the
// local lock password's check value depend on that byte form.
//
// ShellOpen hands the text to xdg-open as its one argument; no shell ever
// parses it.  RemoveCharsInSet leaves "." and ".." alone; a name that becomes
// part of a path must also pass SafePathName (quivet_pathname.h).
//
// The folder picker is a dialog and lives with the UI kit.
#pragma once

#include <QString>

#include <cstdint>

// True when the text contains an e-mail address anywhere (not anchored,
// letter case ignored).
bool IsValidEmailAddress(const QString &Text);

// The size in bytes of the file at Path (0 for a folder), -1 when nothing is
// there.
int64_t GetFileSizeByName(const QString &Path);

// "#.## GB", "#.## MB", "#.## KB" with the user's decimal separator, "1KB" for
// 1 to 1,023 bytes and for negative sizes, "0KB" for 0.
QString FormatFileSizeText(int64_t Size);

// 32 lower-case hex digits of the MD5 of the text's UTF-16LE bytes.
QString StringMD5Hex(const QString &Text);

// Opens the text (a path or an address) with the desktop's opener when it is
// not blank; the outcome is not looked at.
void ShellOpen(const QString &Text);

// The text without #0..#31 and " * / : < > ? \ |.
QString RemoveCharsInSet(const QString &Text);
