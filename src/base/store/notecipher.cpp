/*
 * Locks and unlocks note bodies with a password-derived key, and makes and checks the stored value
 * that recognises the password. Locking runs from text through prefix, UTF-8, key, padding and
 * cipher to hex; unlocking walks the same steps backwards and stops at the first check that fails.
 * The password check value goes its own way, through a salted hash that shares only the trimming
 * with the body cipher. Nothing is kept between calls, so each call derives its key or hash afresh
 * from its arguments.
 */
#include "base/store/notecipher.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringList>

#include <nettle/cbc.h>
#include <nettle/des.h>
#include <nettle/md5.h>
#include <nettle/memops.h>
#include <nettle/pbkdf2.h>

#include <array>

namespace {

constexpr int KeySize = DES_KEY_SIZE;
constexpr int BlockSize = DES_BLOCK_SIZE;
constexpr int SaltSize = 16;
constexpr int VerifierHashSize = 32;
// The stored value carries the tag and salt but not this count, so another count under the same
// tag would make every existing check value stop matching.
constexpr unsigned VerifierRounds = 100000;
const QString VerifierTag = QStringLiteral("v1");

const uint8_t *bytesOf(const QByteArray &Data) {
  return reinterpret_cast<const uint8_t *>(Data.constData());
}

// The non-const data() detaches a shared QByteArray, so writing through this pointer leaves other
// copies of the array as they were.
uint8_t *bytesOf(QByteArray &Data) {
  return reinterpret_cast<uint8_t *>(Data.data());
}

des_ctx desContext(const QByteArray &AKey) {
  des_ctx ctx{};
  // The answer only flags weak keys; the key is set whatever it says, and a
  // password can give a weak key like any other.
  (void)des_set_key(&ctx, bytesOf(AKey));
  return ctx;
}

bool paddingChecksOut(const QByteArray &APlain) {
  // Must come first, as back() needs at least one byte.
  if (APlain.isEmpty())
    return false;
  const int pad = static_cast<uint8_t>(APlain.back());
  if (pad < 1 || pad > BlockSize || pad > APlain.size())
    return false;
  for (int i = APlain.size() - pad; i < APlain.size(); ++i)
    if (static_cast<uint8_t>(APlain[i]) != pad)
      return false;
  return true;
}

std::optional<QString> strictUtf8(const QByteArray &ABytes) {
  // Stateless makes a sequence cut off at the end count as an error instead of being held back for
  // a following call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(ABytes);
  if (decoder.hasError() || !text.isValidUtf16())
    return std::nullopt;
  return text;
}

QByteArray verifierHash(const QString &ATrimmedPassword, const QByteArray &ASalt) {
  const QByteArray secret = ATrimmedPassword.toUtf8();
  QByteArray hash(VerifierHashSize, '\0');
  pbkdf2_hmac_sha256(static_cast<size_t>(secret.size()), bytesOf(secret), VerifierRounds,
                     static_cast<size_t>(ASalt.size()), bytesOf(ASalt),
                     static_cast<size_t>(hash.size()), bytesOf(hash));
  return hash;
}

struct VerifierParts {
  QByteArray Salt;
  QByteArray Hash;
};

bool isHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isLowerHex(const QString &AText) {
  for (QChar c : AText)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
      return false;
  return true;
}

std::optional<VerifierParts> splitVerifier(const QString &AStored) {
  const QStringList parts = AStored.split(u'$');
  // The fixed sizes (2 + 1 + 32 + 1 + 64 = 100 characters) ensure that the decoded salt has 16
  // bytes and the hash 32, which the comparison in CheckNotePasswordVerifier relies on. Upper-case
  // digits are refused, since toHex writes lower case.
  if (parts.size() != 3 || parts[0] != VerifierTag || parts[1].size() != SaltSize * 2 ||
      parts[2].size() != VerifierHashSize * 2 || !isLowerHex(parts[1]) || !isLowerHex(parts[2]))
    return std::nullopt;
  return VerifierParts{QByteArray::fromHex(parts[1].toLatin1()),
                       QByteArray::fromHex(parts[2].toLatin1())};
}

} // namespace

const QString &NoteContentPrefixV5() {
  static const QString prefix = QStringLiteral("QVENC-MARKER-0123456789ABCDEFGH");
  return prefix;
}

QString TrimNotePassword(const QString &APassword) {
  qsizetype first = 0;
  qsizetype last = APassword.size();
  while (first < last && APassword[first].unicode() <= u' ')
    ++first;
  // The bound on first keeps an all-blank password from being scanned past its start: first has
  // already reached last, and the result is empty.
  while (last > first && APassword[last - 1].unicode() <= u' ')
    --last;
  return APassword.mid(first, last - first);
}

