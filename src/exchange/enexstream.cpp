// The ENEX token reader; see enexstream.h.
#include "exchange/enexstream.h"

#include <QIODevice>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <mutex>

namespace {

// Large enough that the parser's per-call cost vanishes, small enough that
// one block's tokens stay a small queue.
constexpr qint64 ReadBlock = 256 * 1024;

QByteArray Bytes(const xmlChar *AText) {
  return AText ? QByteArray(reinterpret_cast<const char *>(AText)) : QByteArray();
}

QByteArray QualifiedName(const xmlChar *APrefix, const xmlChar *ALocalName) {
  QByteArray name;
  if (APrefix)
    name.append(Bytes(APrefix)).append(':');
  return name.append(Bytes(ALocalName));
}

} // namespace

struct TEnexStream::TParser {
  xmlSAXHandler Sax{};
  xmlParserCtxtPtr Ctxt = nullptr;
  QByteArray Block{ReadBlock, Qt::Uninitialized};
  bool Finished = false;
  // The names of elements without a prefix met so far (a file has a few
  // dozen, met over and over): each is made once and shared by its tokens.
  std::vector<QByteArray> Names;
  static constexpr std::size_t MaxNames = 64;

  QByteArray ElementName(const xmlChar *APrefix, const xmlChar *ALocalName);

  explicit TParser(TEnexStream *AOwner);
  // The parser makes a document of its own for some declarations even
  // when no callback builds one.
  ~TParser() {
    if (!Ctxt)
      return;
    if (Ctxt->myDoc)
      xmlFreeDoc(Ctxt->myDoc);
    xmlFreeParserCtxt(Ctxt);
  }
  bool Failed() const { return !Ctxt->wellFormed || Ctxt->disableSAX; }
  // At the end of the input: whether the file stopped before its root
  // closed, rather than holding a fault that the parser could only judge
  // once it knew no more bytes come (text near the end of a small file).
  bool EndedEarly() const {
    const xmlError *error = xmlCtxtGetLastError(Ctxt);
    return !Failed() || !error || error->code == XML_ERR_DOCUMENT_END || !Ctxt->input ||
           Ctxt->input->cur >= Ctxt->input->end;
  }
  int Line() const { return Ctxt && Ctxt->input ? Ctxt->input->line : 0; }
  QString LastError() const {
    const xmlError *error = xmlCtxtGetLastError(Ctxt);
    return error && error->message ? QString::fromUtf8(error->message).trimmed()
                                   : QStringLiteral("the file is not well-formed");
  }

  static TEnexStream *Owner(void *AContext) { return static_cast<TEnexStream *>(AContext); }

  static void StartElement(void *AContext, const xmlChar *ALocalName, const xmlChar *APrefix,
                           const xmlChar *, int, const xmlChar **, int ACount, int,
                           const xmlChar **AAttributes) {
    TEvent event;
    event.Kind = TToken::StartElement;
    event.Name = Owner(AContext)->fParser->ElementName(APrefix, ALocalName);
    event.Attributes.reserve(size_t(ACount));
    for (int i = 0; i < ACount; ++i) {
      const xmlChar **attribute = AAttributes + 5 * i;
      const auto *value = reinterpret_cast<const char *>(attribute[3]);
      const auto *end = reinterpret_cast<const char *>(attribute[4]);
      event.Attributes.emplace_back(Bytes(attribute[0]), QByteArray(value, end - value));
    }
    Owner(AContext)->OnStart(std::move(event));
  }
  static void EndElement(void *AContext, const xmlChar *ALocalName, const xmlChar *APrefix,
                         const xmlChar *) {
    TEnexStream *owner = Owner(AContext);
    owner->OnEnd(owner->fParser->ElementName(APrefix, ALocalName));
  }
  static void Characters(void *AContext, const xmlChar *AText, int ALength) {
    Owner(AContext)->OnText(reinterpret_cast<const char *>(AText), ALength);
  }
  // A reference to an entity declared nowhere (a DOCTYPE whose subset is
  // never loaded) stays in the text as it was written.
  static void Reference(void *AContext, const xmlChar *AName) {
    const QByteArray written = '&' + Bytes(AName) + ';';
    Owner(AContext)->OnText(written.constData(), int(written.size()));
  }
  static void EntityDecl(void *AContext, const xmlChar *, int, const xmlChar *, const xmlChar *,
                         xmlChar *) {
    Owner(AContext)->OnRefused(QStringLiteral("entity declarations are not accepted"));
  }
  // Errors are read from the context where they matter; libxml2 must not
  // print them.
  static void Quiet(void *, xmlErrorPtr) {}
};

QByteArray TEnexStream::TParser::ElementName(const xmlChar *APrefix, const xmlChar *ALocalName) {
  if (APrefix)
    return QualifiedName(APrefix, ALocalName);
  const QByteArrayView name(reinterpret_cast<const char *>(ALocalName));
  for (const QByteArray &known : Names) {
    if (known == name)
      return known;
  }
  if (Names.size() == MaxNames)
    return name.toByteArray();
  Names.push_back(name.toByteArray());
  return Names.back();
}

