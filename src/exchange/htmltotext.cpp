// HtmlToText; see htmltotext.h.
#include "exchange/htmltotext.h"

#include "exchange/htmlscanner.h"

#include <array>
#include <iterator>

namespace {

// In the order of how far they set the next text apart.
enum class TTextState { Start, AfterText, AfterTextSpace, AfterCell, AfterBreak, AfterBlock };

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

// Tags that set a paragraph apart, where they begin and where they end.
bool IsBlockTag(QStringView AName) {
  return IsHtmlTagOneOf(
      AName,
      {QLatin1StringView("address"),    QLatin1StringView("article"),  QLatin1StringView("aside"),
       QLatin1StringView("blockquote"), QLatin1StringView("caption"),  QLatin1StringView("center"),
       QLatin1StringView("details"),    QLatin1StringView("dir"),      QLatin1StringView("div"),
       QLatin1StringView("dl"),         QLatin1StringView("fieldset"), QLatin1StringView("figcaption"),
       QLatin1StringView("figure"),     QLatin1StringView("footer"),   QLatin1StringView("form"),
       QLatin1StringView("header"),     QLatin1StringView("hgroup"),   QLatin1StringView("legend"),
       QLatin1StringView("listing"),    QLatin1StringView("main"),     QLatin1StringView("menu"),
       QLatin1StringView("nav"),        QLatin1StringView("ol"),       QLatin1StringView("plaintext"),
       QLatin1StringView("section"),    QLatin1StringView("summary"),  QLatin1StringView("table"),
       QLatin1StringView("ul"),         QLatin1StringView("xmp"),      QLatin1StringView("h1"),
       QLatin1StringView("h2"),         QLatin1StringView("h3"),       QLatin1StringView("h4"),
       QLatin1StringView("h5"),         QLatin1StringView("h6"),       QLatin1StringView("hr"),
       QLatin1StringView("p"),          QLatin1StringView("pre"),      QLatin1StringView("tr")});
}

// Tags that set a line apart, as br does: the items of a list or a choice.
bool IsLineTag(QStringView AName) {
  return IsHtmlTagOneOf(AName, {QLatin1StringView("br"), QLatin1StringView("li"),
                                QLatin1StringView("dt"), QLatin1StringView("dd"),
                                QLatin1StringView("option")});
}

bool IsCellTag(QStringView AName) {
  return AName == QLatin1StringView("td") || AName == QLatin1StringView("th");
}

// Elements whose content is never shown.  Each is counted open and shut on
// its own, so that a stray end tag of one does not end another.  HTML reads
// the content of all but template and datalist as text up to their own end
// tag, so one of those open when another tag comes is svg's or math's own,
// and is shut with them.
struct THiddenTag {
  QLatin1StringView Name;
  bool ShutWithForeignContent;
};
constexpr THiddenTag HiddenTags[] = {
    {QLatin1StringView("script"), true},     {QLatin1StringView("style"), true},
    {QLatin1StringView("title"), true},      {QLatin1StringView("noscript"), true},
    {QLatin1StringView("iframe"), true},     {QLatin1StringView("noembed"), true},
    {QLatin1StringView("noframes"), true},   {QLatin1StringView("template"), false},
    {QLatin1StringView("datalist"), false}};
constexpr std::size_t HiddenTagCount = std::size(HiddenTags);

// The index of AName in HiddenTags, or HiddenTagCount.
std::size_t HiddenTagIndex(QStringView AName) {
  std::size_t i = 0;
  while (i < HiddenTagCount && AName != HiddenTags[i].Name)
    ++i;
  return i;
}

bool EndsForeignContent(QStringView AName) {
  return AName == QLatin1StringView("svg") || AName == QLatin1StringView("math");
}

// What a tag that sets its content apart leaves before the next text.
TTextState SeparationOf(QStringView AName) {
  if (IsBlockTag(AName))
    return TTextState::AfterBlock;
  if (IsLineTag(AName))
    return TTextState::AfterBreak;
  if (IsCellTag(AName))
    return TTextState::AfterCell;
  return TTextState::Start;
}

const QLatin1StringView PreTag("pre");

class THtmlTextWriter : public THtmlTokenSink {
public:
  void StartTag(QStringView AName) override {
    if (LeavesForeignContent(AName))
      ShutForeignHidden();
    if (OpenHidden(AName, +1) || fHiddenOpen > 0)
      return;
    if (AName == QLatin1StringView("a") && fState == TTextState::Start)
      fState = TTextState::AfterText;
    Separate(SeparationOf(AName));
    fPreDepth += AName == PreTag ? 1 : 0;
  }

  void EndTag(QStringView AName) override {
    if (EndsForeignContent(AName))
      ShutForeignHidden();
    if (OpenHidden(AName, -1) || fHiddenOpen > 0)
      return;
    if (AName == PreTag && fPreDepth > 0)
      --fPreDepth;
    Separate(SeparationOf(AName));
  }

  void Text(QStringView ARaw) override {
    if (fHiddenOpen > 0)
      return;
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
    case TTextState::AfterCell:
      fOut += QLatin1Char('\t');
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
  // Counts AName open (ADelta +1) or shut (-1) when it is a hidden element;
  // whether it is one.  An end tag with none open shuts nothing.
  bool OpenHidden(QStringView AName, int ADelta) {
    const std::size_t index = HiddenTagIndex(AName);
    if (index == HiddenTagCount)
      return false;
    if (ADelta < 0 && fOpen[index] == 0)
      return true;
    fOpen[index] += ADelta;
    fHiddenOpen += ADelta;
    return true;
  }

  // svg's or math's own hidden elements, shut with the foreign content.
  void ShutForeignHidden() {
    for (std::size_t i = 0; i < HiddenTagCount; ++i) {
      if (HiddenTags[i].ShutWithForeignContent) {
        fHiddenOpen -= fOpen[i];
        fOpen[i] = 0;
      }
    }
  }

  // Text written before sets ALevel of separation from the next text, when
  // nothing stronger stands between them yet.
  void Separate(TTextState ALevel) {
    if (fState != TTextState::Start && fState < ALevel)
      fState = ALevel;
  }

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
  int fPreDepth = 0;   // pre elements open
  int fHiddenOpen = 0; // hidden elements open, of every kind
  std::array<int, HiddenTagCount> fOpen{}; // hidden elements open, by kind
  QString fOut;
};

} // namespace

QString HtmlToText(const QString &AHtml) {
  THtmlTextWriter writer;
  ScanHtml(AHtml, writer);
  return writer.Out();
}
