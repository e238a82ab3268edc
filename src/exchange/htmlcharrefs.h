// Character references of HTML text ("&amp;", "&#233;", "&#x1F600;").
//
// ReadCharRef reads the reference that follows an '&' as the HTML
// standard's tokeniser does in text: a named reference is the longest name
// of the standard's list that the text begins with (a few old names are
// also known without their ';'); a numeric one takes every digit and an
// optional ';', and a code point that cannot stand in text becomes U+FFFD,
// or for 0x80-0x9F the character windows-1252 has there.  It looks at no
// more than the longest name's length of text, so a reader that calls it at
// every '&' stays linear in its input.
#pragma once

#include <QStringView>

struct TCharRef {
  qsizetype Length = 0; // characters taken after the '&'; 0 when none begins here
  char32_t First = 0;
  char32_t Second = 0; // a second code point, for the few names that stand for two; else 0
};

// The reference at the start of AText, the text just after an '&'.
TCharRef ReadCharRef(QStringView AText);