TEnexStream::TParser::TParser(TEnexStream *AOwner) {
  static std::once_flag initialized;
  std::call_once(initialized, xmlInitParser);
  Sax.initialized = XML_SAX2_MAGIC;
  Sax.startElementNs = StartElement;
  Sax.endElementNs = EndElement;
  Sax.characters = Characters;
  Sax.cdataBlock = Characters;
  Sax.reference = Reference;
  Sax.entityDecl = EntityDecl;
  Sax.serror = Quiet;
  Ctxt = xmlCreatePushParserCtxt(&Sax, AOwner, nullptr, 0, nullptr);
  // No entity is substituted, no subset or entity loaded, nothing fetched;
  // lengths are bounded by the owner's own limits, which are tighter than
  // libxml2's defaults for names and looser for text.
  if (Ctxt)
    xmlCtxtUseOptions(Ctxt, XML_PARSE_NONET | XML_PARSE_HUGE);
}

TEnexStream::TEnexStream(QIODevice &ADevice, qint64 ATokenLimit)
    : fDevice(ADevice), fTokenLimit(ATokenLimit), fParser(std::make_unique<TParser>(this)) {
  if (!fParser->Ctxt)
    fError = QStringLiteral("the XML parser cannot start");
}

TEnexStream::~TEnexStream() = default;

QByteArrayView TEnexStream::Attribute(QByteArrayView AName) const {
  for (const auto &[name, value] : fCurrent.Attributes) {
    if (name == AName)
      return value;
  }
  return {};
}

TEnexStream::TToken TEnexStream::Next() {
  for (;;) {
    if (fNextEvent < fEvents.size())
      return Accept(std::move(fEvents[fNextEvent++]));
    // Only tokens not handed out yet stay, so text parsed next never joins
    // a piece handed out before.
    fEvents.clear();
    fNextEvent = 0;
    if (!fError.isEmpty())
      return TToken::Invalid;
    if (fParser->Finished && fRootClosed)
      return TToken::EndDocument;
    if (fParser->Finished)
      return Fail(fParser->EndedEarly() ? QStringLiteral("the file ends early")
                                        : fParser->LastError());
    if (!ParseBlock())
      return TToken::Invalid;
  }
}

bool TEnexStream::ParseBlock() {
  QByteArray &block = fParser->Block;
  const qint64 got = fDevice.read(block.data(), block.size());
  if (got < 0 || (got == 0 && !fDevice.atEnd())) {
    Fail(QStringLiteral("the file cannot be read"));
    return false;
  }
  fSinceToken += got;
  fParser->Finished = got == 0;
  xmlParseChunk(fParser->Ctxt, block.constData(), int(got), fParser->Finished ? 1 : 0);
  // A document cut short fails the parse too; that is said by Next() in
  // plain words once the tokens before it are handed out.
  if (fParser->Failed() && !fParser->Finished)
    OnRefused(fParser->LastError());
  if (fSinceToken > fTokenLimit)
    OnRefused(QStringLiteral("a piece of the file is larger than an attachment may be"));
  return true;
}

void TEnexStream::OnStart(TEvent &&AEvent) {
  fSinceToken = 0;
  fTextRun = 0;
  fEvents.push_back(std::move(AEvent));
}

void TEnexStream::OnEnd(QByteArray &&AName) {
  fSinceToken = 0;
  fTextRun = 0;
  TEvent event;
  event.Kind = TToken::EndElement;
  event.Name = std::move(AName);
  fEvents.push_back(std::move(event));
}

void TEnexStream::OnText(const char *AText, int ALength) {
  fSinceToken = 0;
  fTextRun += ALength;
  if (fTextRun > fTokenLimit && !fTextStreamed) {
    OnRefused(QStringLiteral("a text of the file is larger than an attachment may be"));
    return;
  }
  if (fEvents.empty() || fEvents.back().Kind != TToken::Characters) {
    TEvent event;
    event.Kind = TToken::Characters;
    fEvents.push_back(std::move(event));
  }
  fEvents.back().Text.append(AText, ALength);
}

void TEnexStream::OnRefused(const QString &AError) {
  Fail(AError);
  xmlStopParser(fParser->Ctxt);
}

TEnexStream::TToken TEnexStream::Fail(const QString &AError) {
  if (fError.isEmpty())
    fError = QStringLiteral("%1 (line %2)").arg(AError).arg(fParser->Line());
  return TToken::Invalid;
}

TEnexStream::TToken TEnexStream::Accept(TEvent &&AEvent) {
  fCurrent = std::move(AEvent);
  if (fCurrent.Kind == TToken::StartElement)
    ++fDepth;
  if (fCurrent.Kind == TToken::EndElement && --fDepth == 0)
    fRootClosed = true;
  return fCurrent.Kind;
}

bool TEnexStream::SkipElement() {
  for (int depth = 1; depth > 0;) {
    const TToken token = Next();
    if (token == TToken::Invalid)
      return false;
    depth += token == TToken::StartElement ? 1 : 0;
    depth -= token == TToken::EndElement ? 1 : 0;
  }
  return true;
}

bool TEnexStream::ReadText(QString &AText) {
  QByteArray text;
  for (int depth = 1; depth > 0;) {
    const TToken token = Next();
    if (token == TToken::Invalid)
      return false;
    if (token == TToken::Characters) {
      if (text.size() + fCurrent.Text.size() > fTokenLimit) {
        Fail(QStringLiteral("a text of the file is larger than an attachment may be"));
        return false;
      }
      text += fCurrent.Text;
    }
    depth += token == TToken::StartElement ? 1 : 0;
    depth -= token == TToken::EndElement ? 1 : 0;
  }
  AText = QString::fromUtf8(text);
  return true;
}
