#include "desktop/updatemanifest.h"

#include "testsigningkey.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateManifest, ReadsTheAnswerAsTheServiceWritesIt) {
  const struct {
    const char *xml;
    bool need;
    const char *version, *note;
  } cases[] = {
      {R"(<u NeedUpdate="FALSE"><CurrentVersion value="9.9"/></u>)", false, "9.9", ""},
      {R"(<u NeedUpdate="0"/>)", false, "", ""},
      {R"(<u><CurrentVersion value="9.2"/><FileUrl value="https://h/p"/></u>)", true, "9.2", ""},
      {R"(<u><currentversion value="1"/><CURRENTVERSION value="2"/></u>)", true, "2", ""},
      {R"(<u><Note value="  trimmed  "/></u>)", true, "", "trimmed"},
      {R"(<u><Note value=" ">text of the note</Note></u>)", true, "", "text of the note"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.xml);
    const std::optional<TUpdateManifest> m = ParseUpdateAnswer(c.xml);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->NeedUpdate, c.need);
    EXPECT_EQ(m->Version, QString::fromUtf8(c.version));
    EXPECT_EQ(m->Note, QString::fromUtf8(c.note));
  }
  EXPECT_FALSE(ParseUpdateAnswer("no xml at all"));
  EXPECT_FALSE(ParseUpdateAnswer(""));
}

TEST(UpdateManifest, VersionTexts) {
  for (const char *good : {"9", "9.1", "9.1.0.12", "12345.0"})
    EXPECT_TRUE(IsVersionText(good)) << good;
  for (const char *bad : {"", "9.", ".9", "9.1.0.0.0", "123456", "../../x", "9.a", "9 .1"})
    EXPECT_FALSE(IsVersionText(bad)) << bad;
  EXPECT_LT(CompareVersions("9.0.0.1", "9.0.0.10"), 0);
  EXPECT_EQ(CompareVersions("9.1", "9.1.0.0"), 0);
  EXPECT_GT(CompareVersions("10.0", "9.9.9.9"), 0);
}

TEST(UpdateManifest, AnOfferWithoutAddressOrSignatureIsNoUpdate) {
  TUpdateManifest m;
  m.NeedUpdate = true;
  m.Version = QStringLiteral("9.5");
  m.FileSize = 10;
  m.FileSha256 = QByteArray(32, 'a');
  m.Signature = QByteArray(64, 's');
  const QByteArray key = qvtest::SigningKey().publicKey();
  EXPECT_FALSE(JudgeUpdateOffer(m, QStringLiteral("9.0"), key).isEmpty());
  m.FileUrl = QStringLiteral("https://h/p");
  // Well-formed but signed by nobody.
  EXPECT_EQ(JudgeUpdateOffer(m, QStringLiteral("9.0"), key),
            QStringLiteral("the signature does not verify"));
  m.Signature.clear();
  EXPECT_EQ(JudgeUpdateOffer(m, QStringLiteral("9.0"), key),
            QStringLiteral("the offer is not signed"));
  // No key at all (a build given none) trusts nothing.
  m.Signature = QByteArray(64, 's');
  EXPECT_EQ(JudgeUpdateOffer(m, QStringLiteral("9.0"), QByteArray()),
            QStringLiteral("the offer is not signed"));
}

// The tests' tree is configured as every tree but a release's: without
// QV_UPDATE_PUBLIC_KEY.  Such a build trusts no package; a key written into
// the build files as the default would be trusted by every one of them.
TEST(UpdateManifest, ABuildGivenNoKeyTrustsNone) {
  EXPECT_TRUE(UpdatePublicKey().isEmpty())
      << "the build trusts a key it was not given: " << UpdatePublicKey().toBase64().toStdString();
}

} // namespace
