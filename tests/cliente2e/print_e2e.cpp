// Printing a note in the assembled client on a virtual X server of the
// test's own, from either window a person prints from: the main window's
// File menu (打印笔记) and a note window's own 打印 button.  The print
// control is the real browser engine (the system web browser control); the
// editor's own engine is the fake, which printing never touches.  The note,
// picked in the note list, holds a picture of one colour; each click shows
// the preview on the screen with the picture on the note's page, read from
// the screen itself (the virtual server's framebuffer,
// tests/common/screenfile.h); turned to landscape, the note is laid out
// again on the wide page.  Closing the preview and then the note
// window, or quitting while a note window's preview is open, leaves the
// client running or ending cleanly: the process ends by itself with nothing
// said about a page left behind (the suite's ctest fails on the engine's
// warning).
//
// A loop that runs inside a call of the client and never ends holds the
// row's own waits as well, so a thread of the test bounds each step and
// ends the program with a failure that names the step.
#include "clientfixture.h"
#include "screenfile.h"

#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "ui/editorpane/noteeditorform.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QToolBar>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

const QString kTitle = QStringLiteral("印一张图");
constexpr QRgb kPictureColour = qRgb(20, 170, 60);

// An ENEX file of one note whose body shows one picture of kPictureColour.
QString WritePictureNote(const QString &AFolder) {
  QImage picture(160, 120, QImage::Format_RGB32);
  picture.fill(kPictureColour);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  const QByteArray hash = QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex();
  const QString path = AFolder + QStringLiteral("/picture.enex");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return {};
  file.write(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export><note><title>" + kTitle.toUtf8() +
      "</title><content><![CDATA[<en-note><div>a picture:</div><en-media "
      "type=\"image/png\" hash=\"" +
      hash + "\"/></en-note>]]></content><resource><data encoding=\"base64\">" + png.toBase64() +
      "</data><mime>image/png</mime><resource-attributes><file-name>green.png"
      "</file-name></resource-attributes></resource></note></en-export>\n");
  return path;
}

// How long the picture may take to show once the preview shows a page.
constexpr qint64 kPictureWait = 30000;

// What the screen shows inside AWidget: how many pixels have the picture's
// colour, and how wide the picture and the page (its white) stand.
struct TShownPage {
  int PicturePixels = 0;
  int PictureLeft = INT_MAX;
  int PictureRight = -1;
  int PageLeft = INT_MAX;
  int PageRight = -1;

  // At least a picture a hundredth of its size would show.  The page is
  // scaled to fit the preview, so its edges blend; its middle keeps the
  // colour.
  bool ShowsPicture() const { return PicturePixels >= 16 * 12; }
  // The picture's width over the page's; 0 when either is not shown.
  double PictureShare() const {
    return PictureRight < 0 || PageRight < 0
               ? 0
               : double(PictureRight - PictureLeft + 1) / (PageRight - PageLeft + 1);
  }
};

TShownPage ShownPage(QWidget *AWidget) {
  const QImage screen = qvtest::ScreenFromFile();
  const QRect area =
      QRect(AWidget->mapToGlobal(QPoint(0, 0)), AWidget->size()).intersected(screen.rect());
  TShownPage shown;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = screen.pixel(x, y);
      if (qAbs(qRed(pixel) - qRed(kPictureColour)) <= 8 &&
          qAbs(qGreen(pixel) - qGreen(kPictureColour)) <= 8 &&
          qAbs(qBlue(pixel) - qBlue(kPictureColour)) <= 8) {
        ++shown.PicturePixels;
        shown.PictureLeft = std::min(shown.PictureLeft, x);
        shown.PictureRight = std::max(shown.PictureRight, x);
      } else if (qRed(pixel) >= 250 && qGreen(pixel) >= 250 && qBlue(pixel) >= 250) {
        shown.PageLeft = std::min(shown.PageLeft, x);
        shown.PageRight = std::max(shown.PageRight, x);
      }
    }
  return shown;
}

// Keeps what the screen shows of AWindow in $QVTEST_SHOTS when it is set.
void KeepScreen(QWidget *AWindow, const QString &AName) {
  const QString folder = qEnvironmentVariable("QVTEST_SHOTS");
  if (!folder.isEmpty())
    qvtest::ScreenFromFile()
        .copy(AWindow->frameGeometry())
        .save(folder + u'/' + AName + QStringLiteral(".png"));
}

