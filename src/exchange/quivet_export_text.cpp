// The text exporter and HtmlToText; see quivet_export_text.h.
#include "exchange/quivet_export_text.h"

#include "exchange/htmlflatten.h"

#include "base/files/quivet_pathname.h"

#include <gumbo.h>

#include <cstdlib>
#include <unordered_set>
#include <vector>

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

QString CollapseWhitespace(const QString &AText) {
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
bool IsBlockTag(GumboTag ATag) {
  switch (ATag) {
  case GUMBO_TAG_ADDRESS:
  case GUMBO_TAG_ARTICLE:
  case GUMBO_TAG_ASIDE:
  case GUMBO_TAG_BLOCKQUOTE:
  case GUMBO_TAG_CENTER:
  case GUMBO_TAG_DETAILS:
  case GUMBO_TAG_DIV:
  case GUMBO_TAG_DL:
  case GUMBO_TAG_FIELDSET:
  case GUMBO_TAG_FIGCAPTION:
  case GUMBO_TAG_FIGURE:
  case GUMBO_TAG_FOOTER:
  case GUMBO_TAG_FORM:
  case GUMBO_TAG_HEADER:
  case GUMBO_TAG_MAIN:
  case GUMBO_TAG_MENU:
  case GUMBO_TAG_NAV:
  case GUMBO_TAG_OL:
  case GUMBO_TAG_SECTION:
  case GUMBO_TAG_SUMMARY:
  case GUMBO_TAG_TABLE:
  case GUMBO_TAG_UL:
  case GUMBO_TAG_H1:
  case GUMBO_TAG_H2:
  case GUMBO_TAG_H3:
  case GUMBO_TAG_H4:
  case GUMBO_TAG_H5:
  case GUMBO_TAG_H6:
  case GUMBO_TAG_HR:
  case GUMBO_TAG_P:
  case GUMBO_TAG_PRE:
  case GUMBO_TAG_TR:
    return true;
  default:
    return false;
  }
}

// Tags that begin a line, as br does: the items of a list.
bool IsLineTag(GumboTag ATag) {
  return ATag == GUMBO_TAG_BR || ATag == GUMBO_TAG_LI || ATag == GUMBO_TAG_DT ||
         ATag == GUMBO_TAG_DD;
}

class THtmlTextWriter {
public:
  void StartTag(GumboTag ATag) {
    const bool afterText = fState == TTextState::AfterText || fState == TTextState::AfterTextSpace;
    if (ATag == GUMBO_TAG_A && fState == TTextState::Start)
      fState = TTextState::AfterText;
    else if (IsLineTag(ATag) && afterText)
      fState = TTextState::AfterBreak;
    else if (IsBlockTag(ATag) && (afterText || fState == TTextState::AfterBreak))
      fState = TTextState::AfterBlock;
  }

  void Text(const QString &ARaw, bool AInPre) {
    const QString piece = AInPre ? ARaw : CollapseWhitespace(ARaw);
    if (piece.isEmpty())
      return;
    if (IsOnlyWhitespace(piece)) {
      if (fState == TTextState::AfterText)
        Emit(piece);
      return;
    }
    switch (fState) {
    case TTextState::AfterText:
      if (IsEndSpace(piece.front()) && !AInPre)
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
    Emit(AInPre ? piece : TrimEnds(piece));
    fState =
        !AInPre && IsEndSpace(piece.back()) ? TTextState::AfterTextSpace : TTextState::AfterText;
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
  QString fOut;
};

// The tree in document order, on a stack of its own: a body may nest
// elements far deeper than the thread's stack would take calls.
void Walk(const GumboNode *ARoot, THtmlTextWriter &AWriter) {
  struct TPending {
    const GumboNode *Node;
    bool InPre;
  };
  std::vector<TPending> pending{{ARoot, false}};
  while (!pending.empty()) {
    const TPending next = pending.back();
    pending.pop_back();
    switch (next.Node->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement &element = next.Node->v.element;
      // Elements the parser made up (html, head, body, tbody) were never
      // tags of the note.
      if (!(next.Node->parse_flags & GUMBO_INSERTION_BY_PARSER))
        AWriter.StartTag(element.tag);
      const bool inPre = next.InPre || element.tag == GUMBO_TAG_PRE;
      for (unsigned i = element.children.length; i > 0; --i)
        pending.push_back({static_cast<const GumboNode *>(element.children.data[i - 1]), inPre});
      break;
    }
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
      AWriter.Text(QString::fromUtf8(next.Node->v.text.text), next.InPre);
      break;
    default:
      break;
    }
  }
}

// The parser's memory, every block of it known here: the parser frees its
// tree by recursion, one call per level, which a deep body takes past the
// thread's stack, so the tree is freed here block by block instead.
class TParserMemory {
public:
  TParserMemory() {
    fOptions.allocator = &TParserMemory::Allocate;
    fOptions.deallocator = &TParserMemory::Deallocate;
    fOptions.userdata = this;
  }
  ~TParserMemory() {
    for (void *block : fBlocks)
      std::free(block);
  }
  TParserMemory(const TParserMemory &) = delete;
  TParserMemory &operator=(const TParserMemory &) = delete;

  const GumboOptions *Options() const { return &fOptions; }

private:
  static void *Allocate(void *AMemory, size_t ASize) {
    void *block = std::malloc(ASize);
    if (block)
      static_cast<TParserMemory *>(AMemory)->fBlocks.insert(block);
    return block;
  }
  static void Deallocate(void *AMemory, void *ABlock) {
    if (static_cast<TParserMemory *>(AMemory)->fBlocks.erase(ABlock))
      std::free(ABlock);
  }

  GumboOptions fOptions = kGumboDefaultOptions;
  std::unordered_set<void *> fBlocks;
};

} // namespace

QString HtmlToText(const QString &AHtml) {
  const QByteArray utf8 = FlattenHtmlForText(AHtml.toUtf8());
  TParserMemory memory;
  const GumboOutput *output =
      gumbo_parse_with_options(memory.Options(), utf8.constData(), size_t(utf8.size()));
  THtmlTextWriter writer;
  Walk(output->root, writer);
  return writer.Out();
}

bool TQVExportFile_Text::ExportNoteTo(PRT_Note ANote, TExportFolder &AFolder, const QString &AStem,
                                      const QString &AExt) {
  if (!ANote || ANote->RemoteInfo.IsEncrypted)
    return false;
  QString html;
  if (!CopyNoteHtml(ANote, html))
    return false;
  const QString stem = AStem.trimmed();
  return WriteUtf8WithBom(AFolder, stem.isEmpty() ? UntitledExportName : stem, AExt,
                          HtmlToText(html));
}
