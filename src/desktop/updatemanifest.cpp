// The update answer and its checks (updatemanifest.h).
#include "desktop/updatemanifest.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

#include <nettle/eddsa.h>

namespace {

// Reads the value of a child element: its attribute "value", else, for the
// description, its text.
QString ElementValue(QXmlStreamReader &AReader, bool ATextFallback) {
  // The attribute is copied out first, because skipping the element moves the reader past it. Both
  // paths end on this element's end tag, which the loop in ParseUpdateAnswer needs to find the
  // next sibling.
  const QString value = AReader.attributes().value(QStringLiteral("value")).toString();
  if (!ATextFallback || !value.trimmed().isEmpty()) {
    AReader.skipCurrentElement();
    return ATextFallback ? value.trimmed() : value;
  }
  // IncludeChildElements keeps the text of nested markup; the default behaviour would raise a
  // reader error on it.
  return AReader.readElementText(QXmlStreamReader::IncludeChildElements);
}

void TakeChild(QXmlStreamReader &AReader, TUpdateManifest &AManifest) {
  const QString name = AReader.name().toString().toLower();
  if (name == u"currentversion") {
    AManifest.Version = ElementValue(AReader, false);
  } else if (name == u"fileurl") {
    AManifest.FileUrl = ElementValue(AReader, false);
  } else if (name == u"note") {
    AManifest.Note = ElementValue(AReader, true);
  } else if (name == u"filesize") {
    bool ok = false;
    const qint64 size = ElementValue(AReader, false).toLongLong(&ok);
    // Text that is not a number and negative sizes both become -1, which JudgeUpdateOffer refuses
    // along with 0.
    AManifest.FileSize = ok && size >= 0 ? size : -1;
  } else if (name == u"filesha256") {
    AManifest.FileSha256 = QByteArray::fromHex(ElementValue(AReader, false).toLatin1());
  } else if (name == u"signature") {
    const auto decoded = QByteArray::fromBase64Encoding(ElementValue(AReader, false).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // One invalid character empties the whole signature, so the length test in JudgeUpdateOffer
    // catches it.
    AManifest.Signature = decoded ? *decoded : QByteArray();
  } else {
    // An unknown element is skipped with its children, so their names are not taken for fields of
    // the answer.
    AReader.skipCurrentElement();
  }
}

QStringList VersionParts(const QString &AVersion) {
  return AVersion.split(u'.');
}

} // namespace

std::optional<TUpdateManifest> ParseUpdateAnswer(const QByteArray &AXml) {
  QXmlStreamReader reader(AXml);
  if (!reader.readNextStartElement())
    return std::nullopt;
  TUpdateManifest manifest;
  const QString need = reader.attributes().value(QStringLiteral("NeedUpdate")).toString().toLower();
  // A missing attribute reads as an empty string and so counts as an offer, which the later checks
  // must still pass.
  manifest.NeedUpdate = need != u"false" && need != u"0";
  while (reader.readNextStartElement())
    TakeChild(reader, manifest);
  // An answer that is cut short keeps the fields read so far; a field that is missing keeps its
  // default and is left to JudgeUpdateOffer.
  if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
    return std::nullopt;
  return manifest;
}

bool IsVersionText(const QString &AVersion) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,5}(\\.[0-9]{1,5}){0,3}$"));
  return pattern.match(AVersion).hasMatch();
}

// Parts compare as numbers from left to right: "1.10" is newer than "1.9" because 10 > 9, and
// "1.2" equals "1.2.0" because the missing part reads as "0".
int CompareVersions(const QString &A, const QString &B) {
  const QStringList a = VersionParts(A);
  const QStringList b = VersionParts(B);
  for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
    const int x = a.value(i, QStringLiteral("0")).toInt();
    const int y = b.value(i, QStringLiteral("0")).toInt();
    if (x != y)
      return x < y ? -1 : 1;
  }
  return 0;
}

// The signature covers these exact bytes, so a change to the wording, order or line ends makes
// existing signatures fail. A size of 1024 gives the line "size=1024".
QByteArray UpdateStatement(const TUpdateManifest &AManifest) {
  return "quivet-update\nversion=" + AManifest.Version.toUtf8() +
         "\nsize=" + QByteArray::number(AManifest.FileSize) +
         "\nsha256=" + AManifest.FileSha256.toHex() + "\n";
}

QByteArray UpdatePublicKey() {
  const QByteArray key = QByteArray::fromBase64(QByteArrayLiteral(QV_UPDATE_PUBLIC_KEY));
  return key.size() == ED25519_KEY_SIZE ? key : QByteArray();
}

QString JudgeUpdateOffer(const TUpdateManifest &AManifest, const QString &ARunningVersion,
                         const QByteArray &APublicKey) {
  if (!AManifest.NeedUpdate)
    return QStringLiteral("no update offered");
  if (!IsVersionText(AManifest.Version))
    return QStringLiteral("the offered version is not a version");
  const QUrl url(AManifest.FileUrl, QUrl::StrictMode);
  // QUrl lower-cases the scheme while parsing, so "HTTPS" passes this comparison too.
  if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
    return QStringLiteral("the package address is not an https address");
  if (AManifest.FileSize <= 0 || AManifest.FileSha256.size() != 32)
    return QStringLiteral("the package's size or digest is missing");
  if (IsVersionText(ARunningVersion) && CompareVersions(AManifest.Version, ARunningVersion) <= 0)
    return QStringLiteral("the offered version is not newer than the running one");
  // The verify call takes no lengths for key and signature and reads a fixed number of bytes from
  // each, so both sizes must be tested before it.
  if (APublicKey.size() != ED25519_KEY_SIZE || AManifest.Signature.size() != ED25519_SIGNATURE_SIZE)
    return QStringLiteral("the offer is not signed");
  // The package address is not part of the statement; the signed size and digest bind whatever
  // that address delivers.
  const QByteArray statement = UpdateStatement(AManifest);
  if (!ed25519_sha512_verify(reinterpret_cast<const uint8_t *>(APublicKey.constData()),
                             size_t(statement.size()),
                             reinterpret_cast<const uint8_t *>(statement.constData()),
                             reinterpret_cast<const uint8_t *>(AManifest.Signature.constData())))
    return QStringLiteral("the signature does not verify");
  return {};
}
