// The cipher of password-locked notes, and the stored check value of their
// passwords, as pure functions.
//
// Body cipher (the form stored in body files and sent to the service):
//   key    = MD5( ascii(trim(password) + userIdText) ), the first 8 bytes
//            XOR the last 8; ascii() turns every UTF-16 unit above 0x7F
//            into '?'.  The same 8 bytes are the DES key and the CBC IV.
//   plain  = UTF-8( NoteContentPrefixV5 + body )
//   cipher = DES-CBC( plain + PKCS#7 padding of 1..8 bytes )
//   stored = upper-case hex of the cipher, two digits per byte
// A stored text is read back by dropping every "0x" (any case) and every
// character that is not a hex digit.
//
// Decryption accepts a key only when all of these hold, so a wrong password
// is never mistaken for the right one (a wrong key passes the padding check
// about once in 256 tries):
//   1. an even number of hex digits making whole 8-byte blocks;
//   2. strict PKCS#7 padding (last byte n in 1..8, the last n bytes all n);
//   3. the bytes are valid UTF-8 and give valid UTF-16;
//   4. the text begins with the prefix, which is then removed.
// There is exactly one key per password: no second key is ever tried.
//
// Trimming: the password is trimmed (characters up to U+0020 removed from
// both ends) before the key and before the check value are made, wherever it
// comes from, so a password typed with blanks around it opens the note it
// locked.  An empty trimmed password locks and opens nothing.
//
// Password check value: "v1$" + 32 hex digits of a random 16-byte salt +
// "$" + 64 hex digits of PBKDF2-HMAC-SHA256(UTF-8 of the trimmed password,
// salt, 100,000 rounds).  It tells whether a typed password is the note's;
// nothing about the password can be read back from it.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The text put in front of every body before encryption.  Bodies encrypted
// with one prefix cannot be read with another: it never changes.
const QString &NoteContentPrefixV5();
constexpr int NoteContentPrefixLength = 31;

// The password without the characters up to U+0020 at either end.
QString TrimNotePassword(const QString &APassword);

// The US-ASCII bytes of the text, '?' for every unit above 0x7F.
QByteArray NoteTextToAscii(const QString &AText);

// The 8-byte key (and IV) of the trimmed password and the account's user id
// text.
QByteArray MakeNoteKey(const QString &APassword, const QString &AUserIDStr);

// DES-CBC with IV = key and PKCS#7 padding.  AKey must hold 8 bytes.
QByteArray EncryptNoteBytes(const QByteArray &AKey, const QByteArray &APlain);
// nullopt for a key that is not 8 bytes, a length that is not whole blocks,
// or padding that does not check out.
std::optional<QByteArray> DecryptNoteBytes(const QByteArray &AKey, const QByteArray &ACipher);

QString NoteCipherToHex(const QByteArray &ACipher);
// nullopt for an odd number of hex digits.
std::optional<QByteArray> NoteCipherFromHex(const QString &AText);

// The stored cipher text of AContent.  ASuccess is false, and AContent comes
// back unchanged, for an empty trimmed password or a body that is not valid
// UTF-16.
QString EncryptNoteText(const QString &AContent, const QString &APassword,
                        const QString &AUserIDStr, bool &ASuccess);

// The body locked in AContent.  A text containing '<' is a plain body: it
// comes back unchanged with ASuccess false.  Any failed check of the head
// comment gives an empty text and ASuccess false.
QString DecryptNoteText(const QString &AContent, const QString &APassword,
                        const QString &AUserIDStr, bool &ASuccess);

// A new check value (fresh salt) of the trimmed password; empty for an empty
// trimmed password.
QString MakeNotePasswordVerifier(const QString &APassword);
// True when AStored has the check value's form.
bool IsNotePasswordVerifier(const QString &AStored);
// True when AStored is a check value made from this (trimmed) password.
bool CheckNotePasswordVerifier(const QString &AStored, const QString &APassword);
