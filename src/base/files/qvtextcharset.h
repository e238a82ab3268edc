// The legacy encodings a text file without a byte-order mark may be in, as
// the notepad and the text importer both judge them.
//
// A file that is neither marked nor valid UTF-8 is tried in the encoding
// uchardet names, then in GB18030 (legacy Chinese files).  uchardet needs
// text to go on: with fewer than MinDetectBytes bytes above 0x7F its answer
// is a guess (four bytes of Chinese come back as KOI8-R), so for such short
// texts GB18030 is tried first.  The caller decodes strictly in each in turn
// and takes the first that fits.
#pragma once

#include <QByteArray>
#include <QList>

constexpr qsizetype MinDetectBytes = 32;

// The candidates in the order to try them (iconv's names; an empty name
// when uchardet cannot tell).
QList<QByteArray> LegacyTextEncodings(const QByteArray &ABytes);
