// Exports through the export manager into folders that another process
// writes at the same time (links put under the names the export takes, the
// export's own new folder renamed away with a link in its place, another
// user's folder under its name), exports of notes whose titles all come to
// a few file names, the modes of what an export makes, and exports on a
// file system without unnamed files and hard links (a FAT stick, for real
// where the machine lets a test mount one, and as the preloaded
// refuselinks.c answers).
#include "exchange/quivet_export.h"

#include "backgroundloop.h"
#include "exchange_fixture.h"
#include "import_fixture.h"

#include "base/db/writefolder.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when the file system answers as a FAT stick does (the suite runs
// once more so, under tests/preload/refuselinks.c).
bool LinksRefused() {
  const char *preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "qvrefuselinks");
}

// An environment variable of refuselinks.c, set for one scope.
class TScopedEnv {
public:
  TScopedEnv(const char *AName, const QByteArray &AValue) : fName(AName) { qputenv(AName, AValue); }
  ~TScopedEnv() { qunsetenv(fName); }
  TScopedEnv(const TScopedEnv &) = delete;
  TScopedEnv &operator=(const TScopedEnv &) = delete;

private:
  const char *fName;
};

// The names of AFolder the person sees (not starting with a dot) and the
// hidden ones, links not followed.
QStringList Names(const QString &AFolder, bool AHidden) {
  QStringList names;
  for (const QString &name : QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot))
    if (name.startsWith(QLatin1Char('.')) == AHidden)
      names << name;
  return names;
}

// The regular files below AFolder, links not followed, relative to it.
QStringList RegularFilesBelow(const QString &AFolder) {
  QStringList files;
  QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    files << QDir(AFolder).relativeFilePath(it.next());
  return files;
}

