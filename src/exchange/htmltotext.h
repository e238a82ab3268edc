// The text of a note body, as the text export writes it: the body as it
// reads on screen, each block, line, list item and table cell apart from
// what follows it, and nothing of what is never shown.
//
// HtmlToText reads the HTML in one pass over its tokens (htmlscanner.h),
// with no tree: what a text piece is preceded by depends only on the tags
// since the text before it, so the work and the memory are linear in the
// body's length however it nests or misnests, and a block tag sets a
// paragraph apart at any depth.  A tag matters by what it sets apart, at
// its start tag and at its end tag alike: a paragraph (p, div, h1-h6, hr,
// pre, tr, lists, tables, quotes, the sectioning elements and the like), a
// line (br, the list items li, dt, dd and the options of a choice) or a
// cell (td, th).  Every other tag is dropped, but for a and pre (text
// inside pre keeps its whitespace; pre elements are counted open and
// shut).  The content of an element that is never shown (script, style,
// title, template, noscript, iframe, noembed, noframes, datalist) is left
// out, tags and all: each such element is counted open and shut by its
// kind, and one never shut, as an unclosed script, hides the rest as a
// browser hides it.  A state remembers what was written last and decides
// what separates the next text from it:
//
//   state            next text piece is preceded by
//   Start            nothing
//   AfterText        one space when the piece begins with whitespace
//   AfterTextSpace   one space
//   AfterCell        one tab                 (a cell's tag after text)
//   AfterBreak       one line break          (a line's tag after text)
//   AfterBlock       two line breaks         (a block's tag after text)
//
// Start tag a: Start -> AfterText.  A tag that sets something apart raises
// any state after text to its own, and lowers none (a block's end and the
// next block's start leave one blank line).  A piece of only whitespace is
// kept (as one space) only after text.  Outside pre, runs of whitespace
// become one space and a piece is trimmed; it leaves AfterTextSpace when it
// ended in whitespace, else AfterText.  The output escapes < > & " as
// entities and ends lines with CR LF.
#pragma once

#include <QString>

QString HtmlToText(const QString &AHtml);
