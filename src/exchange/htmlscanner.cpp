// A one-pass reader of HTML's tokens; see htmlscanner.h.
#include "exchange/htmlscanner.h"

#include "exchange/htmlcharrefs.h"

#include <QString>

#include <utility>

namespace {

constexpr int EndOfText = -1;

bool IsHtmlSpace(int AChar) {
  return AChar == ' ' || AChar == '\t' || AChar == '\n' || AChar == '\r' || AChar == '\f';
}

bool IsAsciiAlpha(int AChar) {
  return (AChar >= 'a' && AChar <= 'z') || (AChar >= 'A' && AChar <= 'Z');
}

bool IsTagNameEnd(int AChar) {
  return AChar == EndOfText || IsHtmlSpace(AChar) || AChar == '/' || AChar == '>';
}

// Elements whose content the tokeniser reads as text up to their end tag,
// without and with character references; noscript is one, as a browser
// that runs scripts reads it.
bool IsRawTextElement(QStringView AName) {
  return IsHtmlTagOneOf(AName, {QLatin1StringView("script"), QLatin1StringView("style"),
                                QLatin1StringView("xmp"), QLatin1StringView("iframe"),
                                QLatin1StringView("noembed"), QLatin1StringView("noframes"),
                                QLatin1StringView("noscript")});
}

bool IsEscapableRawTextElement(QStringView AName) {
  return AName == QLatin1StringView("title") || AName == QLatin1StringView("textarea");
}

// Elements whose first line feed the tree builder drops.
bool DropsFirstLineFeed(QStringView AName) {
  return IsHtmlTagOneOf(AName, {QLatin1StringView("pre"), QLatin1StringView("listing"),
                                QLatin1StringView("textarea")});
}

// End tags that the tree builder reads as closing nothing (html and body
// stay open to the end): the text on either side of them is one text.
bool ClosesNothing(QStringView AName) {
  return AName == QLatin1StringView("body") || AName == QLatin1StringView("html");
}

bool IsForeignRoot(QStringView AName) {
  return AName == QLatin1StringView("svg") || AName == QLatin1StringView("math");
}

// What the text between two pieces of markup is read as.
enum class TTextKind {
  Data,             // markup and character references
  RawText,          // only the end tag of fRawTextName
  EscapableRawText, // that end tag and character references
  PlainText         // nothing but text, to the end
};

class THtmlScanner {
public:
  THtmlScanner(QStringView AHtml, THtmlTokenSink &ASink) : fIn(AHtml), fSink(ASink) {}

  void Run() {
    while (fPos < fIn.size()) {
      const char16_t c = fIn[fPos].unicode();
      if (c == u'<' && (fKind == TTextKind::Data || AtRawTextEnd())) {
        fKind = TTextKind::Data;
        Markup();
      } else if (c == u'&' && (fKind == TTextKind::Data || fKind == TTextKind::EscapableRawText)) {
        CharRef();
      } else {
        AddChar(c);
        ++fPos;
      }
    }
    FlushText();
  }

private:
  int At(qsizetype APos) const { return APos < fIn.size() ? fIn[APos].unicode() : EndOfText; }

  // At a '<' where markup may begin.
  void Markup() {
    const int next = At(fPos + 1);
    if (next == '!')
      Declaration();
    else if (next == '?')
      SkipBogusComment(fPos + 1);
    else if (next == '/')
      EndTagOpen();
    else if (IsAsciiAlpha(next))
      StartTag();
    else
      AddLiteral(1);
  }

  void Declaration() {
    if (fIn.mid(fPos, 4) == QLatin1StringView("<!--"))
      SkipComment();
    else if (fForeignDepth > 0 && fIn.mid(fPos, 9) == QLatin1StringView("<![CDATA["))
      CData();
    else
      SkipBogusComment(fPos + 2);
  }

  void EndTagOpen() {
    const int next = At(fPos + 2);
    if (IsAsciiAlpha(next))
      EndTag();
    else if (next == '>')
      SkipTo(fPos + 3); // "</>" is nothing at all
    else if (next == EndOfText)
      AddLiteral(2);
    else
      SkipBogusComment(fPos + 2);
  }

  void AddLiteral(qsizetype ACount) {
    for (; ACount > 0; --ACount)
      AddChar(fIn[fPos++].unicode());
  }

  void StartTag() {
    qsizetype end = 0;
    bool selfClosing = false;
    if (!ReadTag(fPos + 1, end, selfClosing))
      return;
    SkipTo(end);
    StartTagRead(selfClosing);
  }

  void EndTag() {
    qsizetype end = 0;
    bool selfClosing = false;
    if (!ReadTag(fPos + 2, end, selfClosing))
      return;
    if (ClosesNothing(fName))
      Advance(end);
    else
      SkipTo(end);
    EndTagRead();
  }