QPrintPreviewDialog *ShownPreview() {
  for (QWidget *window : QApplication::topLevelWidgets())
    if (auto *preview = qobject_cast<QPrintPreviewDialog *>(window);
        preview && preview->isVisible())
      return preview;
  return nullptr;
}

// A preview made and not shown yet: one being prepared.
QPrintPreviewDialog *PreparedPreview() {
  for (QWidget *window : QApplication::topLevelWidgets())
    if (auto *preview = qobject_cast<QPrintPreviewDialog *>(window);
        preview && !preview->isVisible())
      return preview;
  return nullptr;
}

// The windows shown now, by class and title: what stood in the preview's
// place when it did not come.
std::string ShownWindows() {
  std::string names;
  for (QWidget *window : QApplication::topLevelWidgets())
    if (window->isVisible())
      names += std::string(window->metaObject()->className()) + " \"" +
               window->windowTitle().toStdString() + "\"; ";
  return names.empty() ? std::string("none") : names;
}

// Ends the program with a failure when one step of the row takes longer
// than ABound: every wait of a step is shorter, so a step past it is held
// by a loop that does not end.
class TStepWatch {
public:
  explicit TStepWatch(std::chrono::seconds ABound) : fBound(ABound), fThread([this] { Watch(); }) {}
  ~TStepWatch() {
    {
      const std::lock_guard<std::mutex> lock(fLock);
      fEnded = true;
    }
    fChanged.notify_all();
    fThread.join();
  }
  void Step(const std::string &AStep) {
    {
      const std::lock_guard<std::mutex> lock(fLock);
      fStep = AStep;
      ++fSteps;
    }
    fChanged.notify_all();
  }

private:
  void Watch() {
    std::unique_lock<std::mutex> lock(fLock);
    while (!fEnded) {
      const int steps = fSteps;
      if (fChanged.wait_for(lock, fBound, [&] { return fEnded || fSteps != steps; }))
        continue;
      std::printf("%s:%d: Failure\nthe step \"%s\" did not end within %lld s: a loop inside the "
                  "client holds the row; the program ends here\n",
                  __FILE__, __LINE__, fStep.c_str(), static_cast<long long>(fBound.count()));
      std::fflush(stdout);
      std::_Exit(1);
    }
  }

  const std::chrono::seconds fBound;
  std::mutex fLock;
  std::condition_variable fChanged;
  std::string fStep = "start";
  int fSteps = 0;
  bool fEnded = false;
  std::thread fThread;
};

class PrintEndToEnd : public ClientEndToEnd {
protected:
  void Step(const std::string &AStep) { fWatch.Step(AStep); }

  // ANote's body file and its attachment's row are stored.  The body is
  // read from its file: the main window may already show the note, and the
  // editor pane keeps a shown body loaded.
  bool WhollyStored(PRT_Note ANote) const {
    if (!ANote)
      return false;
    const TNoteBodyRead body =
        ReadNoteBody(User()->LocalStore()->DataPath(), ANote->BaseObj.ObjMemID);
    TAttachNodeList attachs;
    User()->LocalStore()->Attachs()->LoadNoteValidAttachs(ANote, &attachs);
    const bool attach = attachs.NodeCount > 0;
    ClearAttachNodeList(attachs, true);
    return body.Exists && body.Ok && !body.Text.isEmpty() && attach;
  }

  // Signed in, the picture note imported through the File menu and shown
  // in the main window.
  void ShowImportedPictureNote() {
    Step("sign in and import the note");
    SignInAsTheNotepadDoes();
    UI()->AppController->TrayIconClick();
    ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
    const QString file = WritePictureNote(qvtest::makeTempDir(QStringLiteral("files")));
    ASSERT_FALSE(file.isEmpty());
    PickInNextFileDialog(file, QStringLiteral("import-dialog"));
    ASSERT_NO_FATAL_FAILURE(ClickMainMenu(
        {QStringLiteral("文件"), QStringLiteral("导入"), QStringLiteral("导入EverNote文件")}));
    // The import lists a note while its files and rows are still being
    // made durable; the row prints a note that is wholly stored.
    ASSERT_TRUE(qvtest::waitUntil([this] { return WhollyStored(NoteTitled(kTitle)); }, kWait));
    ASSERT_NO_FATAL_FAILURE(ClickListedNote(kTitle));
  }