bool IsRegularFile(const QString &APath) {
  struct stat st {};
  return ::lstat(QFile::encodeName(APath).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString Extension(TImExportFileType AType) {
  return AType == impText   ? QStringLiteral(".txt")
         : AType == impHtml ? QStringLiteral(".html")
                            : QStringLiteral(".quivet");
}

// One task of AManager: ANotes, each by its title, as AType into AOut.
void QueueNotes(TNoteExportManager &AManager, TImExportFileType AType, const QString &AOut,
                const std::vector<PRT_Note> &ANotes) {
  PExportTask task = AManager.NewExportTask();
  task->ExportFileType = AType;
  task->OutputPath = AOut;
  for (PRT_Note note : ANotes)
    AManager.AddExportTaskNode(task, nullptr, note->BaseObj.ObjMemID, {}, {});
}

// ANotes exported as each type ARounds times into AOut; false when the
// manager did not finish.
bool ExportAsEachType(TNoteExportManager &AManager, const QString &AOut,
                      const std::vector<PRT_Note> &ANotes, int ARounds = 1) {
  for (int round = 0; round < ARounds; ++round)
    for (TImExportFileType type : {impText, impHtml, impQuivetV1})
      QueueNotes(AManager, type, AOut, ANotes);
  AManager.Execute();
  return qvtest::waitUntil([&] { return !AManager.Busy(); });
}

// The first attachment of ANote saved into AFolder ACount times and over
// the file AChosen, as the editor's saves do; false when a save failed.
bool SaveFirstAttachment(TQVLocalAttachStore &AStore, PRT_Note ANote, const QString &AFolder,
                         const QString &AChosen, int ACount = 1) {
  TAttachNodeList list;
  list.Note = ANote;
  AStore.LoadNoteValidAttachs(ANote, &list);
  bool saved = list.FirstAttach != nullptr;
  if (saved) {
    TWriteFolder into(AFolder, 2);
    for (int i = 0; i < ACount; ++i)
      saved = !AStore.SaveAttachIntoFolder(list.FirstAttach->Attach, into).isEmpty() && saved;
    saved = AStore.SaveAttachToFile(list.FirstAttach->Attach, AChosen) && saved;
  }
  ClearAttachNodeList(list, true);
  return saved;
}

// Runs AProgram quietly; true when it ended by itself with 0.
bool RunQuietly(const QString &AProgram, const QStringList &AArguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(AProgram, AArguments);
  return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

} // namespace

// Titles n0, n1, ... each go to their own name.  Throughout the export a
// link is put under the name of the next note and taken away again, leading
// by turns to a file of someone else's and to a name that does not exist
// yet: nothing may reach where the links lead, and every note must be
// written, beside the link when it held the name.
TEST_F(ExchangeTest, LinksPutUnderTheNamesNeverReceiveANote) {
  constexpr int Count = 60;
  // A body large enough that reading and converting it takes a while.
  const QString filler = QStringLiteral("<div>word <b>bold</b> text</div>").repeated(400);
  std::vector<PRT_Note> notes;
  for (int i = 0; i < Count; ++i)
    notes.push_back(
        MakeNote(QStringLiteral("n%1").arg(i), "<p>n" + QString::number(i) + "</p>" + filler));
  for (TImExportFileType type : {impText, impHtml, impQuivetV1}) {
    const QString ext = Extension(type);
    const QString out = qvtest::makeTempDir(QStringLiteral("out")) + QLatin1Char('/');
    const QString elsewhere = qvtest::makeTempDir(QStringLiteral("elsewhere")) + QLatin1Char('/');
    WriteFile(elsewhere + "victim", "someone else's");
    TNoteExportManager manager(&fApp, &fUser);
    QueueNotes(manager, type, out, notes);
    {
      int next = 0;
      bool toVictim = false;
      const qvtest::TBackgroundLoop toggler([&] {
        auto written = [&](int AIndex) {
          const QString stem = out + QStringLiteral("n%1").arg(AIndex);
          return IsRegularFile(stem + ext) || IsRegularFile(stem + " (1)" + ext) ||
                 IsRegularFile(stem + " (2)" + ext);
        };
        while (next < Count && written(next))
          ++next;
        for (int i = next; i < std::min(next + 2, Count); ++i) {
          const QString name = QStringLiteral("n%1").arg(i) + ext;
          // Only a link made here is taken away again: the name never
          // holds the export's file then.
          toVictim = !toVictim;
          if (QFile::link(elsewhere + (toVictim ? QStringLiteral("victim") : name), out + name))
            QFile::remove(out + name);
        }
      });
      manager.Execute();
      ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
    }
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{"victim"})
        << ext.toStdString();
    EXPECT_EQ(ReadFile(elsewhere + "victim"), "someone else's") << ext.toStdString();
    ASSERT_EQ(manager.DoneTasks().size(), 1u);
    EXPECT_EQ(manager.DoneTasks()[0].SuccessCount, Count) << fUser.Log().join('\n').toStdString();
    const QStringList files = RegularFilesBelow(out);
    EXPECT_EQ(files.size(), Count) << files.join(", ").toStdString();
    std::set<QString> stems;
    for (const QString &file : files)
      stems.insert(file.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('.'), 0, 0));
    EXPECT_EQ(stems.size(), size_t(Count)) << "each note in a file of its own";
  }
}