  // The tag whose name begins at ANameFrom: its name into fName, and AEnd
  // just past its '>'.  False when the body ends inside it: the tag is left
  // out, as the tokeniser leaves it, and so is the rest.
  bool ReadTag(qsizetype ANameFrom, qsizetype &AEnd, bool &ASelfClosing) {
    qsizetype nameEnd = ANameFrom;
    while (!IsTagNameEnd(At(nameEnd)))
      ++nameEnd;
    AEnd = TagEnd(nameEnd, ASelfClosing);
    if (AEnd < 0) {
      fPos = fIn.size();
      return false;
    }
    SetName(fIn.mid(ANameFrom, nameEnd - ANameFrom));
    return true;
  }

  // Just past the '>' that ends a tag whose attributes begin at AFrom, read
  // as the tokeniser's attribute states read them; -1 when the body ends
  // first.
  qsizetype TagEnd(qsizetype AFrom, bool &ASelfClosing) const {
    qsizetype p = AFrom;
    for (;;) {
      while (IsHtmlSpace(At(p)))
        ++p;
      const int c = At(p);
      if (c == EndOfText)
        return -1;
      if (c == '>')
        return p + 1;
      if (c == '/') {
        if (At(p + 1) == '>') {
          ASelfClosing = true;
          return p + 2;
        }
        ++p;
        continue;
      }
      // An attribute's name: its first character whatever it is ('=' too).
      for (++p; !IsTagNameEnd(At(p)) && At(p) != '='; ++p) {
      }
      while (IsHtmlSpace(At(p)))
        ++p;
      if (At(p) != '=')
        continue;
      p = ValueEnd(p + 1);
    }
  }

  // Past an attribute's value that begins at or after AFrom; a '>' where the
  // value would begin is left for the tag's end.
  qsizetype ValueEnd(qsizetype AFrom) const {
    qsizetype p = AFrom;
    while (IsHtmlSpace(At(p)))
      ++p;
    const int quote = At(p);
    if (quote == '"' || quote == '\'') {
      const qsizetype close = fIn.indexOf(QChar(quote), p + 1);
      return close < 0 ? fIn.size() : close + 1;
    }
    while (At(p) != EndOfText && !IsHtmlSpace(At(p)) && At(p) != '>')
      ++p;
    return p;
  }

  void SetName(QStringView ARaw) {
    fName.resize(ARaw.size());
    for (qsizetype i = 0; i < ARaw.size(); ++i) {
      const char16_t c = ARaw[i].unicode();
      fName[i] = c == 0 ? QChar(0xFFFD) : c >= u'A' && c <= u'Z' ? QChar(c + 32) : QChar(c);
    }
  }

  void StartTagRead(bool ASelfClosing) {
    fSink.StartTag(fName);
    if (fForeignDepth > 0 && LeavesForeignContent(fName))
      fForeignDepth = 0;
    const bool foreign = fForeignDepth > 0 || IsForeignRoot(fName);
    if (foreign && ASelfClosing)
      fSink.EndTag(fName); // "<x/>" is an element with nothing in it there
    if (IsForeignRoot(fName)) {
      fForeignDepth += ASelfClosing ? 0 : 1;
      return;
    }
    if (foreign)
      return; // svg's own style, title and the like hold markup
    fDropLineFeed = DropsFirstLineFeed(fName);
    if (fName == QLatin1StringView("plaintext"))
      fKind = TTextKind::PlainText;
    else if (IsRawTextElement(fName))
      BeginRawText(TTextKind::RawText);
    else if (IsEscapableRawTextElement(fName))
      BeginRawText(TTextKind::EscapableRawText);
  }

  void BeginRawText(TTextKind AKind) {
    fKind = AKind;
    fRawTextName = fName;
  }

  void EndTagRead() {
    fSink.EndTag(fName);
    if (IsForeignRoot(fName) && fForeignDepth > 0)
      --fForeignDepth;
  }

  // At a '<' in raw text: whether the element's end tag begins here.
  bool AtRawTextEnd() const {
    if (fKind == TTextKind::PlainText || At(fPos + 1) != '/')
      return false;
    const qsizetype nameEnd = fPos + 2 + fRawTextName.size();
    return nameEnd < fIn.size() && IsTagNameEnd(At(nameEnd)) &&
           fIn.mid(fPos + 2, fRawTextName.size()).compare(fRawTextName, Qt::CaseInsensitive) == 0;
  }

  // "<!--": up to "-->" or "--!>"; "<!-->" and "<!--->" are empty.
  void SkipComment() {
    const qsizetype from = fPos + 4;
    if (At(from) == '>')
      return SkipTo(from + 1);
    if (At(from) == '-' && At(from + 1) == '>')
      return SkipTo(from + 2);
    for (qsizetype p = from; p + 1 < fIn.size(); ++p) {
      if (fIn[p] != u'-' || fIn[p + 1] != u'-')
        continue;
      if (At(p + 2) == '>')
        return SkipTo(p + 3);
      if (At(p + 2) == '!' && At(p + 3) == '>')
        return SkipTo(p + 4);
    }
    SkipTo(fIn.size());
  }

