// The desktop entries in a private XDG data and config folder.
#include "app/tqvdesktop.h"
#include "platform/registry.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Installs desktop entries, an icon, text file associations and registry keys through TQVDesktop
// and reads the results back. The target paths come from static functions and are shared by the
// tests, so SetUp empties them before each one. fPrograms is the folder the programs are said to
// run from; a test makes the notepad count as installed by writing a quivetpad file there. A file
// that cannot be opened reads as empty text, so a missing result shows up as a failed comparison.
QString ReadText(const QString &AFile) {
  QFile f(AFile);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Gives 0 when the file cannot be examined. Two missing files would therefore compare as equal, so
// callers first make sure that the file is there.
ino_t Inode(const QString &AFile) {
  struct stat st {};
  return ::stat(QFile::encodeName(AFile).constData(), &st) == 0 ? st.st_ino : 0;
}

// ASSERT_TRUE returns from this helper alone, which is why the helper must return void; the
// calling test goes on after a failed open.
void WriteText(const QString &AFile, const QByteArray &AText, bool AExecutable = false) {
  QDir().mkpath(QFileInfo(AFile).path());
  QFile f(AFile);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(AText);
  f.close();
  if (AExecutable)
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

class DesktopTest : public ::testing::Test {
protected:
  // The suite shares one private XDG home: each test starts from none.
  void SetUp() override {
    QDir(TQVDesktop::ApplicationsFolder()).removeRecursively();
    QFile::remove(TQVDesktop::IconFile());
    QFile::remove(TQVDesktop::MimeAppsFile());
  }

  // A program folder whose name needs quoting in an Exec line.
  QString fPrograms = qvtest::makeTempDir(QStringLiteral("prog")) + QStringLiteral("/my $apps");
  // Has to follow fPrograms, which its initialiser reads. The temporary folder exists by then, but
  // its subfolder "my $apps" does not until WriteText makes it.
  TQVDesktop fDesktop{QStringLiteral(QVTEST_RESOURCES), fPrograms};
};

TEST_F(DesktopTest, TheClientsEntryRunsTheProgramWhereItIs) {
  ASSERT_TRUE(fDesktop.InstallClientEntry());
  const QString entry =
      ReadText(TQVDesktop::ApplicationsFolder() + QStringLiteral("quivet.desktop"));
  const QString program = QStringLiteral("\"") + fPrograms + QStringLiteral("/quivet\"");
  // The C++ literal stands for two backslashes and a dollar. Quoting in an Exec line puts one
  // backslash before the dollar, and the string escaping of the entry file doubles that backslash,
  // so "/my $apps" is written as "/my \\$apps".
  const QString quoted = QString(program).replace(u'$', QStringLiteral("\\\\$"));
  // The line breaks on both sides pin this to the Exec line without arguments; the entries checked
  // below have the same program followed by an argument.
  EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=") + quoted + u'\n')) << entry.toStdString();
  EXPECT_TRUE(entry.contains(QStringLiteral("Exec=") + quoted + QStringLiteral(" -sendto %F")))
      << "the Send-To hand-over";
  EXPECT_TRUE(
      entry.contains(QStringLiteral("Exec=") + quoted + QStringLiteral(" win7quivet_newnote")));
  EXPECT_TRUE(
      entry.contains(QStringLiteral("Exec=") + quoted + QStringLiteral(" win7quivet_sync")));
  EXPECT_TRUE(QFileInfo(TQVDesktop::IconFile()).size() > 0);

  // A rewrite goes through a rename, which gives the file a new inode.
  const ino_t entryInode =
      Inode(TQVDesktop::ApplicationsFolder() + QStringLiteral("quivet.desktop"));
  const ino_t iconInode = Inode(TQVDesktop::IconFile());
  EXPECT_TRUE(fDesktop.InstallClientEntry());
  EXPECT_EQ(Inode(TQVDesktop::ApplicationsFolder() + QStringLiteral("quivet.desktop")), entryInode)
      << "an unchanged entry is not rewritten";
  EXPECT_EQ(Inode(TQVDesktop::IconFile()), iconInode);
}

TEST_F(DesktopTest, TheClientIsTheMailAddInsAutomationServer) {
  qvplatform::Registry registry;
  const auto user = qvplatform::Registry::Scope::User;
  const QString classes = QStringLiteral("Software\\Classes\\");
  const QString clsid = QLatin1String(TQVDesktop::AutomationClsid);
  const QString server =
      classes + QStringLiteral("CLSID\\") + clsid + QStringLiteral("\\LocalServer32");
  // Another path is planted first, so the test fails if a value already present is kept.
  ASSERT_TRUE(registry.write(user, server, QStringLiteral("@"), QStringLiteral("/old/quivet")));

  ASSERT_TRUE(fDesktop.InstallClientEntry());
  EXPECT_EQ(
      registry.read(classes + QStringLiteral("tovik.QVApplication\\CLSID"), QStringLiteral("@")),
      clsid);
  // Here the path is only put in quotes: the dollar stays as it is, unlike in the Exec line.
  EXPECT_EQ(registry.read(server, QStringLiteral("@")),
            QStringLiteral("\"") + fPrograms + QStringLiteral("/quivet\""))
      << "a moved client is registered where it is now";
  // SetUp does not clear the registry, so the test removes the keys itself.
  registry.removeKey(user, classes + QStringLiteral("tovik.QVApplication"));
  registry.removeKey(user, classes + QStringLiteral("CLSID\\") + clsid);
}

TEST_F(DesktopTest, MissingTemplatesInstallNothing) {
  // Only the template folder differs from fDesktop. SetUp has removed any earlier quivet.desktop,
  // so finding none means that this call wrote none.
  TQVDesktop nowhere(qvtest::makeTempDir(QStringLiteral("empty")), fPrograms);
  EXPECT_FALSE(nowhere.InstallClientEntry());
  EXPECT_FALSE(
      QFileInfo::exists(TQVDesktop::ApplicationsFolder() + QStringLiteral("quivet.desktop")));
}

TEST_F(DesktopTest, TheNotepadOpensTextFilesOnceItIsInstalled) {
  EXPECT_FALSE(fDesktop.RegisterNotepadTxtAssociation(true)) << "no notepad beside the client";
  EXPECT_FALSE(fDesktop.IsNotepadTxtAssociationRegistered());

  WriteText(fPrograms + QStringLiteral("/quivetpad"), "#!/bin/sh\n", true);
  // The starting file has no default for text/plain but does have an open-with entry for it, so
  // one call must add a line in the first section and extend a line in the second.
  WriteText(TQVDesktop::MimeAppsFile(), "[Default Applications]\ntext/html=browser.desktop;\n\n"
                                        "[Added Associations]\ntext/plain=editor.desktop;\n");
  ASSERT_TRUE(fDesktop.RegisterNotepadTxtAssociation(true));
  ASSERT_TRUE(fDesktop.RegisterNotepadTxtAssociation(true)) << "twice changes nothing more";
  EXPECT_TRUE(fDesktop.IsNotepadTxtAssociationRegistered());
  const QString entry =
      ReadText(TQVDesktop::ApplicationsFolder() + QStringLiteral("quivetpad.desktop"));
  EXPECT_TRUE(entry.contains(QStringLiteral("MimeType=text/plain;")));
  // The quote closes the program path before %f, which stands for a single file, where the
  // client's -sendto line takes a list with %F.
  EXPECT_TRUE(entry.contains(QStringLiteral("/quivetpad\" %f")));
  // The html default is kept, and quivetpad.desktop goes in front of editor.desktop. It appears
  // there once although the registration ran twice.
  EXPECT_EQ(ReadText(TQVDesktop::MimeAppsFile()),
            QStringLiteral("[Default Applications]\ntext/html=browser.desktop;\n"
                           "text/plain=quivetpad.desktop;\n\n"
                           "[Added Associations]\ntext/plain=quivetpad.desktop;editor.desktop;\n"));
}

TEST_F(DesktopTest, WithoutDefaultOnlyTheOpenWithListChanges) {
  WriteText(fPrograms + QStringLiteral("/quivetpad"), "#!/bin/sh\n", true);
  ASSERT_TRUE(fDesktop.RegisterNotepadTxtAssociation(false));
  // SetUp removed the file, so it is created here, and without a section for defaults.
  EXPECT_EQ(ReadText(TQVDesktop::MimeAppsFile()),
            QStringLiteral("[Added Associations]\ntext/plain=quivetpad.desktop;\n"));
}

// The settings' choice: the notepad is the default of text files only
// while chosen; handing the choice back keeps the other defaults and the
// notepad's place in the open-with list.
TEST_F(DesktopTest, TheNotepadIsTheDefaultOnlyWhileChosen) {
  WriteText(fPrograms + QStringLiteral("/quivetpad"), "#!/bin/sh\n", true);
  // There is no open-with section yet, so the quivetpad.desktop line found in it at the end can
  // only come from SetNotepadTxtDefault.
  WriteText(TQVDesktop::MimeAppsFile(), "[Default Applications]\ntext/html=browser.desktop;\n");
  EXPECT_FALSE(fDesktop.IsNotepadTxtDefault());
  ASSERT_TRUE(fDesktop.SetNotepadTxtDefault(true));
  EXPECT_TRUE(fDesktop.IsNotepadTxtDefault());
  ASSERT_TRUE(fDesktop.SetNotepadTxtDefault(false));
  EXPECT_FALSE(fDesktop.IsNotepadTxtDefault());
  EXPECT_EQ(ReadText(TQVDesktop::MimeAppsFile()),
            QStringLiteral("[Default Applications]\ntext/html=browser.desktop;\n\n"
                           "[Added Associations]\ntext/plain=quivetpad.desktop;\n"));
}

} // namespace
