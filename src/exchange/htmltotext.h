// The text of a note body, as the text export writes it.
//
// HtmlToText reads the HTML in one pass over its tokens (htmlscanner.h),
// with no tree: what a text piece is preceded by depends only on the tags
// since the text before it, so the work and the memory are linear in the
// body's length however it nests or misnests, and a block tag begins a
// paragraph at any depth.  Only a, the line tags (br and the list items
// li, dt, dd) and the block tags (p, div, h1-h6, hr, pre, tr, lists,
// tables, quotes and the sectioning elements) matter; every other tag is
// dropped, and of the end tags only those of pre (text inside pre keeps its
// whitespace; pre elements are counted open and shut) and </br>, which
// HTML reads as <br>.  A state remembers what was written last and decides
// what separates the next text from it:
//
//   state            next text piece is preceded by
//   Start            nothing
//   AfterText        one space when the piece begins with whitespace
//   AfterTextSpace   one space
//   AfterBreak       one line break          (a line tag after text)
//   AfterBlock       two line breaks         (a block tag after text)
//
// Start tag a: Start -> AfterText.  Line tags: AfterText(Space) ->
// AfterBreak.  Block tags: AfterText(Space) or AfterBreak -> AfterBlock.
// A piece of only whitespace is kept (as one space) only after text.
// Outside pre, runs of whitespace become one space and a piece is trimmed;
// it leaves AfterTextSpace when it ended in whitespace, else AfterText.
// The output escapes < > & " as entities and ends lines with CR LF.
#pragma once

#include <QString>

QString HtmlToText(const QString &AHtml);
