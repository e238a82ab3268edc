// A one-pass reader of HTML's tokens, for readers that want a body's text
// and the names of its tags but no tree of elements.
//
// It follows the HTML standard's tokeniser wherever that decides what is
// text and what is markup: a tag with its attributes (quoted values may
// hold '>'), comments, doctypes and bogus comments ("<!x>", "<?x>",
// "</1>"), character references (htmlcharrefs.h), the raw text of script,
// style, xmp, iframe, noembed, noframes and noscript (as a browser that runs
// scripts reads it) and the escapable raw text of title and textarea up to
// their end tags, plaintext to the end, and CDATA sections inside svg and
// math.  A tag cut off by the end of the body is
// left out, as the tokeniser leaves it.
//
// The tokeniser takes hints from the tree builder; here they come from the
// tags alone, with no stack of open elements:
//   - raw text is HTML's: an svg or math start tag counts one foreign
//     element open, its end tag one shut, and a tag that only HTML has
//     (p, div, b, ...) leaves foreign content, as the tree builder leaves it;
//   - a line feed right after <pre>, <listing> or <textarea> is dropped;
//   - </body> and </html> close nothing, so the text around them is one run;
//   - NUL is dropped from text and read as U+FFFD in raw text.
// So every character is looked at a bounded number of times (a character
// reference looks ahead at most the longest name's length), and the work
// and memory are linear in the body's length whatever its shape or depth.
//
// The sink is told, in order, each start and end tag by its name in ASCII
// lower case (a self-closing tag in foreign content, which is an element
// with nothing in it, as a start tag and its end tag), and each run of text between two pieces of markup, decoded:
// references resolved, CR LF and a lone CR read as LF.
#pragma once

#include <QLatin1StringView>
#include <QStringView>

#include <initializer_list>

class THtmlTokenSink {
public:
  virtual ~THtmlTokenSink() = default;
  virtual void StartTag(QStringView AName) = 0;
  virtual void EndTag(QStringView AName) = 0;
  virtual void Text(QStringView AText) = 0;
};

void ScanHtml(QStringView AHtml, THtmlTokenSink &ASink);

// Whether a start tag of this name ends foreign content: the tree builder
// closes the svg or math elements open and opens an HTML one.
bool LeavesForeignContent(QStringView AName);

// Whether a tag's name, as the sink is told it, is one of ANames.
inline bool IsHtmlTagOneOf(QStringView AName, std::initializer_list<QLatin1StringView> ANames) {
  for (QLatin1StringView name : ANames)
    if (AName == name)
      return true;
  return false;
}
