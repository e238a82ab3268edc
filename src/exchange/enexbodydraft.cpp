// Drafting an ENEX body's markup; the two ways are described in
// enexbodydraft.h.
#include "exchange/enexbodydraft.h"

#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <memory>

namespace {

bool NameIs(QStringView AName, const char *AWanted) {
  return AName.compare(QLatin1String(AWanted), Qt::CaseInsensitive) == 0;
}

// The elements HTML knows as always empty; it reads "<br/>" as written.
bool IsVoidElement(QStringView AName) {
  static const char *const Void[] = {"area",  "base",  "br",       "col",     "embed", "hr",
                                     "img",   "input", "link",     "meta",    "param", "source",
                                     "track", "wbr",   "basefont", "bgsound", "frame", "keygen"};
  return std::any_of(std::begin(Void), std::end(Void),
                     [&](const char *AVoid) { return NameIs(AName, AVoid); });
}

bool IsMedia(QStringView AName) {
  return NameIs(AName, "en-media");
}

// A picture's slot when the element just written (its start tag still
// open) is a picture with a digest; its index in the draft, or -1.
qsizetype OpenPicture(const QXmlStreamAttributes &AAttributes, const QString &AHtml,
                      TEnexBodyDraft &ADraft) {
  const QString type = AAttributes.value(QLatin1String("type")).toString().toLower();
  const QString hash = AAttributes.value(QLatin1String("hash")).toString().toLower();
  if (!type.startsWith(QLatin1String("image/")) || hash.isEmpty())
    return -1;
  TEnexPicture picture;
  picture.Tag = {AHtml.lastIndexOf(QLatin1Char('<')), AHtml.size()};
  picture.Hash = hash;
  picture.Ext = EnexImageExt(type);
  picture.Attributes = AAttributes;
  ADraft.Pictures.push_back(std::move(picture));
  return qsizetype(ADraft.Pictures.size()) - 1;
}

// A body that cannot be read as markup keeps its text, escaped, so nothing
// of it is lost and none of it is taken for markup.
void KeepAsText(const QString &AContent, TEnexBodyDraft &ADraft) {
  ADraft.Pictures.clear();
  ADraft.Html = QStringLiteral("<div><pre>") + AContent.trimmed().toHtmlEscaped() +
                QStringLiteral("</pre></div>");
}

// Exporters lay the content out on lines of its own, so white space may
// stand before the XML declaration, which must open the document.
QStringView Document(const QString &AContent) {
  const bool laidOut =
      !AContent.isEmpty() && (AContent.front().isSpace() || AContent.back().isSpace());
  return laidOut ? QStringView(AContent).trimmed() : QStringView(AContent);
}

// ---------------------------------------------------------------------------
// Way 1: the common body, read here

bool IsXmlSpace(QChar AChar) {
  const char16_t c = AChar.unicode();
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool IsNameStart(QChar AChar) {
  const char16_t c = AChar.unicode();
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool IsNameChar(QChar AChar) {
  const char16_t c = AChar.unicode();
  return IsNameStart(AChar) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

// A character the reader passes on as it stands in an attribute: no
// control character (it turns white space into spaces there), no surrogate
// (a lone one is refused) and none of U+FFFE and U+FFFF.
bool IsPlainChar(QChar AChar) {
  const char16_t c = AChar.unicode();
  return (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c < 0xFFFE);
}

// In text the reader keeps tabs and line feeds, and turns a carriage
// return, with a line feed after it or not, into one line feed.
bool IsTextChar(QChar AChar) {
  return IsPlainChar(AChar) || AChar == u'\n' || AChar == u'\t' || AChar == u'\r';
}

// A character beyond the first plane: XML allows all of them.
bool IsSurrogatePair(QStringView AText) {
  return AText.size() >= 2 && AText[0].isHighSurrogate() && AText[1].isLowSurrogate();
}

bool IsPubidChar(QChar AChar) {
  const char16_t c = AChar.unicode();
  return c < 0x80 &&
         (IsNameChar(AChar) || c == u' ' || QByteArrayView("'()+,/:=?;!*#@$%").contains(char(c)));
}

// The five entities XML predefines, and how the writer writes each back.
struct TEntity {
  QLatin1String Reference;
  QChar Char;
  QLatin1String Written;
};
const TEntity Entities[] = {{QLatin1String("&lt;"), u'<', QLatin1String("&lt;")},
                            {QLatin1String("&gt;"), u'>', QLatin1String("&gt;")},
                            {QLatin1String("&amp;"), u'&', QLatin1String("&amp;")},
                            {QLatin1String("&quot;"), u'"', QLatin1String("&quot;")},
                            {QLatin1String("&apos;"), u'\'', QLatin1String("'")}};

// The predefined entity at the start of AText; nullptr for any other.
const TEntity *EntityAt(QStringView AText) {
  for (const TEntity &entity : Entities)
    if (AText.startsWith(entity.Reference))
      return &entity;
  return nullptr;
}

// Reads one body, writing its markup as it goes; false as soon as the body
// leaves the common form (see the head comment of enexbodydraft.h), with
// the draft left half written.
class TPlainBody {
public:
  TPlainBody(QStringView ADocument, TEnexBodyDraft &ADraft)
      : fText(ADocument), fDraft(ADraft), fHtml(ADraft.Html) {}

  bool Draft() {
    if (!SkipDeclaration())
      return false;
    SkipSpace();
    if (Ahead(u"<!DOCTYPE") && !SkipDoctype())
      return false;
    SkipSpace();
    if (!Ahead(u"<") || !RootElement())
      return false;
    SkipSpace();
    return fAt == fText.size();
  }

private:
  struct TOpen {
    QStringView Name;
    qsizetype Picture;
  };

  bool Ahead(QStringView AText) const { return fText.mid(fAt).startsWith(AText); }
  bool AtEnd() const { return fAt >= fText.size(); }
  QChar Here() const { return AtEnd() ? QChar() : fText[fAt]; }

  bool Take(QStringView AText) {
    if (!Ahead(AText))
      return false;
    fAt += AText.size();
    return true;
  }

  // True when any white space was skipped.
  bool SkipSpace() {
    const qsizetype from = fAt;
    while (!AtEnd() && IsXmlSpace(fText[fAt]))
      ++fAt;
    return fAt > from;
  }

  bool TakeName(QStringView &AName) {
    const qsizetype from = fAt;
    if (AtEnd() || !IsNameStart(fText[fAt]))
      return false;
    while (!AtEnd() && IsNameChar(fText[fAt]))
      ++fAt;
    AName = fText.mid(from, fAt - from);
    return true;
  }

  // A quoted value whose characters all pass AAllowed; AValue is what
  // stands between the quotes.
  template <typename Allowed> bool TakeQuoted(QStringView &AValue, Allowed AAllowed) {
    const QChar quote = Here();
    if (quote != u'"' && quote != u'\'')
      return false;
    const qsizetype from = ++fAt;
    while (!AtEnd() && fText[fAt] != quote && AAllowed(fText[fAt]))
      ++fAt;
    if (Here() != quote)
      return false;
    AValue = fText.mid(from, fAt++ - from);
    return true;
  }

  bool TakeEq() {
    SkipSpace();
    if (!Take(u"="))
      return false;
    SkipSpace();
    return true;
  }

  // A pseudo-attribute of the declaration whose value is one of AValues.
  bool TakePseudo(QStringView AName, std::initializer_list<QStringView> AValues,
                  Qt::CaseSensitivity ACase) {
    QStringView value;
    if (!Take(AName) || !TakeEq() || !TakeQuoted(value, [](QChar) { return true; }))
      return false;
    return std::any_of(AValues.begin(), AValues.end(),
                       [&](QStringView AValue) { return value.compare(AValue, ACase) == 0; });
  }

  // <?xml version="1.0" [encoding="UTF-8"] [standalone="yes|no"]?>, only
  // at the very start; the reader takes the text as UTF-8 whatever it says.
  bool SkipDeclaration() {
    if (!Take(u"<?xml"))
      return !Ahead(u"<?");
    if (!SkipSpace() || !TakePseudo(u"version", {u"1.0"}, Qt::CaseSensitive))
      return false;
    bool spaced = SkipSpace();
    if (spaced && Ahead(u"encoding")) {
      if (!TakePseudo(u"encoding", {u"UTF-8"}, Qt::CaseInsensitive))
        return false;
      spaced = SkipSpace();
    }
    if (spaced && Ahead(u"standalone")) {
      if (!TakePseudo(u"standalone", {u"yes", u"no"}, Qt::CaseSensitive))
        return false;
      SkipSpace();
    }
    return Take(u"?>");
  }

  // <!DOCTYPE name [SYSTEM "id" | PUBLIC "pubid" "id"]>: no internal subset,
  // so nothing is declared.
  bool SkipDoctype() {
    QStringView value;
    const auto system = [](QChar AChar) {
      return AChar.unicode() >= 0x20 && AChar.unicode() < 0x7F;
    };
    if (!Take(u"<!DOCTYPE") || !SkipSpace() || !TakeName(value))
      return false;
    if (SkipSpace() && Take(u"SYSTEM")) {
      if (!SkipSpace() || !TakeQuoted(value, system))
        return false;
    } else if (Take(u"PUBLIC")) {
      if (!SkipSpace() || !TakeQuoted(value, IsPubidChar) || !SkipSpace() ||
          !TakeQuoted(value, system))
        return false;
    }
    SkipSpace();
    return Take(u">");
  }

  // The root element and all it holds, without recursion: a body may nest
  // deeply.
  bool RootElement() {
    do {
      if (AtEnd())
        return false; // cut short: the reader's way keeps what it has
      if (!Ahead(u"<")) {
        if (!Text())
          return false;
      } else if (!(Ahead(u"</") ? EndTag() : StartTag())) {
        return false;
      }
    } while (!fOpen.empty());
    return true;
  }

  void CloseStartTag() {
    if (fStartOpen)
      fHtml += QLatin1Char('>');
    fStartOpen = false;
  }

  bool StartTag() {
    QStringView name;
    ++fAt;
    if (!TakeName(name))
      return false;
    const bool media = IsMedia(name);
    CloseStartTag();
    fHtml += QLatin1Char('<');
    fHtml += media ? QStringView(u"en-media") : name;
    fStartOpen = true;
    QXmlStreamAttributes attributes;
    if (!Attributes(media ? &attributes : nullptr))
      return false;
    fOpen.push_back({name, media ? OpenPicture(attributes, fHtml, fDraft) : -1});
    if (Take(u"/>"))
      return CloseElement();
    return Take(u">");
  }

  // Writes the attributes of the start tag being read; AMedia gets them as
  // the reader reports them, when it is given.
  bool Attributes(QXmlStreamAttributes *AMedia) {
    fNames.clear();
    while (SkipSpace() && !Ahead(u"/") && !Ahead(u">")) {
      QStringView name;
      QStringView value;
      if (!TakeName(name) || !TakeEq() ||
          !TakeQuoted(value, [](QChar AChar) { return IsPlainChar(AChar) && AChar != u'<'; }))
        return false;
      // The reader refuses an attribute given twice.
      if (std::find(fNames.begin(), fNames.end(), name) != fNames.end())
        return false;
      fNames.push_back(name);
      fHtml += QLatin1Char(' ');
      fHtml += name;
      fHtml += QLatin1String("=\"");
      if (!AppendEscaped(value))
        return false;
      fHtml += QLatin1Char('"');
      if (AMedia)
        AMedia->append(name.toString(), Decoded(value));
    }
    return true;
  }

  bool EndTag() {
    QStringView name;
    fAt += 2;
    if (fOpen.empty() || !TakeName(name) || fOpen.back().Name != name)
      return false;
    SkipSpace();
    return Take(u">") && CloseElement();
  }

  // As the reader's writer ends an element: an empty one that HTML knows as
  // empty ends in "/>", any other gets its end tag.
  bool CloseElement() {
    const TOpen open = fOpen.back();
    fOpen.pop_back();
    // Most elements hold something: only an empty one is looked up.
    if (fStartOpen && IsVoidElement(open.Name)) {
      fHtml += QLatin1String("/>");
      fStartOpen = false;
      return true;
    }
    CloseStartTag();
    const qsizetype start = fHtml.size();
    fHtml += QLatin1String("</");
    fHtml += IsMedia(open.Name) ? QStringView(u"en-media") : open.Name;
    fHtml += QLatin1Char('>');
    if (open.Picture >= 0)
      fDraft.Pictures[size_t(open.Picture)].EndTag = {start, fHtml.size()};
    return true;
  }

  bool Text() {
    const qsizetype from = fAt;
    while (!AtEnd() && fText[fAt] != u'<') {
      if (IsSurrogatePair(fText.mid(fAt)))
        fAt += 2;
      else if (IsTextChar(fText[fAt]))
        ++fAt;
      else
        return false;
    }
    const QStringView text = fText.mid(from, fAt - from);
    // The reader refuses "]]>" in text.
    if (text.contains(u"]]>"))
      return false;
    CloseStartTag();
    return AppendEscaped(text);
  }

  // Writes AText as the writer escapes what the reader decoded of it;
  // false at an entity other than the predefined ones.
  bool AppendEscaped(QStringView AText) {
    qsizetype run = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
      const QChar c = AText[i];
      if (c != u'&' && c != u'>' && c != u'"' && c != u'\r')
        continue;
      fHtml += AText.mid(run, i - run);
      if (c == u'\r') {
        if (i + 1 == AText.size() || AText[i + 1] != u'\n')
          fHtml += QLatin1Char('\n');
      } else if (c == u'&') {
        const TEntity *entity = EntityAt(AText.mid(i));
        if (!entity)
          return false;
        fHtml += entity->Written;
        i += entity->Reference.size() - 1;
      } else {
        fHtml += c == u'>' ? QLatin1String("&gt;") : QLatin1String("&quot;");
      }
      run = i + 1;
    }
    fHtml += AText.mid(run);
    return true;
  }

  // AText with its predefined entities decoded; they were checked when it
  // was written.
  static QString Decoded(QStringView AText) {
    QString decoded;
    decoded.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
      const TEntity *entity = AText[i] == u'&' ? EntityAt(AText.mid(i)) : nullptr;
      decoded += entity ? entity->Char : AText[i];
      i += entity ? entity->Reference.size() - 1 : 0;
    }
    return decoded;
  }

  QStringView fText;
  qsizetype fAt = 0;
  TEnexBodyDraft &fDraft;
  QString &fHtml;
  std::vector<TOpen> fOpen;
  std::vector<QStringView> fNames; // of the start tag being read
  bool fStartOpen = false;         // the last start tag still lacks its '>'
};

} // namespace

// ---------------------------------------------------------------------------
// Way 2: the reader and the writer

void WriteEnexAttributes(QXmlStreamWriter &AWriter, const QXmlStreamAttributes &AAttributes) {
  for (const QXmlStreamAttribute &attribute : AAttributes)
    AWriter.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
}

QString EnexImageExt(const QString &AType) {
  static const QHash<QString, QString> exts{{"image/png", ".png"},
                                            {"image/bmp", ".bmp"},
                                            {"image/gif", ".gif"},
                                            {"image/jpg", ".jpg"},
                                            {"image/jpeg", ".jpeg"}};
  return exts.value(AType);
}

namespace {

// Where one pass of the reader and the writer stopped.
struct TReaderPass {
  QXmlStreamReader::Error Error = QXmlStreamReader::NoError;
  bool DeclaresEntities = false;
  QStringList Open; // the elements still open, outermost first
};

TReaderPass ReadAndWrite(const QString &ADocument, TEnexBodyDraft &ADraft) {
  // Made once per thread: making a reader cost a fifth of rewriting a body.
  // It lets go of the body when done, so a large one is not kept.  Clearing
  // it keeps the entities a body declared, which would then stand in every
  // later body's DOCTYPE: a reader that read declarations is made anew.
  thread_local std::unique_ptr<QXmlStreamReader> kept;
  if (!kept)
    kept = std::make_unique<QXmlStreamReader>();
  QXmlStreamReader &reader = *kept;
  struct TRelease {
    std::unique_ptr<QXmlStreamReader> &Kept;
    ~TRelease() {
      if (Kept->entityDeclarations().isEmpty())
        Kept->clear();
      else
        Kept.reset();
    }
  } release{kept};
  reader.addData(ADocument);
  reader.setNamespaceProcessing(false);
  ADraft = TEnexBodyDraft();
  QString &html = ADraft.Html;
  // The rewritten body is about as long as the content: growing it step by
  // step cost a copy at every step.
  html.reserve(ADocument.size());
  QXmlStreamWriter writer(&html);
  TReaderPass pass;
  // Per open element, its picture's index in the draft, or -1.
  std::vector<qsizetype> open;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
    case QXmlStreamReader::DTD:
      if (!reader.entityDeclarations().isEmpty()) {
        pass.DeclaresEntities = true;
        return pass;
      }
      break;
    case QXmlStreamReader::StartElement: {
      const QXmlStreamAttributes attributes = reader.attributes();
      const bool media = IsMedia(reader.qualifiedName());
      writer.writeStartElement(media ? QStringLiteral("en-media")
                                     : reader.qualifiedName().toString());
      WriteEnexAttributes(writer, attributes);
      open.push_back(media ? OpenPicture(attributes, html, ADraft) : -1);
      pass.Open.append(reader.qualifiedName().toString());
      break;
    }
    case QXmlStreamReader::EndElement: {
      if (open.empty())
        break; // no element is open, so there is nothing to end
      // HTML reads "<div/>" as an opening tag only, so an empty element
      // that HTML does not know as empty is written with its end tag.
      if (!IsVoidElement(reader.qualifiedName()))
        writer.writeCharacters(QString());
      const qsizetype start = html.size();
      writer.writeEndElement();
      if (open.back() >= 0)
        ADraft.Pictures[size_t(open.back())].EndTag = {start, html.size()};
      open.pop_back();
      pass.Open.removeLast();
      break;
    }
    case QXmlStreamReader::Characters:
      if (!open.empty())
        writer.writeCharacters(reader.text().toString());
      break;
    case QXmlStreamReader::EntityReference:
      writer.writeEntityReference(reader.name().toString());
      break;
    case QXmlStreamReader::Comment:
      if (!open.empty())
        writer.writeComment(reader.text().toString());
      break;
    default:
      break;
    }
  }
  pass.Error = reader.error();
  return pass;
}

