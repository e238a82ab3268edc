// Exports through the export manager into folders that another process
// writes at the same time (links put under the names the export takes, the
// export's own new folder renamed away with a link in its place), and
// exports of notes whose titles all come to a few file names.
#include "exchange/quivet_export.h"

#include "backgroundloop.h"
#include "exchange_fixture.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace {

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