// A task whose notes go into a folder made for it (the category export's):
// throughout many such exports the folders under the names it makes are
// renamed away and a link to elsewhere put in their place.  Nothing may
// reach elsewhere, and every note lands in a folder the export made.
TEST_F(ExchangeTest, FolderSwappedForALinkNeverReceivesANote) {
  constexpr int Tasks = 40;
  constexpr int PerTask = 4;
  const QString parent = qvtest::makeTempDir(QStringLiteral("chosen")) + QLatin1Char('/');
  const QString elsewhere = qvtest::makeTempDir(QStringLiteral("elsewhere")) + QLatin1Char('/');
  std::vector<PRT_Note> notes;
  for (int i = 0; i < PerTask; ++i)
    notes.push_back(MakeNote(QStringLiteral("n%1").arg(i), QStringLiteral("<p>x</p>")));
  TNoteExportManager manager(&fApp, &fUser);
  {
    int moved = 0;
    const qvtest::TBackgroundLoop toggler([&] {
      for (const QString &name :
           {QStringLiteral("cat"), QStringLiteral("cat (1)"), QStringLiteral("cat (2)")}) {
        const QFileInfo info(parent + name);
        if (info.isSymLink())
          QFile::remove(parent + name);
        else if (info.isDir() && QDir(parent).rename(name, QStringLiteral("moved-%1").arg(++moved)))
          QFile::link(elsewhere, parent + name);
      }
    });
    for (int t = 0; t < Tasks; ++t) {
      PExportTask task = manager.NewExportTask();
      task->ExportFileType = t % 2 ? impHtml : impText;
      task->OutputPath = parent;
      for (PRT_Note note : notes)
        manager.AddExportTaskNode(task, note, 0,
                                  note->RemoteInfo.NoteTitle + Extension(task->ExportFileType),
                                  QStringLiteral("cat"));
      manager.Execute();
    }
    ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
  }
  EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList());
  int written = 0;
  for (const auto &result : manager.DoneTasks())
    written += result.SuccessCount;
  EXPECT_EQ(written, Tasks * PerTask);
  const QStringList files = RegularFilesBelow(parent);
  EXPECT_EQ(files.size(), Tasks * PerTask);
  for (const QString &file : files)
    EXPECT_TRUE(file.contains(QLatin1Char('/'))) << file.toStdString() << " is outside its folder";
}

// The folder made for a task is never a link that stood under its name, to
// a folder or to nowhere; a folder of this user's own (an earlier export's)
// is taken again.
TEST_F(ExchangeTest, TaskFolderIsNeverALink) {
  PRT_Note note = MakeNote(QStringLiteral("n"), QStringLiteral("<p>x</p>"));
  const QString parent = qvtest::makeTempDir(QStringLiteral("chosen")) + QLatin1Char('/');
  const QString elsewhere = qvtest::makeTempDir(QStringLiteral("elsewhere")) + QLatin1Char('/');
  ASSERT_TRUE(QFile::link(elsewhere, parent + "work"));
  ASSERT_TRUE(QFile::link(elsewhere + "gone", parent + "work (1)"));
  TNoteExportManager manager(&fApp, &fUser);
  auto exportOnce = [&] {
    PExportTask task = manager.NewExportTask();
    task->ExportFileType = impText;
    task->OutputPath = parent;
    manager.AddExportTaskNode(task, note, 0, QStringLiteral("n.txt"), QStringLiteral("work"));
    manager.Execute();
    return qvtest::waitUntil([&] { return !manager.Busy(); });
  };
  ASSERT_TRUE(exportOnce());
  EXPECT_TRUE(IsRegularFile(parent + "work (2)/n.txt"));
  EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  ASSERT_TRUE(QFile::remove(parent + "work"));
  ASSERT_TRUE(QDir(parent).mkdir("work"));
  ASSERT_TRUE(exportOnce());
  EXPECT_TRUE(IsRegularFile(parent + "work/n.txt"));
}

