// HTML made cheap for the HTML parser when only its text is wanted.
//
// The parser (gumbo) follows the HTML5 tree rules, some of which cost time in
// proportion to what is open for every new tag:
//   - each new formatting element (a, b, i, font, ...) is compared,
//     attributes and all, with every formatting element still active; alike
//     ones are kept at most three times, unlike ones without limit, so
//     `<i class="c1"><i class="c2">...` costs the square of its depth;
//   - many start tags (div, p, li, ...) look down the stack of open elements
//     for a p to close, so deep nesting under many such tags costs the square
//     as well.
// FlattenHtmlForText rewrites the HTML, in one pass and in time linear in its
// length, so that neither can grow:
//   1. Every tag loses its attributes.  The text reader uses none, and
//      formatting elements without attributes are alike, so at most three of
//      each of the few formatting tags stay active.
//   2. Elements nested deeper than MaxTextNesting lose their tags (their text
//      stays).  The depth is counted on a stack of its own, of the elements
//      whose end the parser never implies (not p, li, td, ...: those close
//      each other, and void elements never open); an end tag closes the
//      nearest open element of its name, as the parser's "any other end tag"
//      does, and the end tags of dropped elements are dropped with them.
// Comments, doctypes, the raw text of script, style and the like, and text
// pass as they are.  A tag cut off by the end of the text is left out, as the
// parser leaves it out.
#pragma once

#include <QByteArray>

// The depth of nesting kept; deeper elements keep only their text.
constexpr int MaxTextNesting = 256;

QByteArray FlattenHtmlForText(const QByteArray &AHtml);