  // What a row does with the preview once it shows the picture.
  enum class TPreviewEnd { Close, LeaveOpen };
  // What a row does while the preview is being prepared (made, not yet
  // shown): nothing, or a second click on the same 打印, as a person who
  // sees nothing yet clicks again.
  enum class TWhilePrepared { Wait, ClickAgain };

  // A click (AClick) shows the preview with the note's picture on its page,
  // and no other preview stays; the preview is then closed, as a person
  // closes it, or left open.  Closing runs from the row's own timer, so it
  // also reaches a preview that runs a loop of its own.
  void PreviewShowsThePicture(const std::function<void()> &AClick, const QString &AName,
                              TWhilePrepared AWhilePrepared, TPreviewEnd AEnd) {
    Step("print: " + AName.toStdString());
    bool clickedAgain = false;
    bool seen = false;
    bool picture = false;
    bool closed = false;
    QElapsedTimer shown;
    AClick();
    if (HasFatalFailure())
      return;
    const TRunEnd end = ServeUntil([&] {
      if (closed)
        return !ShownPreview();
      if (AWhilePrepared == TWhilePrepared::ClickAgain && !clickedAgain && PreparedPreview()) {
        clickedAgain = true;
        AClick();
        return false;
      }
      QPrintPreviewDialog *preview = ShownPreview();
      auto *pages = preview ? preview->findChild<QPrintPreviewWidget *>() : nullptr;
      if (!pages || pages->pageCount() == 0 || !IsExposed(preview))
        return false;
      if (!seen)
        shown.start();
      seen = true;
      picture = ShownPage(pages).ShowsPicture();
      if (!picture && !shown.hasExpired(kPictureWait))
        return false;
      KeepScreen(preview, AName);
      if (AEnd == TPreviewEnd::LeaveOpen)
        return true;
      preview->reject();
      closed = true;
      return false;
    });
    ASSERT_TRUE(seen) << "no preview showed the note's page (" << end
                      << "); shown: " << ShownWindows();
    EXPECT_TRUE(picture) << "the screen shows the note's picture on the previewed page";
    ASSERT_EQ(end, TRunEnd::Done) << "a preview still stands; shown: " << ShownWindows();
    if (AWhilePrepared == TWhilePrepared::ClickAgain) {
      EXPECT_TRUE(clickedAgain) << "the second click came while the preview was prepared";
    }
  }
  void PrintFromMainWindow(const QString &AName, TPreviewEnd AEnd = TPreviewEnd::Close) {
    PreviewShowsThePicture(
        [this] {
          ASSERT_NO_FATAL_FAILURE(
              ClickMainMenu({QStringLiteral("文件"), QStringLiteral("打印笔记")}));
        },
        AName, TWhilePrepared::Wait, AEnd);
  }
  // A click on the open preview's 横向 (landscape): the note is laid out
  // again on the wider page, so its picture keeps its size on paper and
  // its share of the page's width falls by the page's height over its
  // width; the upright page scaled down onto the wide one would give that
  // fall squared.  The preview is then closed.
  void TurnPreviewToLandscape() {
    Step("turn the preview to landscape");
    QPrintPreviewDialog *preview = ShownPreview();
    ASSERT_NE(preview, nullptr);
    auto *pages = preview->findChild<QPrintPreviewWidget *>();
    const double upright = ShownPage(pages).PictureShare();
    ASSERT_GT(upright, 0.0) << "the upright page shows the picture";
    const QString caption = QCoreApplication::translate("QPrintPreviewDialog", "Landscape");
    QWidget *button = nullptr;
    for (QAction *action : preview->findChildren<QAction *>())
      if (auto *bar = preview->findChild<QToolBar *>(); bar && action->text() == caption)
        button = bar->widgetForAction(action);
    ASSERT_NE(button, nullptr) << "the preview has a " << caption.toStdString() << " button";
    PostClick(button);
    double fall = 0;
    const TRunEnd end = ServeUntil([&] {
      if (pages->orientation() != QPageLayout::Landscape)
        return false;
      fall = ShownPage(pages).PictureShare() / upright;
      return fall > 0.65 && fall < 0.85;
    });
    KeepScreen(preview, QStringLiteral("landscape"));
    EXPECT_EQ(end, TRunEnd::Done) << "the picture's share of the wide page is " << fall
                                  << " of its share of the upright page";
    preview->reject();
    EXPECT_EQ(ServeUntil([] { return !ShownPreview(); }), TRunEnd::Done);
  }
  void PrintFromNoteWindow(const QString &AName, TWhilePrepared AWhilePrepared, TPreviewEnd AEnd) {
    PreviewShowsThePicture(
        [this] {
          QWidget *print = NoteWindow()->findChild<QWidget *>(QStringLiteral("btnPrintNote"));
          ASSERT_NE(print, nullptr) << "the note window has a 打印 button";
          PostClick(print);
        },
        AName, AWhilePrepared, AEnd);
  }

