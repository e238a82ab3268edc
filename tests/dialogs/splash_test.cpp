// The start-up splash: which picture it chooses, what it shows, and its
// auto-close on the application's timer (driven by hand here).
#include "dialogs_fixture.h"

#include "base/settings/quivet_folders.h"
#include "testenv.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/dialogs/tappsplashjuictrl.h"
#include "ui/formbase/tfrmqvbase.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTest>

namespace {

using Splash = DialogsTest;

// The list tests hand this fixed time to ChooseSplashFile, so their date limits can be tested to
// the exact millisecond. The window tests cannot do that, because Initialize() takes no time, and
// they build their dates around LocalNowMs() instead.
constexpr qint64 kNow = 1'700'000'000'000;

// Makes the missing parent folders first, since QImage::save does not. The assertion returns only
// from this helper: a failed save is reported, but the calling test runs on.
void WritePicture(const QString &APath, const QSize &ASize, QColor AColor) {
  QDir().mkpath(QFileInfo(APath).absolutePath());
  QImage picture(ASize, QImage::Format_RGB32);
  picture.fill(AColor);
  ASSERT_TRUE(picture.save(APath, "PNG")) << APath.toStdString();
}

// Writes splash.ini with one [Splash<i>] section per entry.
struct TEntry {
  // Both limits are exclusive and in milliseconds: an entry counts only while Start < now <
  // Expire.
  qint64 Start;
  qint64 Expire;
  QString File;
};
// Replaces any earlier list. Sections are numbered from 0, so two entries give Count=2 with
// [Splash0] and [Splash1]. The folder must already exist, which a WritePicture below it takes care
// of.
void WriteList(const QString &AFolder, const std::vector<TEntry> &AEntries) {
  QFile ini(AFolder + QStringLiteral("/splash.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QString text = QStringLiteral("[Splash]\nCount=%1\n").arg(AEntries.size());
  for (size_t i = 0; i < AEntries.size(); ++i)
    text += QStringLiteral("[Splash%1]\nstartDate=%2\nexpireDate=%3\nfile=%4\n")
                .arg(i)
                .arg(AEntries[i].Start)
                .arg(AEntries[i].Expire)
                .arg(AEntries[i].File);
  ini.write(text.toUtf8());
}

// ChooseSplashFile is static and gets its folders and time as arguments, so these tests need
// neither the application nor a form.
class SplashChoice : public ::testing::Test {
protected:
  void SetUp() override {
    fAppData = qvtest::makeTempDir(QStringLiteral("appdata"));
    fThemes = qvtest::makeTempDir(QStringLiteral("themes"));
    fTheme = fThemes + QStringLiteral("/default/splash/splash.png");
    WritePicture(fTheme, {4, 4}, Qt::red);
    fA = fAppData + QStringLiteral("/splash/a.png");
    fB = fAppData + QStringLiteral("/splash/b.png");
    WritePicture(fA, {4, 4}, Qt::green);
    WritePicture(fB, {4, 4}, Qt::blue);
  }
  QString Choose() { return TAppSplashJuiCtrl::ChooseSplashFile(fAppData, fThemes, kNow); }

  QString fAppData, fThemes, fTheme, fA, fB;
};

TEST_F(SplashChoice, TheFirstValidEntryWithAPictureWinsElseTheTheme) {
  // Lies in the right folder but is never written, so the entry can fail only for want of the
  // file.
  const QString missing = fAppData + QStringLiteral("/splash/none.png");
  // Each case differs from a valid entry in one respect. In the last one the Windows path does not
  // exist here; its bare name, b.png, is looked up in the splash folder and gives fB.
  struct {
    const char *Name;
    std::vector<TEntry> Entries;
    QString Expected;
  } const cases[] = {
      {"no list", {}, fTheme},
      {"both valid: lower index", {{kNow - 1, kNow + 1, fA}, {kNow - 1, kNow + 1, fB}}, fA},
      {"first picture missing", {{kNow - 1, kNow + 1, missing}, {0, kNow + 9, fB}}, fB},
      {"start equals now", {{kNow, kNow + 1, fA}}, fTheme},
      {"expiry equals now", {{kNow - 1, kNow, fA}}, fTheme},
      {"dates missing", {{0, 0, fA}}, fTheme},
      {"name from another machine",
       {{kNow - 1, kNow + 1, QStringLiteral("C:\\Users\\x\\AppData\\splash\\b.png")}},
       fB},
  };
  for (const auto &c : cases) {
    // No entries means no splash.ini at all, not a list with Count=0. The cases share one folder,
    // so a list left by the case before has to go.
    if (c.Entries.empty())
      QFile::remove(fAppData + QStringLiteral("/splash.ini"));
    else
      WriteList(fAppData, c.Entries);
    // A missing file has an empty canonical path, which would equal that of an empty choice. The
    // comparison therefore relies on each Expected picture being on disk.
    EXPECT_EQ(QFileInfo(Choose()).canonicalFilePath(), QFileInfo(c.Expected).canonicalFilePath())
        << c.Name;
  }
  // With the theme picture gone and the only entry starting exactly now, both sources fail and the
  // result is an empty path.
  QFile::remove(fTheme);
  WriteList(fAppData, {{kNow, kNow + 1, fA}});
  EXPECT_TRUE(Choose().isEmpty()) << "no picture at all";
}

// The list is downloaded: a path elsewhere on the machine is never read,
// not even through a link inside the splash folder.
TEST_F(SplashChoice, APictureOutsideTheAppDataFolderIsNeverChosen) {
  // The picture really exists, so only its place can be the reason for refusing it.
  const QString outside =
      qvtest::makeTempDir(QStringLiteral("elsewhere")) + QStringLiteral("/x.png");
  WritePicture(outside, {4, 4}, Qt::black);
  WriteList(fAppData, {{kNow - 1, kNow + 1, outside},
                       {kNow - 1, kNow + 1, fAppData + QStringLiteral("/splash/../../x.png")}});
  EXPECT_EQ(Choose(), fTheme);
  // The link's own name lies inside the splash folder; only resolving it shows that the picture is
  // elsewhere.
  ASSERT_TRUE(QFile::link(outside, fAppData + QStringLiteral("/splash/link.png")));
  WriteList(fAppData, {{kNow - 1, kNow + 1, QStringLiteral("link.png")}});
  EXPECT_EQ(Choose(), fTheme);
}

class SplashWindow : public DialogsTest {
protected:
  // Returns null when the form could not be made, so callers check before use. The failure is an
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  TAppSplashJuiCtrl *Make() {
    QString error;
    TfrmBaseVG *form =
        TAppSplashJuiCtrl::MakeForm(&fApp, JuiFile(QStringLiteral("AppSplash")), &error);
    EXPECT_NE(form, nullptr) << error.toStdString();
    fForm = form;
    return form ? dynamic_cast<TAppSplashJuiCtrl *>(form->FormCtrl()) : nullptr;
  }
  void TearDown() override {
    // A splash that closed itself has already cleared the QPointer, and deleting null does
    // nothing.
    delete fForm.data();
    DialogsTest::TearDown();
  }
  QString AppData() const { return fApp.Path()->V90AppDataRootPath() + QStringLiteral("AppData"); }
  QPointer<TfrmBaseVG> fForm;
};

TEST_F(SplashWindow, ShowsThePictureAtItsSizeWithTheVersionAlongTheBottom) {
  WritePicture(AppData() + QStringLiteral("/splash/p.png"), {480, 300}, QColor(0x20, 0x80, 0x40));
  // The entry is valid from a minute ago until an hour ahead, so a slow run does not fall out of
  // it.
  const qint64 now = TAppSplashJuiCtrl::LocalNowMs();
  WriteList(AppData(), {{now - 60000, now + 3600000, QStringLiteral("p.png")}});
  TAppSplashJuiCtrl *ctrl = Make();
  ASSERT_NE(ctrl, nullptr);
  QWidget *version = ctrl->FindVgObject(QStringLiteral("txtVersion"));
  EXPECT_EQ(VgControlText(version), QStringLiteral("QUIVET V9.0.0.1"));
  ASSERT_TRUE(ctrl->Initialize());
  EXPECT_EQ(fForm->size(), QSize(480, 300));
  EXPECT_EQ(version->geometry().width(), 480);
  // QRect::bottom() is the last row inside the rectangle: a form 300 high ends at row 299, and 30
  // of padding puts the label's end at 269.
  EXPECT_EQ(version->geometry().bottom(), 299 - 30); // its bottom padding above the edge
  const QImage shot = fForm->grab().toImage();
  EXPECT_EQ(shot.pixelColor(240, 60), QColor(0x20, 0x80, 0x40));
}

TEST_F(SplashWindow, WithoutAnyPictureItIsNotShown) {
  TAppSplashJuiCtrl *ctrl = Make();
  ASSERT_NE(ctrl, nullptr);
  EXPECT_FALSE(ctrl->Initialize());
  EXPECT_TRUE(QFileInfo(AppData()).isDir()) << "the folder is made when missing";
}

TEST_F(SplashWindow, ClosesItselfAfterItsTimeOnceAndAnEarlyCloseDefusesTheTask) {
  WritePicture(AppData() + QStringLiteral("/splash/p.png"), {40, 30}, Qt::gray);
  const qint64 now = TAppSplashJuiCtrl::LocalNowMs();
  WriteList(AppData(), {{now - 60000, now + 3600000, QStringLiteral("p.png")}});
  TAppSplashJuiCtrl *ctrl = Make();
  ASSERT_TRUE(ctrl->Initialize());
  // Tasks that exist already are counted first, so the checks below see only what the splash adds.
  const int others = fApp.LiveTimerTasks();
  fUI.BaseUIData().SplashForm = fForm;
  ctrl->Execute();
  ctrl->Execute();
  EXPECT_EQ(fApp.LiveTimerTasks(), others + 1) << "one auto-close only";
  EXPECT_TRUE(fForm->isVisible());
  ASSERT_NE(ctrl->AutoHideTimerTask(), nullptr);
  EXPECT_EQ(ctrl->AutoHideTimerTask()->Interval, 2500);
  fApp.RunTimerTasks(); // the test's timer runs a task whatever its interval
  // The form may go only once events are processed, so the wait ends when the QPointer turns null.
  EXPECT_TRUE(QTest::qWaitFor([this] { return fForm.isNull(); }, 30000));
  EXPECT_EQ(fUI.BaseUIData().SplashForm, nullptr);

  ctrl = Make();
  ASSERT_TRUE(ctrl->Initialize());
  ctrl->Execute();
  // This time the form goes before its task has run. The count must fall back at once, as a task
  // left behind would call into a deleted dialog.
  delete fForm.data();
  EXPECT_EQ(fApp.LiveTimerTasks(), others);
  fApp.RunTimerTasks(); // a defused task is never called
}

} // namespace
