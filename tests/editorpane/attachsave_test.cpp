// Saving every attachment through the pane into a folder that another
// process writes at the same time: links put under the names the save
// takes must never receive an attachment, and every attachment is saved.
#include "pane_fixture.h"

#include "backgroundloop.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

namespace {

class AttachSaveTest : public PaneTest {};

// The regular files of AFolder, links not followed, with their content.
QMap<QString, QByteArray> RegularFiles(const QString &AFolder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
  while (it.hasNext()) {
    QFile file(it.next());
    files.insert(it.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
  }
  return files;
}

// One pass of the other process: a link is put under each name of ANames
// in AFolder and taken away again, leading by turns to someone else's file
// AVictim and to a name in AElsewhere that does not exist.  Only a link made
// here is taken away, so a saved file never is.
void ToggleLinks(const QString &AFolder, const QStringList &ANames, const QString &AElsewhere,
                 const QString &AVictim, bool &AToVictim) {
  for (const QString &name : ANames) {
    AToVictim = !AToVictim;
    const QString target = AToVictim ? AVictim : AElsewhere + QLatin1Char('/') + name;
    if (QFile::link(target, AFolder + QLatin1Char('/') + name))
      QFile::remove(AFolder + QLatin1Char('/') + name);
  }
}

} // namespace

TEST_F(AttachSaveTest, LinksPutUnderTheNamesNeverReceiveAnAttachmentAndAllAreSaved) {
  constexpr int Count = 40;
  PRT_Note note = MakeNote(QStringLiteral("with files"), QStringLiteral("<p>x</p>"));
  auto pane = MakePane(TEditorPaneKind::NoteWindow);
  fEditor->SetNote(note);
  QStringList files;
  QStringList names;
  QMap<QByteArray, int> wanted;
  for (int i = 0; i < Count; ++i) {
    names << QStringLiteral("a%1.txt").arg(i) << QStringLiteral("a%1 (2).txt").arg(i);
    const QByteArray content = "attachment " + QByteArray::number(i);
    files << WriteFile(QStringLiteral("a%1.txt").arg(i), content);
    ++wanted[content];
  }
  ASSERT_EQ(fEditor->AddFilesAsNoteAttach(files, true), Count);

  const QString elsewhere = qvtest::makeTempDir(QStringLiteral("elsewhere"));
  const QString victim = elsewhere + QStringLiteral("/victim");
  ASSERT_TRUE(QFile::copy(WriteFile(QStringLiteral("victim"), "someone else's"), victim));
  // Rounds into fresh folders, so that the links meet many saves.
  for (int round = 0; round < 5; ++round) {
    const QString folder = qvtest::makeTempDir(QStringLiteral("save"));
    pane->UIDoChooseFolder = [folder] { return folder; };
    {
      bool toVictim = false;
      const qvtest::TBackgroundLoop otherProcess(
          [&] { ToggleLinks(folder, names, elsewhere, victim, toVictim); });
      EXPECT_EQ(pane->SaveAllAttachsClick(nullptr), Count);
    }
    QMap<QByteArray, int> saved;
    for (const QByteArray &content : RegularFiles(folder))
      ++saved[content];
    EXPECT_EQ(saved, wanted) << "round " << round;
    EXPECT_EQ(RegularFiles(elsewhere),
              (QMap<QString, QByteArray>{{QStringLiteral("victim"), "someone else's"}}))
        << "round " << round;
  }
}
