// The decryption of password-locked notes (DecryptNoteText), on a body as
// a body file or the service hands it over.  The input is a mode byte and
// three fields split at NUL bytes: the password, the account's user id
// text and the body.  Mode 'p' takes the body as the plain bytes and locks
// them with the password's key first, so the checks behind the padding (the
// UTF-8 and the prefix) are reached; any other mode takes it as the stored
// text.  Checks: a body that opens locks again and opens to the same text;
// a locked plain opens exactly when it is UTF-8 beginning with the prefix,
// to the text after it; the hex and DES layers give back what they took.
#include "fuzzenv.h"

#include "base/store/notecipher.h"

#include <QList>
#include <QStringDecoder>

namespace {

void CheckStoredText(const QString &ABody, const QString &APassword, const QString &AUser) {
  bool opened = false;
  const QString plain = DecryptNoteText(ABody, APassword, AUser, opened);
  if (ABody.contains(u'<') && (opened || plain != ABody))
    qvfuzz::Finding("a plain body was not handed back as it is");
  if (!opened)
    return;
  bool locked = false;
  const QString again = EncryptNoteText(plain, APassword, AUser, locked);
  bool reopened = false;
  if (!locked || DecryptNoteText(again, APassword, AUser, reopened) != plain || !reopened)
    qvfuzz::Finding("an opened body does not lock and open again the same");
}

void CheckLockedPlain(const QByteArray &APlain, const QString &APassword, const QString &AUser) {
  const QByteArray key = MakeNoteKey(APassword, AUser);
  const QByteArray cipher = EncryptNoteBytes(key, APlain);
  const QString stored = NoteCipherToHex(cipher);
  if (NoteCipherFromHex(stored) != cipher || DecryptNoteBytes(key, cipher) != APlain)
    qvfuzz::Finding("the hex or DES layer does not give back what it took");
  bool opened = false;
  const QString text = DecryptNoteText(stored, APassword, AUser, opened);
  // Read as the cipher reads a body (a leading byte-order mark is skipped).
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString whole = decoder.decode(APlain);
  const bool opens = !TrimNotePassword(APassword).isEmpty() && !decoder.hasError() &&
                     whole.isValidUtf16() && whole.startsWith(NoteContentPrefixV5());
  if (opened != opens || (opened && text != whole.mid(NoteContentPrefixLength)))
    qvfuzz::Finding("a locked plain opens other than its bytes say");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const QList<QByteArray> fields = qvfuzz::Bytes(data + 1, size - 1).split('\0');
  const QString password = QString::fromUtf8(fields.value(0));
  const QString user = QString::fromUtf8(fields.value(1));
  const QByteArray body = fields.mid(2).join('\0');
  if (data[0] == 'p')
    CheckLockedPlain(body, password, user);
  else
    CheckStoredText(QString::fromUtf8(body), password, user);
  IsNotePasswordVerifier(QString::fromUtf8(body));
  return 0;
}
