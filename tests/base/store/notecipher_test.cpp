// Note body cipher against reference vectors: Chinese round trips, wrong
// passwords, every failed check, and plain HTML left as it is.
#include "base/store/notecipher.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {

const QString UserID = QStringLiteral("12345");

QByteArray hexBytes(const char *AHex) {
  return QByteArray::fromHex(AHex);
}

// A cipher text made with the raw cipher, for plain texts that the encrypter
// itself would never produce.
QString rawCipherText(const QByteArray &AKey, const QByteArray &APlain) {
  return NoteCipherToHex(EncryptNoteBytes(AKey, APlain));
}

} // namespace

TEST(NoteCipher, KeysAndCipherTextsMatchReferenceVectors) {
  // The length is a constant of its own beside the prefix text, so a change of the prefix has to
  // change both.
  EXPECT_EQ(NoteContentPrefixV5().size(), NoteContentPrefixLength);
  EXPECT_EQ(MakeNoteKey(QStringLiteral("abc"), UserID), hexBytes("C26B31129954AEFF"));
  // Surrounding blanks are not part of the password; non-ASCII units become '?'.
  EXPECT_EQ(MakeNoteKey(QStringLiteral(" \tabc  "), UserID), hexBytes("C26B31129954AEFF"));
  EXPECT_EQ(MakeNoteKey(QStringLiteral("密码x"), QStringLiteral("987654321")),
            MakeNoteKey(QStringLiteral("??x"), QStringLiteral("987654321")));
  EXPECT_EQ(MakeNoteKey(QStringLiteral("密码x"), QStringLiteral("987654321")),
            MakeNoteKey(QStringLiteral("口令x"), QStringLiteral("987654321")));

  // The expected texts are fixed, so encryption has to be deterministic: the same body, password
  // and user id give the same digits on each run. The last vector has an empty body and still
  // gives 64 digits, that is four blocks of eight bytes.
  struct Vector {
    QString Password;
    QString User;
    QString Body;
    QString Cipher;
  };
  const Vector vectors[] = {
      {QStringLiteral("abc"), UserID, QStringLiteral("<p>Hi</p>"),
       QStringLiteral("0ED76E541FBE43873EC13BA78C0A17FEF61AE7213452F828B7A84529830B7023B361EC021AF"
                      "656ED567189A701F8BE1C")},
      {QStringLiteral("密码x"), QStringLiteral("987654321"),
       QStringLiteral("你好，世界 <b>笔记</b>"),
       QStringLiteral("1BB220EBE1653FC3959FC00617079827A46DC0EA586FB35FC6F4D8991D585987F48B4F131F4"
                      "9BE7CA6C23D1381431258501D9A53AEB4A32E2ECE0A89514C0D8A")},
      {QStringLiteral("k"), QString(), QString(),
       QStringLiteral("0230CAAABDAF2A98C11F7FC7A33F90CA4D75F07C0BC6066B3F078D6AD9E9E501")},
  };
  for (const Vector &v : vectors) {
    SCOPED_TRACE(v.Body.toStdString());
    bool ok = false;
    const QString cipher = EncryptNoteText(v.Body, v.Password, v.User, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(cipher, v.Cipher);
    // Sixteen upper-case digits are one cipher block of eight bytes, so the length has to be a
    // multiple of 16.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{16})+$")).match(cipher).hasMatch());
    // The flag is set to the opposite of the expected outcome before the call; a decrypter that
    // left it untouched would otherwise pass. The other tests here do the same.
    ok = false;
    EXPECT_EQ(DecryptNoteText(cipher, v.Password, v.User, ok), v.Body);
    EXPECT_TRUE(ok);
  }
}

TEST(NoteCipher, ChineseBodiesRoundTripExactlyAndHexIsReadLeniently) {
  // The body has characters of one, two, three and four UTF-8 bytes, a tab and a CR LF pair, so a
  // lost surrogate half or a normalized line end would show in the comparison.
  const QString body =
      QStringLiteral("<div>会议纪要：第三季度计划 😀 — «quotes» &amp; \t tabs\r\n</div>");
  bool ok = false;
  const QString cipher = EncryptNoteText(body, QStringLiteral("secret"), UserID, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(cipher, cipher.toUpper());

  // Writes the digits as a list of byte literals: "0ED7" becomes "0x0e, 0xd7, ". The zero of each
  // "0x" must not be read as a digit, or the bytes would shift.
  QString spaced;
  for (int i = 0; i < cipher.size(); i += 2)
    spaced += QStringLiteral("0x") + cipher.mid(i, 2).toLower() + QStringLiteral(", ");
  const QString variants[] = {cipher, cipher.toLower(), spaced, QStringLiteral("0X") + cipher};
  for (const QString &text : variants) {
    ok = false;
    EXPECT_EQ(DecryptNoteText(text, QStringLiteral("secret"), UserID, ok), body);
    EXPECT_TRUE(ok);
  }
}

TEST(NoteCipher, WrongPasswordsAreNeverAccepted) {
  bool ok = false;
  const QString body = QStringLiteral("<p>银行账户</p>");
  const QString cipher = EncryptNoteText(body, QStringLiteral("right"), UserID, ok);
  ASSERT_TRUE(ok);
  // Without the prefix check about one wrong key in 256 passes the padding.
  for (int i = 0; i < 5000; ++i) {
    const QString wrong = QStringLiteral("wrong%1").arg(i);
    ok = true;
    // A refused cipher text gives an empty result besides the false flag, so neither a
    // half-decrypted text nor the cipher itself reaches the caller.
    EXPECT_EQ(DecryptNoteText(cipher, wrong, UserID, ok), QString()) << wrong.toStdString();
    ASSERT_FALSE(ok) << wrong.toStdString();
  }
  // The same password on another account gives another key.
  ok = true;
  EXPECT_EQ(DecryptNoteText(cipher, QStringLiteral("right"), QStringLiteral("12346"), ok),
            QString());
  EXPECT_FALSE(ok);
}

TEST(NoteCipher, EveryFailedCheckIsAFailure) {
  // This is the key the decrypter derives for "pw", so the raw cases below decrypt and lose their
  // padding correctly and fail at the later checks of prefix and UTF-8.
  const QByteArray key = MakeNoteKey(QStringLiteral("pw"), UserID);
  const QByteArray prefix = NoteContentPrefixV5().toUtf8();
  bool ok = false;
  const QString good = EncryptNoteText(QStringLiteral("body"), QStringLiteral("pw"), UserID, ok);
  ASSERT_TRUE(ok);

  struct Case {
    const char *Name;
    QString Text;
    QString Password;
  };
  // Dropping one digit leaves half a byte; dropping two leaves whole bytes but a last block of
  // seven. In the UTF-8 cases C3 needs a continuation byte that 28 is not, and ED A0 80 encodes a
  // surrogate, which UTF-8 forbids.
  const Case cases[] = {
      {"odd digit count", good.chopped(1), QStringLiteral("pw")},
      {"not whole blocks", good.chopped(2), QStringLiteral("pw")},
      {"empty text", QString(), QStringLiteral("pw")},
      {"blank password", good, QStringLiteral("  ")},
      {"prefix missing", rawCipherText(key, "plain body without the prefix"), QStringLiteral("pw")},
      {"prefix changed", rawCipherText(key, "X" + prefix.mid(1) + "body"), QStringLiteral("pw")},
      {"invalid UTF-8", rawCipherText(key, prefix + "\xC3\x28 bad"), QStringLiteral("pw")},
      {"encoded surrogate", rawCipherText(key, prefix + "\xED\xA0\x80"), QStringLiteral("pw")},
      {"shorter than the prefix", rawCipherText(key, prefix.left(10)), QStringLiteral("pw")},
  };
  for (const Case &c : cases) {
    ok = true;
    EXPECT_EQ(DecryptNoteText(c.Text, c.Password, UserID, ok), QString()) << c.Name;
    EXPECT_FALSE(ok) << c.Name;
  }

  // Whole blocks without added padding: a CBC cipher text cut after them.
  const QByteArray badTails[] = {QByteArray("abcde\x02\x03\x03", 8), QByteArray("abcdefg\x00", 8),
                                 QByteArray("abcdefg\x09", 8), QByteArray(7, '\x07') + '\x08'};
  for (const QByteArray &tail : badTails) {
    const QByteArray cipher = EncryptNoteBytes(key, QByteArray(8, 'x') + tail).left(16);
    EXPECT_FALSE(DecryptNoteBytes(key, cipher).has_value()) << tail.toHex().toStdString();
  }
  // Three bytes of 03 are valid padding: 16 bytes less 3 leave the eight x and "abcde".
  const QByteArray goodTail("abcde\x03\x03\x03", 8);
  EXPECT_EQ(DecryptNoteBytes(key, EncryptNoteBytes(key, QByteArray(8, 'x') + goodTail).left(16)),
            QByteArray(8, 'x') + "abcde");
}

TEST(NoteCipher, PlainHtmlIsReturnedAsItIsAndUnlockableInputIsRefused) {
  bool ok = true;
  // Text that is no cipher comes back unchanged, but with ok false, so a caller cannot tell from a
  // non-empty result that something was decrypted.
  EXPECT_EQ(DecryptNoteText(QStringLiteral("<p>plain</p>"), QStringLiteral("pw"), UserID, ok),
            QStringLiteral("<p>plain</p>"));
  EXPECT_FALSE(ok);

  ok = true;
  // A password of blanks is empty once trimmed. The body comes back unencrypted, so a caller has
  // to look at ok before it stores the result as a cipher.
  EXPECT_EQ(EncryptNoteText(QStringLiteral("body"), QStringLiteral(" \t"), UserID, ok),
            QStringLiteral("body"));
  EXPECT_FALSE(ok);
  // Half a surrogate pair has no UTF-8 form and could not be restored by decryption, so the
  // encrypter refuses the body instead of changing it.
  const QString loneSurrogate = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
  ok = true;
  EXPECT_EQ(EncryptNoteText(loneSurrogate, QStringLiteral("pw"), UserID, ok), loneSurrogate);
  EXPECT_FALSE(ok);
}

TEST(NoteCipher, NoKeyFromAnEmptyPasswordOpensANote) {
  // The key of the empty text (no password, no user id).
  const QByteArray digest = QCryptographicHash::hash(QByteArray(), QCryptographicHash::Md5);
  QByteArray emptyKey(8, '\0');
  // Folds the 16 digest bytes into a key of eight: byte 0 is digest 0 xor digest 8, byte 7 is
  // digest 7 xor digest 15.
  for (int i = 0; i < 8; ++i)
    emptyKey[i] = static_cast<char>(digest[i] ^ digest[i + 8]);
  ASSERT_EQ(emptyKey, hexBytes("3D9D854163F8F07A"));
  const QString cipher =
      rawCipherText(emptyKey, (NoteContentPrefixV5() + QStringLiteral("<p>x</p>")).toUtf8());

  // The cipher text is well formed under the empty key, prefix included. An empty or blank
  // password together with an empty user id would derive just that key, so these cases have to be
  // refused for the password itself and not because the keys differ.
  const QString passwords[] = {QStringLiteral("any"), QStringLiteral("abc"), QString(),
                               QStringLiteral(" ")};
  for (const QString &password : passwords) {
    bool ok = true;
    EXPECT_EQ(DecryptNoteText(cipher, password, UserID, ok), QString());
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(DecryptNoteText(cipher, password, QString(), ok), QString());
    EXPECT_FALSE(ok);
  }
}

TEST(NoteCipher, PasswordCheckValueChecksWithoutRevealing) {
  const QString password = QStringLiteral("p@ss 密码");
  const QString stored = MakeNotePasswordVerifier(password);
  ASSERT_TRUE(IsNotePasswordVerifier(stored));
  EXPECT_TRUE(stored.startsWith(QStringLiteral("v1$")));
  // The size is the same for any password, here 3 + 32 + 1 + 64 = 100 characters, so it does not
  // give away the password's length.
  EXPECT_EQ(stored.size(), 3 + 32 + 1 + 64);

  // Nothing of the password, in any of its stored forms, is in the value.
  EXPECT_FALSE(stored.contains(password));
  EXPECT_FALSE(stored.contains(QString::fromLatin1(password.toUtf8().toBase64())));
  EXPECT_FALSE(stored.contains(QString::fromLatin1(NoteTextToAscii(password).toBase64())));
  EXPECT_FALSE(stored.contains(QString::fromLatin1(password.toUtf8().toHex())));
  // A fresh salt each time: equal passwords do not give equal values.
  EXPECT_NE(MakeNotePasswordVerifier(password), stored);

  EXPECT_TRUE(CheckNotePasswordVerifier(stored, password));
  EXPECT_TRUE(CheckNotePasswordVerifier(stored, QStringLiteral("  p@ss 密码\t")));
  // The first wrong password turns into the same '?' text as the right one when a key is made from
  // it. The check value must still tell them apart, so it has to be computed from the full text.
  const QString wrong[] = {QStringLiteral("p@ss 口令"), QStringLiteral("p@ss"), QString(),
                           QStringLiteral("P@SS 密码")};
  for (const QString &w : wrong)
    EXPECT_FALSE(CheckNotePasswordVerifier(stored, w)) << w.toStdString();

  QString tampered = stored;
  // Replaces the last character by one that surely differs: a 0 becomes 1, anything else becomes
  // 0.
  tampered[tampered.size() - 1] = tampered.back() == u'0' ? u'1' : u'0';
  EXPECT_FALSE(CheckNotePasswordVerifier(tampered, password));
  // The last two values have the right length: one changes just the version mark, the other just
  // the letter case. Both have to fail, so the format is matched exactly.
  const QString malformed[] = {QString(), QStringLiteral("YWJj"), QStringLiteral("v1$$"),
                               QStringLiteral("v2") + stored.mid(2), stored.toUpper()};
  for (const QString &m : malformed) {
    EXPECT_FALSE(IsNotePasswordVerifier(m)) << m.toStdString();
    EXPECT_FALSE(CheckNotePasswordVerifier(m, password)) << m.toStdString();
  }
  EXPECT_EQ(MakeNotePasswordVerifier(QStringLiteral(" \r\n")), QString());
}