// Titles that come to a few names: one title many times, titles made only
// of characters a name may not hold, titles that differ only in those, long
// titles cut to one name, into a folder where some numbered names are taken
// already (a file, a link to nowhere).  Every note is written, each under a
// name of its own that fits the file system.
TEST_F(ExchangeTest, EveryNoteOfCollidingTitlesIsWritten) {
  QStringList titles;
  for (int i = 0; i < 120; ++i)
    titles << QStringLiteral("???");
  for (int i = 0; i < 30; ++i)
    titles << QStringLiteral("a%1b").arg(QStringLiteral("?:*<>|\"").at(i % 7));
  for (int i = 0; i < 30; ++i)
    titles << QString(300, QChar(0x6C49)) + QString::number(i);
  std::vector<PRT_Note> notes;
  for (int i = 0; i < titles.size(); ++i)
    notes.push_back(MakeNote(titles[i], QStringLiteral("<p>note %1</p>").arg(i)));
  for (TImExportFileType type : {impText, impQuivetV1}) {
    const QString ext = Extension(type);
    const QString out = qvtest::makeTempDir(QStringLiteral("out")) + QLatin1Char('/');
    for (const QString &taken : {QStringLiteral("ab"), QStringLiteral("ab (1)"),
                                 QStringLiteral("ab (5)"), QStringLiteral("未命名笔记 (99)")})
      WriteFile(out + taken + ext, "earlier");
    ASSERT_TRUE(QFile::link(out + "nowhere", out + "ab (2)" + ext));
    TNoteExportManager manager(&fApp, &fUser);
    QueueNotes(manager, type, out, notes);
    manager.Execute();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
    ASSERT_EQ(manager.DoneTasks().size(), 1u);
    EXPECT_EQ(manager.DoneTasks()[0].SuccessCount, titles.size()) << ext.toStdString();
    EXPECT_EQ(manager.DoneTasks()[0].FailCount, 0) << ext.toStdString();
    const QStringList files = RegularFilesBelow(out);
    EXPECT_EQ(files.size(), titles.size() + 4) << ext.toStdString();
    EXPECT_TRUE(files.contains("未命名笔记 (120)" + ext));
    EXPECT_TRUE(files.contains("ab (32)" + ext));
    for (const QString &file : files)
      EXPECT_LE(file.toUtf8().size(), 255) << file.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out + "nowhere"));
    // Each note's own body, once.
    std::set<QByteArray> bodies;
    for (const QString &file : files)
      bodies.insert(ReadFile(out + file));
    EXPECT_EQ(bodies.size(), titles.size() + 1) << "the earlier files hold one text";
  }
}

