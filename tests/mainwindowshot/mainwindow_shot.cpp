// The main window of an account of a few hundred notes, drawn on a real
// display (a virtual X server under ctest) in two themes: the pictures are
// kept as test artefacts for a person to look at, and the toolbar is checked
// to follow the theme.
#include "mainwindow_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>

namespace {

const char *const kCategories[] = {"工作", "生活", "读书", "旅行", "项目"};
const char *const kTitles[] = {"周会纪要", "待办清单", "读书笔记", "旅行计划", "采购清单",
                               "项目进度", "灵感记录", "学习计划", "家庭账本", "会议准备"};

class MainWindowShot : public MainWindowTest {
protected:
  // A few hundred notes over five categories, and a few bookmarks.
  void FillAccount() {
    std::vector<PRT_Category> categories;
    for (const char *name : kCategories)
      categories.push_back(MakeCategory(QString::fromUtf8(name)));
    std::vector<PRT_Note> notes;
    for (int i = 0; i < 320; ++i) {
      PRT_Note note =
          MakeNote(categories[size_t(i) % categories.size()],
                   QStringLiteral("%1 %2").arg(QString::fromUtf8(kTitles[i % 10])).arg(i + 1));
      note->RemoteInfo.UpdatedTime = 46000 + i * 0.37;
      Notes().SaveChange(nullptr, note, true);
      notes.push_back(note);
    }
    TQVBaseBookMarks &marks = *fUser.Bookmarks();
    PQVBookMark last = marks.AddNoteBookMark(nullptr, notes[319]);
    last = marks.AddCategoryBookMark(last, categories[0]);
    last = marks.AddNoteBookMark(last, notes[12]);
    marks.AddCategoryBookMark(last, categories[2]);
  }

  QImage Shoot(const QString &ATheme) {
    fThemes->SetTheme(ATheme);
    fWindow->update();
    for (int i = 0; i < 20; ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QImage shot = fWindow->grab().toImage();
    EXPECT_TRUE(QDir().mkpath(QStringLiteral(QVTEST_ARTEFACTS "/mainwindow")));
    EXPECT_TRUE(shot.save(QStringLiteral(QVTEST_ARTEFACTS "/mainwindow/main-") + ATheme +
                          QStringLiteral(".png")));
    return shot;
  }
};

TEST_F(MainWindowShot, AnAccountOfAFewHundredNotesInTwoThemes) {
  FillAccount();
  TfrmMain *window = OpenWindow(false);
  window->resize(1180, 740);
  window->ShowForm(nullptr);
  ASSERT_TRUE(qvtest::waitUntil([&] { return window->isVisible(); }));
  window->UIMain()->NoteList()->UpdateUINoteList();
  ASSERT_EQ(
      static_cast<TMainForm_TopBarBookMark *>(window->UIMainData().BookmarkCtrl)->Buttons().size(),
      4u);

  QWidget *toolbar = window->Control(QStringLiteral("rtTopMenu"));
  ASSERT_TRUE(toolbar);
  const QPoint probe = toolbar->mapTo(window, QPoint(toolbar->width() / 2 + 80, 4));
  const QImage blue = Shoot(QStringLiteral("Blue"));
  const QImage gray = Shoot(QStringLiteral("Gray"));
  const qreal ratio = blue.devicePixelRatio();
  const QColor inBlue = blue.pixelColor(probe * ratio);
  const QColor inGray = gray.pixelColor(probe * ratio);
  EXPECT_GT(inBlue.blue(), inBlue.red() + 20) << "a blue toolbar";
  EXPECT_LT(std::abs(inGray.blue() - inGray.red()), 24) << "a grey toolbar";
}

} // namespace