// A body cut short: the piece of a tag it ends in is dropped, the text
// before it kept, and its open elements closed.
QString ClosedBody(const QString &ADocument, const TReaderPass &APass) {
  const qsizetype tag = ADocument.lastIndexOf(QLatin1Char('<'));
  const bool inTag = tag >= 0 && ADocument.indexOf(QLatin1Char('>'), tag) < 0;
  QString closed = ADocument.left(inTag ? tag : ADocument.size());
  for (qsizetype i = APass.Open.size(); i > 0; --i)
    closed += QLatin1String("</") + APass.Open[i - 1] + QLatin1Char('>');
  return closed;
}

} // namespace

bool DraftEnexBodyByReader(const QString &AContent, TEnexBodyDraft &ADraft) {
  const QString document = Document(AContent).toString();
  TReaderPass pass = ReadAndWrite(document, ADraft);
  bool cut = false;
  if (pass.Error == QXmlStreamReader::PrematureEndOfDocumentError && !pass.Open.isEmpty()) {
    pass = ReadAndWrite(ClosedBody(document, pass), ADraft);
    cut = true;
  }
  ADraft.Parsed = pass.Error == QXmlStreamReader::NoError && !pass.DeclaresEntities;
  ADraft.Cut = cut && ADraft.Parsed;
  if (!ADraft.Parsed)
    KeepAsText(AContent, ADraft);
  return ADraft.Parsed;
}

bool DraftEnexBody(const QString &AContent, TEnexBodyDraft &ADraft) {
  ADraft = TEnexBodyDraft();
  ADraft.Html.reserve(AContent.size());
  if (TPlainBody(Document(AContent), ADraft).Draft())
    return ADraft.Parsed = true;
  return DraftEnexBodyByReader(AContent, ADraft);
}
