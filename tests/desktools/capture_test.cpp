// The screen capture on a virtual display: a window painted in known
// colours is frozen, snapped, drawn on and saved; the geometry rules alone.
#include "app/tqvuimgr.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "desktools_fixture.h"
#include "ui/desktools/tformcapturescr.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

// Left half red, right half blue.
class KnownWindow : public QWidget {
public:
  KnownWindow() {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    setGeometry(200, 150, 200, 100);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(0, 0, 100, 100, Qt::red);
    painter.fillRect(100, 0, 100, 100, Qt::blue);
  }
};

bool Near(QRgb A, QRgb B, int ATolerance = 40) {
  return qAbs(qRed(A) - qRed(B)) <= ATolerance && qAbs(qGreen(A) - qGreen(B)) <= ATolerance &&
         qAbs(qBlue(A) - qBlue(B)) <= ATolerance;
}

bool IsX11() {
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

QString Artefacts() {
  const QString folder = QStringLiteral(QVTEST_ARTEFACTS "/desktools/");
  QDir().mkpath(folder);
  return folder;
}

// A pointer move straight to the widget (the test's moves never wait for
// the X server's pointer).
void Move(QWidget *AWidget, QPoint APos, Qt::MouseButtons AButtons = Qt::NoButton) {
  QMouseEvent move(QEvent::MouseMove, APos, AWidget->mapToGlobal(APos), Qt::NoButton, AButtons,
                   Qt::NoModifier);
  QApplication::sendEvent(AWidget, &move);
}

// A left drag in the widget's coordinates at the press.
void Drag(QWidget *AWidget, QPoint AFrom, QPoint ATo, int ASteps = 4) {
  const QPoint origin = AWidget->pos();
  QTest::mousePress(AWidget, Qt::LeftButton, {}, AFrom);
  for (int i = 1; i <= ASteps; ++i)
    Move(AWidget, AFrom + (ATo - AFrom) * i / ASteps - (AWidget->pos() - origin), Qt::LeftButton);
  QTest::mouseRelease(AWidget, Qt::LeftButton, {}, ATo - (AWidget->pos() - origin));
}

void Click(TFormCaptureScr *ACapture, const char *AButton) {
  QAbstractButton *button = ACapture->ToolButton(QLatin1String(AButton));
  ASSERT_NE(button, nullptr) << AButton;
  button->click();
}

class CaptureTest : public DesktoolsTest {
protected:
  void SetUp() override {
    DesktoolsTest::SetUp();
    fKnown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fKnown));
    QApplication::processEvents();
    QApplication::sync();
  }
  // A capture window shown over the frozen screen, the pointer away from
  // the known window.
  TFormCaptureScr *Open() {
    QCursor::setPos(5, 5);
    auto *capture = new TFormCaptureScr(nullptr, &fApp, fUser.get());
    fCaptures << capture;
    capture->ShowForm(nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(capture));
    return capture;
  }
  void TearDown() override {
    for (const QPointer<TFormCaptureScr> &capture : fCaptures)
      delete capture.data();
    DesktoolsTest::TearDown();
  }

  KnownWindow fKnown;
  QList<QPointer<TFormCaptureScr>> fCaptures;
};

} // namespace

TEST(CaptureGeometry, SelectionToolbarAndSizeBox) {
  const QRect window(0, 0, 1024, 768);
  const QSize bar(289, 30), panel(72, 20);
  // Below the selection, right-aligned.
  TCaptureToolbarPlace place = PlaceCaptureToolbar({100, 100, 300, 200}, window, bar, panel);
  EXPECT_EQ(place.Toolbar, QPoint(100 + 300 - 289 - 1, 305));
  EXPECT_FALSE(place.IsOperPnlOverflow);
  EXPECT_EQ(place.SizeInfo, QPoint(100, 100 - 20 - 5));
  // Touching the bottom: above it.
  place = PlaceCaptureToolbar({100, 600, 300, 168}, window, bar, panel);
  EXPECT_EQ(place.Toolbar.y(), 600 - 30 - 5);
  // The whole screen: inside it, one pixel below its top; the size box too.
  place = PlaceCaptureToolbar(window, window, bar, panel);
  EXPECT_EQ(place.Toolbar, QPoint(1024 - 289 - 1, 1));
  EXPECT_TRUE(place.IsOperPnlOverflow);
  EXPECT_TRUE(place.SizeInfoOverflow);
  EXPECT_EQ(place.SizeInfo, QPoint(0, 0));
  // A narrow selection at the left edge keeps the bar on the screen.
  EXPECT_EQ(PlaceCaptureToolbar({0, 100, 50, 50}, window, bar, panel).Toolbar.x(), 0);
}