QByteArray NoteTextToAscii(const QString &AText) {
  QByteArray ascii;
  ascii.reserve(AText.size());
  for (QChar c : AText)
    ascii.append(c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?');
  return ascii;
}

QByteArray MakeNoteKey(const QString &APassword, const QString &AUserIDStr) {
  // Only the password is trimmed; the user id text goes in as given.
  const QByteArray text = NoteTextToAscii(TrimNotePassword(APassword) + AUserIDStr);
  std::array<uint8_t, MD5_DIGEST_SIZE> digest{};
  md5_ctx ctx{};
  md5_init(&ctx);
  md5_update(&ctx, static_cast<size_t>(text.size()), bytesOf(text));
  md5_digest(&ctx, digest.size(), digest.data());
  QByteArray key(KeySize, '\0');
  for (int i = 0; i < KeySize; ++i)
    key[i] = static_cast<char>(digest[i] ^ digest[i + KeySize]);
  return key;
}

QByteArray EncryptNoteBytes(const QByteArray &AKey, const QByteArray &APlain) {
  if (AKey.size() != KeySize)
    return {};
  // A length that is already a multiple of 8 gets a whole extra block, so there is always padding
  // to remove: 33 bytes get 7 and become 40, while 40 get 8 and become 48.
  const int pad = BlockSize - APlain.size() % BlockSize;
  QByteArray padded = APlain;
  padded.append(pad, static_cast<char>(pad));
  const des_ctx ctx = desContext(AKey);
  // cbc_encrypt overwrites the IV with the last cipher block, so it works on a copy and AKey stays
  // intact.
  QByteArray iv = AKey;
  QByteArray cipher(padded.size(), '\0');
  cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func *>(des_encrypt), BlockSize, bytesOf(iv),
              static_cast<size_t>(padded.size()), bytesOf(cipher), bytesOf(padded));
  return cipher;
}

std::optional<QByteArray> DecryptNoteBytes(const QByteArray &AKey, const QByteArray &ACipher) {
  // Text without a single hex digit arrives here as an empty array, not as nullopt, and is refused
  // by the isEmpty test.
  if (AKey.size() != KeySize || ACipher.isEmpty() || ACipher.size() % BlockSize != 0)
    return std::nullopt;
  const des_ctx ctx = desContext(AKey);
  QByteArray iv = AKey;
  QByteArray plain(ACipher.size(), '\0');
  cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func *>(des_decrypt), BlockSize, bytesOf(iv),
              static_cast<size_t>(ACipher.size()), bytesOf(plain), bytesOf(ACipher));
  if (!paddingChecksOut(plain))
    return std::nullopt;
  plain.chop(static_cast<uint8_t>(plain.back()));
  return plain;
}

QString NoteCipherToHex(const QByteArray &ACipher) {
  return QString::fromLatin1(ACipher.toHex().toUpper());
}

std::optional<QByteArray> NoteCipherFromHex(const QString &AText) {
  QString text = AText;
  // Has to run before the filter, which would keep the '0' of each "0x" as a digit: "0x1F0x2A"
  // must give 1F2A, not 01F02A.
  text.remove(QStringLiteral("0x"), Qt::CaseInsensitive);
  QByteArray digits;
  digits.reserve(text.size());
  for (QChar c : text)
    if (isHexDigit(c.unicode()))
      digits.append(static_cast<char>(c.unicode()));
  if (digits.size() % 2 != 0)
    return std::nullopt;
  return QByteArray::fromHex(digits);
}

QString EncryptNoteText(const QString &AContent, const QString &APassword,
                        const QString &AUserIDStr, bool &ASuccess) {
  ASuccess = false;
  // A lone surrogate would be replaced in the conversion to UTF-8 and the body could not be
  // restored exactly, so such a body is refused beforehand.
  if (TrimNotePassword(APassword).isEmpty() || !AContent.isValidUtf16())
    return AContent;
  const QByteArray plain = (NoteContentPrefixV5() + AContent).toUtf8();
  // Can be set before encrypting, because MakeNoteKey always returns 8 bytes and the key size is
  // all that EncryptNoteBytes refuses.
  ASuccess = true;
  return NoteCipherToHex(EncryptNoteBytes(MakeNoteKey(APassword, AUserIDStr), plain));
}

QString DecryptNoteText(const QString &AContent, const QString &APassword,
                        const QString &AUserIDStr, bool &ASuccess) {
  ASuccess = false;
  // Tested before the password, so a plain body comes back even when no password is given; hex
  // text never contains '<'.
  if (AContent.contains(u'<'))
    return AContent;
  if (TrimNotePassword(APassword).isEmpty())
    return {};
  const std::optional<QByteArray> cipher = NoteCipherFromHex(AContent);
  if (!cipher)
    return {};
  const std::optional<QByteArray> plain =
      DecryptNoteBytes(MakeNoteKey(APassword, AUserIDStr), *cipher);
  if (!plain)
    return {};
  const std::optional<QString> text = strictUtf8(*plain);
  if (!text || !text->startsWith(NoteContentPrefixV5()))
    return {};
  ASuccess = true;
  return text->mid(NoteContentPrefixLength);
}

QString MakeNotePasswordVerifier(const QString &APassword) {
  const QString password = TrimNotePassword(APassword);
  if (password.isEmpty())
    return {};
  // Four 32-bit words make up the 16 salt bytes, as fillRange fills whole words.
  std::array<quint32, SaltSize / sizeof(quint32)> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  const QByteArray salt(reinterpret_cast<const char *>(words.data()), SaltSize);
  return VerifierTag + u'$' + QString::fromLatin1(salt.toHex()) + u'$' +
         QString::fromLatin1(verifierHash(password, salt).toHex());
}

bool IsNotePasswordVerifier(const QString &AStored) {
  return splitVerifier(AStored).has_value();
}

bool CheckNotePasswordVerifier(const QString &AStored, const QString &APassword) {
  const std::optional<VerifierParts> parts = splitVerifier(AStored);
  const QString password = TrimNotePassword(APassword);
  if (!parts || password.isEmpty())
    return false;
  const QByteArray hash = verifierHash(password, parts->Salt);
  // memeql_sec takes the same time wherever the hashes differ.
  return memeql_sec(hash.constData(), parts->Hash.constData(), VerifierHashSize) != 0;
}