  TfrmNoteEditor *NoteWindow() const {
    return dynamic_cast<TfrmNoteEditor *>(UI()->GetSingleNoteEditor(0));
  }
  // ANote in a window of its own, as a double-click on its row opens it.
  void OpenNoteWindow(PRT_Note ANote) {
    Step("open the note window");
    Post(qvplatform::QuivetAppOpenNoteForm, 0, ANote->BaseObj.ObjMemID);
    ASSERT_TRUE(qvtest::waitUntil(
        [this, ANote] {
          return IsExposed(NoteWindow()) && NoteWindow()->Editor() &&
                 NoteWindow()->Editor()->Note() == ANote;
        },
        kWait))
        << "the note window shows the note";
  }
  // A click on the note window's close button.
  void CloseNoteWindow() {
    Step("close the note window");
    PostClick(NoteWindow()->findChild<QWidget *>(QStringLiteral("btnFormClose")));
    ASSERT_TRUE(qvtest::waitUntil([this] { return UI()->GetSingleNoteEditorCount() == 0; }, kWait))
        << "the note window closed";
  }
  void QuitCleanly() {
    Step("quit");
    Tray(QStringLiteral("退出"));
    EXPECT_EQ(ServeUntil([] { return false; }), TRunEnd::ClientEnded);
  }

  // Longer than any one wait of a step (kWait), shorter than the suite's
  // limit.
  TStepWatch fWatch{kWait + std::chrono::seconds(30)};
};

TEST_F(PrintEndToEnd, EachPrintFromTheMainWindowShowsThePictureInEitherOrientationAndQuitIsClean) {
  ASSERT_NO_FATAL_FAILURE(ShowImportedPictureNote());
  ASSERT_NO_FATAL_FAILURE(PrintFromMainWindow(QStringLiteral("main-1")));
  ASSERT_NO_FATAL_FAILURE(PrintFromMainWindow(QStringLiteral("main-2"), TPreviewEnd::LeaveOpen));
  ASSERT_NO_FATAL_FAILURE(TurnPreviewToLandscape());
  QuitCleanly();
}

// The note window's preview, closed, and then the note window closed: the
// client goes on (the main window prints again); a preview still open when
// its note window goes (here at quitting) goes with it.  The second preview
// is asked for while the main window is the active one, and stands over the
// note window all the same.  One client per
// process: a suite of its own.
class NoteWindowPrintEndToEnd : public PrintEndToEnd {};

TEST_F(NoteWindowPrintEndToEnd, ANoteWindowPreviewsItsNoteAndTheClientOutlivesItsWindow) {
  ASSERT_NO_FATAL_FAILURE(ShowImportedPictureNote());
  PRT_Note note = NoteTitled(kTitle);
  ASSERT_NO_FATAL_FAILURE(OpenNoteWindow(note));
  ASSERT_NO_FATAL_FAILURE(PrintFromNoteWindow(QStringLiteral("window-1"),
                                              TWhilePrepared::ClickAgain, TPreviewEnd::Close));
  ASSERT_NO_FATAL_FAILURE(CloseNoteWindow());
  ASSERT_NO_FATAL_FAILURE(PrintFromMainWindow(QStringLiteral("main-after-window")));

  // The main window active when the note window's 打印 is clicked: the
  // preview still stands over the note window it prints from.
  ASSERT_NO_FATAL_FAILURE(OpenNoteWindow(note));
  auto *main = dynamic_cast<QWidget *>(UI()->MainForm());
  ASSERT_NE(main, nullptr);
  main->activateWindow();
  ASSERT_TRUE(qvtest::waitUntil([main] { return main->isActiveWindow(); }, kWait));
  ASSERT_NO_FATAL_FAILURE(PrintFromNoteWindow(QStringLiteral("window-2"), TWhilePrepared::Wait,
                                              TPreviewEnd::LeaveOpen));
  QPrintPreviewDialog *preview = ShownPreview();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->windowHandle()->transientParent(), NoteWindow()->windowHandle())
      << "the window system keeps the preview over the note window";
  QuitCleanly();
}

} // namespace