TEST(CaptureGeometry, DragResizeAndMoveRules) {
  EXPECT_EQ(SpanRect({100, 100}, {40, 60}), QRect(40, 60, 60, 40));
  // The top handle dragged below the bottom edge becomes the bottom one.
  TResizeStep step = ResizeByHandle({10, 10, 100, 50}, gdUp, {50, 80});
  EXPECT_EQ(step.Rect, QRect(10, 60, 100, 20));
  EXPECT_EQ(step.Direction, gdDown);
  // A corner past both edges mirrors across both axes.
  step = ResizeByHandle({10, 10, 100, 50}, gdUpLeft, {200, 100});
  EXPECT_EQ(step.Rect, QRect(110, 60, 90, 40));
  EXPECT_EQ(step.Direction, gdDownRight);
  // Moving against the right edge stops on it; the left edge wins when
  // the selection is wider than the window.
  EXPECT_EQ(MoveInside({900, 10, 100, 50}, {80, 0}, {0, 0, 1024, 768}), QRect(924, 10, 100, 50));
  EXPECT_EQ(MoveInside({0, 0, 2000, 50}, {-30, -5}, {0, 0, 1024, 768}).topLeft(), QPoint(0, 0));
}

TEST(CaptureGeometry, SaveNameGetsOnlyAMissingExtension) {
  const struct {
    const char *Name;
    int Filter;
    const char *Expected;
  } cases[] = {{"a", 2, "a.png"},         {"a.jpg", 1, "a.jpg"}, {"a.JPEG", 1, "a.JPEG"},
               {"b.png", 3, "b.png.bmp"}, {"c", 1, "c.jpg"},     {"d.BMP", 3, "d.BMP"}};
  for (const auto &c : cases)
    EXPECT_EQ(CaptureSaveFileName(QLatin1String(c.Name), c.Filter), QLatin1String(c.Expected))
        << c.Name;
}

TEST(CaptureSelection, UndoTakesWholeStrokesAndShapes) {
  QWidget window;
  window.resize(400, 300);
  TCaptureImg selection(&window);
  selection.setGeometry(20, 20, 300, 200);
  QImage screen(400, 300, QImage::Format_RGB32);
  screen.fill(Qt::white);
  selection.SetBackImage(screen);
  selection.RollbackLastDraw(); // nothing to undo: nothing happens
  selection.SetCmdKind(cmd_line);
  Drag(&selection, {10, 10}, {60, 60}, 5);
  selection.SetCmdKind(cmd_rect);
  Drag(&selection, {100, 100}, {400, 400}); // leaves the selection: clamped
  ASSERT_EQ(selection.Items().size(), 6u);
  const TPreDrawRect &rect = selection.Items().back();
  EXPECT_EQ(rect.to, QPoint(20 + 300 - 2, 20 + 200 - 2)); // one pixel inside the border
  selection.SetCmdKind(cmd_line);
  Drag(&selection, {10, 150}, {40, 150}, 3);
  selection.RollbackLastDraw();
  EXPECT_EQ(selection.Items().size(), 6u) << "the second stroke went whole";
  selection.RollbackLastDraw();
  EXPECT_EQ(selection.Items().size(), 5u) << "the rectangle alone";
  selection.RollbackLastDraw();
  EXPECT_TRUE(selection.Items().empty()) << "the first stroke, all five segments";
  // Moving without a tool records nothing to undo.
  TCaptureImg plain(&window);
  plain.setGeometry(20, 20, 100, 100);
  Drag(&plain, {10, 10}, {40, 30});
  EXPECT_EQ(plain.geometry().topLeft(), QPoint(50, 40));
  EXPECT_TRUE(plain.Items().empty());
}