// What an export makes and an attachment saved into a folder or over a
// chosen name are the person's files: each takes the mode their other
// programs give a new file, 0666 less the umask.  The store's own files
// made meanwhile stay private.
TEST_F(ExchangeTest, ExportedAndSavedFilesTakeThePersonsMode) {
  for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(002)}) {
    const mode_t earlier = ::umask(mask);
    PRT_Note note = MakeNote(QStringLiteral("note"), QStringLiteral("<p>x</p>"));
    AddAttach(note, QStringLiteral("a.bin"), "data");
    const QString out = qvtest::makeTempDir(QStringLiteral("out"));
    TNoteExportManager manager(&fApp, &fUser);
    ASSERT_TRUE(ExportAsEachType(manager, out, {note}));
    WriteFile(out + "/chosen.bin", "earlier");
    ASSERT_TRUE(QFile::setPermissions(out + "/chosen.bin", QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_TRUE(SaveFirstAttachment(*Attachs(), note, out, out + "/chosen.bin"));
    ::umask(earlier);
    const QStringList made = Names(out, false);
    EXPECT_EQ(made.size(), 5) << made.join(", ").toStdString();
    for (const QString &name : made) {
      struct stat st {};
      ASSERT_EQ(::stat(QFile::encodeName(out + "/" + name).constData(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name.toStdString() << " umask " << mask;
    }
    struct stat body {};
    ASSERT_EQ(::stat(QFile::encodeName(Notes().GetNoteLocalUrl(note)).constData(), &body), 0);
    EXPECT_EQ(body.st_mode & 0777, 0600u) << "the store's own body file";
  }
}

// A folder under the name a task's folder takes that belongs to another
// user is never written into: the task makes one of its own beside it.
TEST_F(ExchangeTest, AnotherUsersFolderUnderTheTaskFoldersNameIsNeverTaken) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root can give a folder to another user";
  PRT_Note note = MakeNote(QStringLiteral("n"), QStringLiteral("<p>x</p>"));
  const QString parent = qvtest::makeTempDir(QStringLiteral("chosen")) + QLatin1Char('/');
  ASSERT_TRUE(QDir(parent).mkdir(QStringLiteral("work")));
  ASSERT_EQ(::chown(QFile::encodeName(parent + "work").constData(), 65534, 65534), 0);
  TNoteExportManager manager(&fApp, &fUser);
  PExportTask task = manager.NewExportTask();
  task->ExportFileType = impText;
  task->OutputPath = parent;
  manager.AddExportTaskNode(task, note, 0, QStringLiteral("n.txt"), QStringLiteral("work"));
  manager.Execute();
  ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
  EXPECT_EQ(QDir(parent + "work").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
  EXPECT_TRUE(IsRegularFile(parent + "work (1)/n.txt"));
}

// Throughout exports of a large note, every name the person can see in the
// folder holds a whole file: the text is converted before the file takes a
// name, and a file being written has none, or a hidden temporary one of
// ours that is gone when the export ends.
TEST_F(ExchangeTest, NoNameThePersonSeesEverHoldsAPartialExport) {
  const QString body = QStringLiteral("<div>word <b>bold</b> text</div>").repeated(40000);
  PRT_Note note = MakeNote(QStringLiteral("big"), body);
  const QString out = qvtest::makeTempDir(QStringLiteral("out"));
  std::map<QString, std::set<qint64>> seen;
  std::set<QString> hidden;
  {
    const qvtest::TBackgroundLoop watcher([&] {
      for (const QString &name : Names(out, false))
        seen[name].insert(QFileInfo(out + "/" + name).size());
      for (const QString &name : Names(out, true))
        hidden.insert(name);
    });
    TNoteExportManager manager(&fApp, &fUser);
    ASSERT_TRUE(ExportAsEachType(manager, out, {note}, 3));
  }
  EXPECT_EQ(seen.size(), 9u);
  for (const auto &[name, sizes] : seen)
    EXPECT_EQ(sizes, std::set<qint64>{QFileInfo(out + "/" + name).size()})
        << name.toStdString() << " was seen partly written";
  for (const QString &name : hidden)
    EXPECT_TRUE(name.startsWith(".quivet.") && name.endsWith(".part")) << name.toStdString();
  EXPECT_EQ(Names(out, true), QStringList());
}

// Where unnamed files and hard links are refused, the temporary name a file
// is written under is made afresh, never opened through what stood there:
// a link put under it as it is made (to a file of someone else's) leads
// nowhere, and every export and save is written whole.
TEST_F(ExchangeTest, ALinkUnderTheTemporaryNameIsNeverWrittenThrough) {
  if (!LinksRefused())
    GTEST_SKIP() << "files have no temporary names where unnamed files can be made";
  const QString elsewhere = qvtest::makeTempDir(QStringLiteral("elsewhere"));
  WriteFile(elsewhere + "/victim", "someone else's");
  PRT_Note note = MakeNote(QStringLiteral("note"), QStringLiteral("<p>the note</p>"));
  AddAttach(note, QStringLiteral("a.bin"), "data");
  const QString out = qvtest::makeTempDir(QStringLiteral("out"));
  TNoteExportManager manager(&fApp, &fUser);
  {
    const TScopedEnv plant("QVTEST_PLANT_LINK", QFile::encodeName(elsewhere + "/victim"));
    ASSERT_TRUE(ExportAsEachType(manager, out, {note}, 3));
    EXPECT_TRUE(SaveFirstAttachment(*Attachs(), note, out, out + "/chosen.bin"));
  }
  EXPECT_EQ(ReadFile(elsewhere + "/victim"), "someone else's");
  int written = 0;
  for (const auto &result : manager.DoneTasks())
    written += result.SuccessCount;
  EXPECT_EQ(written, 9);
  EXPECT_EQ(Names(out, false).size(), 11);
  EXPECT_TRUE(ReadFile(out + "/note.txt").contains("the note"));
  EXPECT_EQ(ReadFile(out + "/chosen.bin"), "data");
  EXPECT_EQ(Names(out, true), QStringList());
}

// Where a file system offers neither hard links nor a rename that refuses a
// taken name, an export writes nothing and says why; a save over a name the
// person chose, which replaces it by a rename, is still made.
TEST_F(ImportTest, AnExportTellsWhenTheDiskCannotNameAFileSafely) {
  if (!LinksRefused())
    GTEST_SKIP() << "hard links name every file here";
  PRT_Note note = MakeNote(QStringLiteral("note"), QStringLiteral("<p>x</p>"));
  const QString out = qvtest::makeTempDir(QStringLiteral("out"));
  const TScopedEnv refuse("QVTEST_REFUSE_NOREPLACE", "1");
  TNoteExportManager manager(&fRecordingApp, &fUser);
  QueueNotes(manager, impText, out, {note});
  manager.Execute();
  ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
  ASSERT_EQ(manager.DoneTasks().size(), 1u);
  EXPECT_EQ(manager.DoneTasks()[0].FailCount, 1);
  EXPECT_EQ(fUI.Balloons,
            QStringList{QStringLiteral("提示|笔记《note》未能导出：") + WriteFolderCannotNameText});
  EXPECT_EQ(Names(out, false), QStringList());
  EXPECT_EQ(Names(out, true), QStringList());
  WriteFile(out + "/chosen.txt", "earlier");
  EXPECT_TRUE(TWriteFolder(out).WriteOver(QStringLiteral("chosen.txt"), "new"));
  EXPECT_EQ(ReadFile(out + "/chosen.txt"), "new");
}

// On a real FAT file system (a loop-mounted image, where the machine lets
// the test mount one): exports of notes of one title, attachments saved
// into the folder and over a chosen name are all written whole, each under
// a name of its own, and nothing of ours is left there.
TEST_F(ExchangeTest, ExportsAndSavesOnARealFatStick) {
  const QString mkfs = QStandardPaths::findExecutable(
      QStringLiteral("mkfs.vfat"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
  if (mkfs.isEmpty())
    GTEST_SKIP() << "mkfs.vfat (dosfstools) is not installed";
  const QString work = qvtest::makeTempDir(QStringLiteral("fat"));
  const QString image = work + "/stick.img";
  const QString stick = work + "/stick";
  ASSERT_TRUE(QDir(work).mkdir(QStringLiteral("stick")));
  {
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(32 << 20));
  }
  ASSERT_TRUE(RunQuietly(mkfs, {QStringLiteral("-n"), QStringLiteral("STICK"), image}));
  if (!RunQuietly(
          QStringLiteral("mount"),
          {QStringLiteral("-o"), QStringLiteral("loop,uid=%1").arg(::geteuid()), image, stick}))
    GTEST_SKIP() << "this machine does not let the test mount a FAT image";
  struct TUnmount {
    QString Folder;
    ~TUnmount() { RunQuietly(QStringLiteral("umount"), {Folder}); }
  } unmount{stick};
  std::vector<PRT_Note> notes;
  for (int i = 0; i < 3; ++i)
    notes.push_back(MakeNote(QStringLiteral("same"), QStringLiteral("<p>note %1</p>").arg(i)));
  AddAttach(notes[0], QStringLiteral("a.bin"), "data");
  TNoteExportManager manager(&fApp, &fUser);
  ASSERT_TRUE(ExportAsEachType(manager, stick, notes));
  for (const auto &result : manager.DoneTasks())
    EXPECT_EQ(result.SuccessCount, 3) << fUser.Log().join('\n').toStdString();
  WriteFile(stick + "/chosen.bin", "earlier");
  EXPECT_TRUE(SaveFirstAttachment(*Attachs(), notes[0], stick, stick + "/chosen.bin", 2));
  QStringList names = Names(stick, false);
  names.sort();
  EXPECT_EQ(names,
            (QStringList{"a (2).bin", "a.bin", "chosen.bin", "same (1).html", "same (1).quivet",
                         "same (1).txt", "same (2).html", "same (2).quivet", "same (2).txt",
                         "same.html", "same.quivet", "same.txt"}));
  EXPECT_TRUE(ReadFile(stick + "/same (2).txt").contains("note 2"));
  EXPECT_EQ(ReadFile(stick + "/chosen.bin"), "data");
  EXPECT_EQ(Names(stick, true), QStringList());
}
