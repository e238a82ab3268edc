// HtmlToText; see htmltotext.h.
#include "exchange/htmltotext.h"

#include "exchange/htmlscanner.h"

namespace {

enum class TTextState { Start, AfterText, AfterTextSpace, AfterBreak, AfterBlock };

const QString CRLF = QStringLiteral("\r\n");

bool IsEndSpace(QChar AChar) {
  return AChar.unicode() <= 0x20;
}

bool IsOnlyWhitespace(const QString &AText) {
  for (QChar c : AText) {
    if (c.unicode() > 0x20 && c.unicode() != 0xA0)
      return false;
  }
  return true;
}

QString CollapseWhitespace(QStringView AText) {
  QString out;
  out.reserve(AText.size());
  bool inSpace = false;
  for (QChar c : AText) {
    if (IsEndSpace(c)) {
      if (!inSpace)
        out += QLatin1Char(' ');
      inSpace = true;
    } else {
      out += c;
      inSpace = false;
    }
  }
  return out;
}

QString TrimEnds(const QString &AText) {
  qsizetype begin = 0;
  qsizetype end = AText.size();
  while (begin < end && IsEndSpace(AText[begin]))
    ++begin;
  while (end > begin && IsEndSpace(AText[end - 1]))
    --end;
  return AText.mid(begin, end - begin);
}

// Tags that begin a paragraph of their own.
bool IsBlockTag(QStringView AName) {
  return IsHtmlTagOneOf(
      AName,
      {QLatin1StringView("address"),    QLatin1StringView("article"), QLatin1StringView("aside"),
       QLatin1StringView("blockquote"), QLatin1StringView("center"),  QLatin1StringView("details"),
       QLatin1StringView("div"),        QLatin1StringView("dl"),      QLatin1StringView("fieldset"),
       QLatin1StringView("figcaption"), QLatin1StringView("figure"),  QLatin1StringView("footer"),
       QLatin1StringView("form"),       QLatin1StringView("header"),  QLatin1StringView("main"),
       QLatin1StringView("menu"),       QLatin1StringView("nav"),     QLatin1StringView("ol"),
       QLatin1StringView("section"),    QLatin1StringView("summary"), QLatin1StringView("table"),
       QLatin1StringView("ul"),         QLatin1StringView("h1"),      QLatin1StringView("h2"),
       QLatin1StringView("h3"),         QLatin1StringView("h4"),      QLatin1StringView("h5"),
       QLatin1StringView("h6"),         QLatin1StringView("hr"),      QLatin1StringView("p"),
       QLatin1StringView("pre"),        QLatin1StringView("tr")});
}

// Tags that begin a line, as br does: the items of a list.
bool IsLineTag(QStringView AName) {
  return IsHtmlTagOneOf(AName, {QLatin1StringView("br"), QLatin1StringView("li"),
                                QLatin1StringView("dt"), QLatin1StringView("dd")});
}

const QLatin1StringView PreTag("pre");

class THtmlTextWriter : public THtmlTokenSink {
public:
  void StartTag(QStringView AName) override {
    const bool afterText = fState == TTextState::AfterText || fState == TTextState::AfterTextSpace;
    if (AName == QLatin1StringView("a") && fState == TTextState::Start)
      fState = TTextState::AfterText;
    else if (IsLineTag(AName) && afterText)
      fState = TTextState::AfterBreak;
    else if (IsBlockTag(AName) && (afterText || fState == TTextState::AfterBreak))
      fState = TTextState::AfterBlock;
    fPreDepth += AName == PreTag ? 1 : 0;
  }

  void EndTag(QStringView AName) override {
    if (AName == PreTag && fPreDepth > 0)
      --fPreDepth;
    else if (AName == QLatin1StringView("br"))
      StartTag(AName);
  }

  void Text(QStringView ARaw) override {
    const bool inPre = fPreDepth > 0;
    const QString piece = inPre ? ARaw.toString() : CollapseWhitespace(ARaw);
    if (piece.isEmpty())
      return;
    if (IsOnlyWhitespace(piece)) {
      if (fState == TTextState::AfterText)
        Emit(piece);
      return;
    }
    switch (fState) {
    case TTextState::AfterText:
      if (IsEndSpace(piece.front()) && !inPre)
        Emit(QStringLiteral(" "));
      break;
    case TTextState::AfterTextSpace:
      Emit(QStringLiteral(" "));
      break;
    case TTextState::AfterBreak:
      fOut += CRLF;
      break;
    case TTextState::AfterBlock:
      fOut += CRLF + CRLF;
      break;
    case TTextState::Start:
      break;
    }
    Emit(inPre ? piece : TrimEnds(piece));
    fState =
        !inPre && IsEndSpace(piece.back()) ? TTextState::AfterTextSpace : TTextState::AfterText;
  }

  const QString &Out() const { return fOut; }

private:
  void Emit(const QString &AText) {
    for (QChar c : AText) {
      switch (c.unicode()) {
      case '<':
        fOut += QStringLiteral("&lt;");
        break;
      case '>':
        fOut += QStringLiteral("&gt;");
        break;
      case '&':
        fOut += QStringLiteral("&amp;");
        break;
      case '"':
        fOut += QStringLiteral("&quot;");
        break;
      case '\r':
        break;
      case '\n':
        fOut += CRLF;
        break;
      default:
        fOut += c;
      }
    }
  }

  TTextState fState = TTextState::Start;
  int fPreDepth = 0; // pre elements open
  QString fOut;
};

} // namespace

QString HtmlToText(const QString &AHtml) {
  THtmlTextWriter writer;
  ScanHtml(AHtml, writer);
  return writer.Out();
}