TEST(CaptureSelection, ArrowEndsAtItsPointInThePenColour) {
  QImage picture(80, 60, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  DrawCaptureItem(painter, {cmd_Arrows, {10, 10}, {50, 30}, 1, 3, QColor(0xFF, 0, 0)});
  painter.end();
  EXPECT_TRUE(Near(picture.pixel(48, 29), qRgb(255, 0, 0))) << "the head reaches the end point";
  EXPECT_TRUE(Near(picture.pixel(52, 32), qRgb(255, 255, 255))) << "and stops there";
  EXPECT_TRUE(Near(picture.pixel(20, 15), qRgb(255, 0, 0))) << "red stays red, never blue";
}

TEST_F(CaptureTest, FreezesSnapsDrawsAndFinishes) {
  if (!IsX11())
    GTEST_SKIP() << "window snapping needs the X server";
  TFormCaptureScr *capture = Open();
  EXPECT_EQ(capture->MaxScrRect(), QGuiApplication::primaryScreen()->geometry());
  EXPECT_TRUE(Near(capture->ScreenImage().pixel(250, 200), qRgb(255, 0, 0)));
  EXPECT_TRUE(Near(capture->ScreenImage().pixel(350, 200), qRgb(0, 0, 255)));
  // A click without a drag takes the window under the pointer.
  Move(capture, {300, 200});
  EXPECT_EQ(capture->CapWndState(), csCapWnding);
  QTest::mouseClick(capture, Qt::LeftButton, {}, {300, 200});
  EXPECT_EQ(capture->CapWndState(), csHaveCapedWnd);
  EXPECT_EQ(capture->CaptureImg()->geometry(), QRect(200, 150, 200, 100));
  EXPECT_EQ(capture->SizeText(), QStringLiteral("200 x 100"));
  EXPECT_TRUE(capture->Toolbar()->isVisible());
  // A green rectangle inside the red half.
  Click(capture, "btnsRect");
  Click(capture, "btnsColorDarkGreen");
  Drag(capture->CaptureImg(), {20, 20}, {60, 60});
  capture->grab().save(Artefacts() + QStringLiteral("capture-window.png"));
  QByteArray jpeg;
  capture->OnCaptureGraphic = [&jpeg](const QByteArray &AJpg) {
    jpeg = AJpg;
    return QStringLiteral("/saved.jpg");
  };
  Click(capture, "btnsOk");
  EXPECT_EQ(capture->ModalResult(), TFormCaptureScr::ResultOk);
  EXPECT_EQ(capture->CaptureScreenTempFile(), QStringLiteral("/saved.jpg"));
  EXPECT_FALSE(capture->isVisible());
  const QImage result = QImage::fromData(jpeg, "JPG");
  ASSERT_EQ(result.size(), QSize(200, 100));
  EXPECT_TRUE(Near(result.pixel(10, 50), qRgb(255, 0, 0)));
  EXPECT_TRUE(Near(result.pixel(190, 50), qRgb(0, 0, 255)));
  const QRgb frame = result.pixel(20, 40);
  EXPECT_TRUE(qGreen(frame) > 100 && qRed(frame) < 150) << "the drawn frame is green";
  EXPECT_TRUE(Near(result.pixel(40, 40), qRgb(255, 0, 0))) << "inside it untouched";
}

TEST_F(CaptureTest, RightClickResetsADragButCancelsAWindow) {
  TFormCaptureScr *capture = Open();
  Drag(capture, {100, 100}, {40, 60});
  EXPECT_EQ(capture->CaptureImg()->geometry(), QRect(40, 60, 60, 40));
  EXPECT_EQ(capture->SizeText(), QStringLiteral("60 x 40"));
  QTest::mouseClick(capture, Qt::RightButton, {}, {500, 500});
  EXPECT_TRUE(capture->isVisible());
  EXPECT_EQ(capture->DragState(), csOriginal);
  EXPECT_EQ(capture->CaptureImg()->geometry().size(), QSize(0, 0));
  // A new selection can be made; dragging on the dark area afterwards
  // starts nothing new and a right click still resets.
  Drag(capture, {300, 300}, {400, 350});
  Drag(capture, {600, 600}, {700, 700});
  EXPECT_EQ(capture->CaptureImg()->geometry(), QRect(300, 300, 100, 50));
  if (IsX11()) {
    TFormCaptureScr *snapped = Open();
    Move(snapped, {300, 200});
    QTest::mouseClick(snapped, Qt::LeftButton, {}, {300, 200});
    QTest::mouseClick(snapped, Qt::RightButton, {}, {600, 600});
    EXPECT_FALSE(snapped->isVisible());
    EXPECT_EQ(snapped->ModalResult(), TFormCaptureScr::ResultCancel);
  }
}

TEST_F(CaptureTest, FinishingWithoutSelectionTakesTheWholeScreen) {
  TFormCaptureScr *capture = Open();
  QByteArray jpeg;
  capture->OnCaptureGraphic = [&jpeg](const QByteArray &AJpg) {
    jpeg = AJpg;
    return QString();
  };
  Click(capture, "btnsOk");
  EXPECT_EQ(QImage::fromData(jpeg, "JPG").size(), capture->MaxScrRect().size());
}

TEST_F(CaptureTest, SaveWritesTheChosenFormatAndEndsWithCancel) {
  const QString folder = qvtest::makeTempDir(QStringLiteral("shots"));
  TFormCaptureScr *capture = Open();
  Drag(capture, {10, 10}, {110, 60});
  // An unwritable place: a message, and the capture goes on.
  capture->OnAskSaveFile = [&folder](QString &AFile, int &AFilter) {
    AFile = folder + QStringLiteral("/missing/a");
    AFilter = 2;
    return true;
  };
  Click(capture, "btnsSave");
  EXPECT_TRUE(capture->isVisible());
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/missing/a.png")));
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (widget->inherits("QMessageBox"))
      widget->close();
  capture->OnAskSaveFile = [&folder](QString &AFile, int &AFilter) {
    AFile = folder + QStringLiteral("/a");
    AFilter = 2;
    return true;
  };
  Click(capture, "btnsSave");
  EXPECT_FALSE(capture->isVisible());
  EXPECT_EQ(capture->ModalResult(), TFormCaptureScr::ResultCancel);
  QFile saved(folder + QStringLiteral("/a.png"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(saved.read(8).startsWith("\x89PNG"));
  const QImage picture(saved.fileName());
  EXPECT_EQ(picture.size(), QSize(100, 50));
  // The writer's own compression, not JPEG's quality taken as a PNG level.
  QByteArray barelyCompressed;
  QBuffer buffer(&barelyCompressed);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "PNG", TFormCaptureScr::JpegQuality));
  EXPECT_LT(saved.size(), barelyCompressed.size());
}

// A link put under the chosen name, to someone else's file: the name then
// holds the picture, and the file the link led to is untouched.
TEST_F(CaptureTest, SaveReplacesALinkUnderTheChosenNameNeverWritingThroughIt) {
  const QString folder = qvtest::makeTempDir(QStringLiteral("shots"));
  const QString victim = qvtest::makeTempDir(QStringLiteral("elsewhere")) + QStringLiteral("/v");
  {
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("someone else's");
  }
  ASSERT_TRUE(QFile::link(victim, folder + QStringLiteral("/a.png")));
  TFormCaptureScr *capture = Open();
  Drag(capture, {10, 10}, {110, 60});
  capture->OnAskSaveFile = [&folder](QString &AFile, int &AFilter) {
    AFile = folder + QStringLiteral("/a");
    AFilter = 2;
    return true;
  };
  Click(capture, "btnsSave");
  EXPECT_FALSE(capture->isVisible());
  EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/a.png")).isSymLink());
  EXPECT_EQ(QImage(folder + QStringLiteral("/a.png")).size(), QSize(100, 50));
  QFile file(victim);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("someone else's"));
}

TEST_F(CaptureTest, UIManagerSavesThePictureForTheNote) {
  TQVUIMgr ui(&fApp, {});
  fApp.BaseAppData().UIMgr = &ui;
  QTimer::singleShot(0, [] {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
      auto *capture = dynamic_cast<TFormCaptureScr *>(widget);
      if (capture && capture->isVisible()) {
        Drag(capture, {210, 160}, {290, 240});
        Click(capture, "btnsOk");
      }
    }
  });
  const QString file = ui.DoCaptureScreenFile();
  fApp.BaseAppData().UIMgr = &fUI;
  ASSERT_FALSE(file.isEmpty());
  EXPECT_TRUE(file.startsWith(Store().Attachs()->TempPath())) << file.toStdString();
  const QImage picture(file, "JPG");
  ASSERT_EQ(picture.size(), QSize(80, 80));
  if (IsX11()) {
    EXPECT_TRUE(Near(picture.pixel(40, 40), qRgb(255, 0, 0)));
  }
}