  void SkipBogusComment(qsizetype AFrom) {
    const qsizetype close = fIn.indexOf(u'>', AFrom);
    SkipTo(close < 0 ? fIn.size() : close + 1);
  }

  // A CDATA section of foreign content is text, part of the text around it.
  void CData() {
    const qsizetype from = fPos + 9;
    const qsizetype close = fIn.indexOf(QLatin1StringView("]]>"), from);
    const qsizetype end = close < 0 ? fIn.size() : close;
    for (fPos = from; fPos < end; ++fPos)
      AddChar(fIn[fPos].unicode());
    fPos = close < 0 ? end : end + 3;
  }

  void CharRef() {
    const TCharRef ref = ReadCharRef(fIn.mid(fPos + 1));
    if (ref.Length == 0)
      return AddLiteral(1);
    fAfterCr = false;
    AddCodePoint(ref.First);
    if (ref.Second)
      AddCodePoint(ref.Second);
    fPos += 1 + ref.Length;
  }

  void AddChar(char16_t AChar) {
    if (AChar == u'\n' && std::exchange(fAfterCr, false))
      return; // the LF of a CR LF, read already
    fAfterCr = AChar == u'\r';
    if (AChar == 0 && fKind == TTextKind::Data)
      return;
    AddCodePoint(fAfterCr ? u'\n' : AChar == 0 ? u'\uFFFD' : AChar);
  }

  void AddCodePoint(char32_t ACodePoint) {
    if (std::exchange(fDropLineFeed, false) && ACodePoint == u'\n')
      return;
    if (ACodePoint > 0xFFFF) {
      fText += QChar(QChar::highSurrogate(ACodePoint));
      fText += QChar(QChar::lowSurrogate(ACodePoint));
    } else {
      fText += QChar(char16_t(ACodePoint));
    }
  }

  // Past a piece of markup: the text before it is a run of its own.
  void SkipTo(qsizetype AEnd) {
    FlushText();
    Advance(AEnd);
  }

  // Past a piece of markup that leaves the text around it one run.
  void Advance(qsizetype AEnd) {
    fPos = AEnd;
    fAfterCr = false;
    fDropLineFeed = false;
  }

  void FlushText() {
    if (fText.isEmpty())
      return;
    fSink.Text(fText);
    fText.resize(0);
  }

  const QStringView fIn;
  THtmlTokenSink &fSink;
  qsizetype fPos = 0;
  TTextKind fKind = TTextKind::Data;
  QString fRawTextName;       // the element whose end tag ends raw text
  QString fName;              // the last tag's name, lower case
  QString fText;              // the run of text read since the last markup
  int fForeignDepth = 0;      // svg and math elements open
  bool fAfterCr = false;      // the last character was a CR, read as LF
  bool fDropLineFeed = false; // just after a tag whose first line feed is dropped
};

} // namespace

bool LeavesForeignContent(QStringView AName) {
  return IsHtmlTagOneOf(
      AName,
      {QLatin1StringView("b"),       QLatin1StringView("big"),  QLatin1StringView("blockquote"),
       QLatin1StringView("body"),    QLatin1StringView("br"),   QLatin1StringView("center"),
       QLatin1StringView("code"),    QLatin1StringView("dd"),   QLatin1StringView("div"),
       QLatin1StringView("dl"),      QLatin1StringView("dt"),   QLatin1StringView("em"),
       QLatin1StringView("embed"),   QLatin1StringView("h1"),   QLatin1StringView("h2"),
       QLatin1StringView("h3"),      QLatin1StringView("h4"),   QLatin1StringView("h5"),
       QLatin1StringView("h6"),      QLatin1StringView("head"), QLatin1StringView("hr"),
       QLatin1StringView("i"),       QLatin1StringView("img"),  QLatin1StringView("li"),
       QLatin1StringView("listing"), QLatin1StringView("menu"), QLatin1StringView("meta"),
       QLatin1StringView("nobr"),    QLatin1StringView("ol"),   QLatin1StringView("p"),
       QLatin1StringView("pre"),     QLatin1StringView("ruby"), QLatin1StringView("s"),
       QLatin1StringView("small"),   QLatin1StringView("span"), QLatin1StringView("strong"),
       QLatin1StringView("strike"),  QLatin1StringView("sub"),  QLatin1StringView("sup"),
       QLatin1StringView("table"),   QLatin1StringView("tt"),   QLatin1StringView("u"),
       QLatin1StringView("ul"),      QLatin1StringView("var")});
}

void ScanHtml(QStringView AHtml, THtmlTokenSink &ASink) {
  THtmlScanner(AHtml, ASink).Run();
}
