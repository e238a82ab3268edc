// The plain text of a note's HTML, as the search index stores it.
//
// One left-to-right pass over the UTF-16 text, no parser and no tree, so
// unknown or broken markup is never an error; its work is linear in the
// text for every shape.  The text ends at its first NUL: nothing after it
// is read, whatever a step would skip.  State: in-tag, in-pre and
// link-handled, all false at the start.
//   - "<" starts a tag.  The exact texts "<pre>" and "</pre>" (any case) are
//     not tags but switch the preformatted block on and off; a "<pre" with
//     attributes is an ordinary tag.  ">" ends a tag.  Tag characters are
//     dropped.
//   - Inside a tag, the first "tovik://" link of the whole text is skipped
//     together with its attribute value up to the closing delimiter (the
//     character before the link decides: '"' or '\'' close at the same quote,
//     '=' at the next space), so a ">" inside that link does not end the tag.
//     Without a delimiter the link's first nine characters are skipped and
//     the rest of the tag is dropped as usual.
//   - Outside tags, "&quot;", "&apos;", "&gt;", "&lt;", "&amp;" and "&nbsp;"
//     (any case, tried in that order) become one character ("&nbsp;" a plain
//     space); any other "&" is dropped.  Outside "<pre>", a tab or space
//     followed by a tab, line feed, carriage return, space or "<" is dropped,
//     so a run of blanks keeps only its last and blanks before a line break
//     or a tag vanish.  Line breaks stay.
#pragma once

#include <QString>

QString ExtractIndexText(const QString &html);
