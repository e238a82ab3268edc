// The client's mail import: which paths from another process it accepts,
// which attachments it passes on, and that it answers success only for a
// mail that became a note.

#include "exchange/qvoutlookservices.h"

#include "platform/ipcmessages.h"
#include "platform/knownfolders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The literals are above the largest int32_t, so the casts give the negative values a signed
// result code has.
constexpr int32_t kE_INVALIDARG = int32_t(0x80070057);
constexpr int32_t kE_FAIL = int32_t(0x80004005);

// A short write counts as failure, not just a file that cannot be opened.
bool WriteFile(const QString &APath, const QByteArray &ABytes) {
  QFile file(APath);
  return file.open(QIODevice::WriteOnly) && file.write(ABytes) == ABytes.size();
}

// The service gets a callback instead of a real store: made records each mail that reaches it, and
// makeNote decides whether it reports a note.
class OutlookServicesTest : public ::testing::Test {
protected:
  // A folder as the add-in makes it, with the exchange file and the files.
  QString MakeExchange(const TMailExchangeData &AMail, const QStringList &AFiles) {
    // AFiles may name fewer files than the mail announces, which is how a test gets a missing
    // attachment. The folder is returned with its closing slash, so names are simply appended.
    QString error;
    const QString folder = NewMailExchangeFolder(error);
    EXPECT_FALSE(folder.isEmpty()) << qPrintable(error);
    for (const QString &name : AFiles)
      EXPECT_TRUE(WriteFile(folder + name, name.toUtf8()));
    EXPECT_TRUE(WriteFile(folder + kMailExchangeFileName, WriteMailExchangeXml(AMail)));
    return folder + kMailExchangeFileName;
  }
  // Refused imports leave their folders behind, so the whole private temp folder is removed after
  // each test.
  void TearDown() override { QDir(qvplatform::KnownFolders::privateTemp()).removeRecursively(); }

  std::vector<TMailExchangeData> made;
  bool makeNote = true;
  // The error text is set even on success; it matters only when makeNote is false.
  TQVOutlookServices services{
      [this](const TMailExchangeData &AMail, const QString &, QString &AError) {
        made.push_back(AMail);
        AError = QStringLiteral("store refused");
        return makeNote;
      }};
};

TEST_F(OutlookServicesTest, ImportMakesTheNoteAndRemovesTheFolder) {
  // The mail announces three attachments, but only a.txt is a regular file: gone.txt is never
  // written, and link becomes a symbolic link on the next lines.
  const QString path = MakeExchange({"t", "<p>]]></p>", {"a.txt", "gone.txt", "link"}}, {"a.txt"});
  const QString folder = QFileInfo(path).path();
  ASSERT_TRUE(QFile::link(folder + "/a.txt", folder + "/link"));
  EXPECT_EQ(services.Import(path, qvplatform::QVSource_Outlook), 0);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].Content, "<p>]]></p>");
  EXPECT_EQ(made[0].Attachments, QStringList{"a.txt"}) << "missing files and links left out";
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(OutlookServicesTest, RefusesPathsOutsideTheUsersExchangeFolders) {
  const QString good = MakeExchange({"t", "b", {}}, {});
  const QString temp = qvplatform::KnownFolders::privateTemp();
  const QString folder = QFileInfo(good).path();
  QDir().mkpath(temp + "/plain");
  WriteFile(temp + "/plain/quivet.xml", WriteMailExchangeXml({"t", "b", {}}));
  // The link has the braced form of an exchange folder's name and leads to a valid one, so it can
  // be refused only for being a link.
  const QString linked = temp + "/{11111111-2222-3333-4444-555555555555}";
  QFile::link(folder, linked);
  const QString open = MakeExchange({"t", "b", {}}, {});
  ::chmod(QFile::encodeName(QFileInfo(open).path()).constData(), 0755);
  // The folder is in order here; only the name of the exchange file is wrong.
  const QString other = MakeExchange({"t", "b", {}}, {});
  QFile::rename(other, QFileInfo(other).path() + "/other.xml");

  // Two of the paths would resolve to the good file once their ".." parts are worked out. They are
  // refused all the same: the path must be in its plain form as given.
  const QString refused[] = {
      "",
      "quivet.xml",
      temp + "/plain/quivet.xml",
      linked + "/quivet.xml",
      open,
      QFileInfo(other).path() + "/other.xml",
      folder + "/../" + QFileInfo(folder).fileName() + "/quivet.xml",
      QDir::tempPath() + "/quivet.xml",
      folder + "/missing/../quivet.xml",
  };
  for (const QString &path : refused)
    EXPECT_EQ(services.Import(path, qvplatform::QVSource_Outlook), kE_INVALIDARG)
        << qPrintable(path);
  EXPECT_EQ(services.Import(good, 1), kE_INVALIDARG);
  EXPECT_TRUE(made.empty());
  // The good path is still accepted at the end, so the refusals before were due to the paths or
  // the source and did not remove its folder.
  EXPECT_EQ(services.Import(good, qvplatform::QVSource_Outlook), 0);
}

TEST_F(OutlookServicesTest, NoSuccessForAMailThatDidNotBecomeANote) {
  const QString broken = MakeExchange({"t", "b", {}}, {});
  // The exchange file is cut off in the middle, so reading fails and the callback is never
  // reached.
  WriteFile(broken, "<quivet><title>");
  EXPECT_EQ(services.Import(broken, qvplatform::QVSource_Outlook), kE_INVALIDARG);
  EXPECT_TRUE(made.empty());

  // Now the mail is read well but the callback refuses it. The answer is the general failure, with
  // the callback's text kept as LastError.
  makeNote = false;
  const QString path = MakeExchange({"t", "b", {}}, {});
  EXPECT_EQ(services.Import(path, qvplatform::QVSource_Outlook), kE_FAIL);
  EXPECT_EQ(services.LastError(), "store refused");
  EXPECT_TRUE(QFileInfo::exists(path)) << "left to the add-in";
}

TEST_F(OutlookServicesTest, CallFrameNeedsItsTerminator) {
  const QString path = MakeExchange({"t", "b", {}}, {});
  qvplatform::IpcMessage message;
  message.msg = qvplatform::QVAutomationCall;
  message.code = qvplatform::QVOutlookServices_Import;
  message.lParam = qvplatform::QVSource_Outlook;
  // toUtf8 does not count a closing zero in the size, so the frame is refused until the zero is
  // appended as a byte of its own.
  message.bytes = path.toUtf8();
  EXPECT_EQ(services.HandleCall(message), kE_INVALIDARG);
  message.bytes += '\0';
  EXPECT_EQ(services.HandleCall(message), qvplatform::kQVAutomationSucceeded)
      << "never 0, which a window answers to a frame it refuses";
}

} // namespace
