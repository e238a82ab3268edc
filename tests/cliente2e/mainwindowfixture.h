// The end-to-end suites that drive the main window on a virtual X server
// of the test's own and read what the display shows: the window opened as a
// person opens it, a new note from its toolbar, and the display's pixels.
#pragma once

#include "clientfixture.h"
#include "screenfile.h"
#include "xdesktop.h"

#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "ui/desktools/tformcapturescr.h"
#include "ui/desktools/tfrmfloatingtoolbar.h"
#include "ui/dialogs/tnoticejuictrl.h"

#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <optional>
#include <vector>

// What the display shows of the rectangle AArea of AWidget.
inline QImage DisplayOf(const QWidget *AWidget, QRect AArea) {
  const QPoint at = AWidget->mapToGlobal(AArea.topLeft());
  QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->grabWindow(0, at.x(), at.y(), AArea.width(), AArea.height()).toImage()
                : QImage();
}

// How much of the screen's rectangle AArea (global coordinates) still looks
// as AEarlier, a picture of it read from the server's framebuffer, did: 0
// when nothing matches, 1 when all does; -1 without a screen to read.
inline double ScreenShareLike(const QImage &AEarlier, QRect AArea) {
  const QImage now = qvtest::ScreenFromFile().copy(AArea);
  if (now.isNull() || now.size() != AEarlier.size())
    return -1;
  int same = 0;
  for (int y = 0; y < now.height(); ++y)
    for (int x = 0; x < now.width(); ++x)
      same += now.pixel(x, y) == AEarlier.pixel(x, y) ? 1 : 0;
  return double(same) / (now.width() * now.height());
}

inline int CountPixels(const QImage &AImage, const std::function<bool(QColor)> &AIs) {
  int count = 0;
  for (int y = 0; y < AImage.height(); ++y)
    for (int x = 0; x < AImage.width(); ++x)
      count += AIs(AImage.pixelColor(x, y)) ? 1 : 0;
  return count;
}

// Whether APred holds without a break for AHold at some moment within
// AWithin: a row or box that draws the right thing only for a moment before
// its wrong paint reaches the display is not taken for right.
inline bool HoldsFor(const std::function<bool()> &APred, std::chrono::milliseconds AHold,
                     std::chrono::milliseconds AWithin) {
  std::optional<std::chrono::steady_clock::time_point> since;
  return qvtest::waitUntil(
      [&] {
        const auto now = std::chrono::steady_clock::now();
        if (!APred())
          since.reset();
        else if (!since)
          since = now;
        return since && now - *since >= AHold;
      },
      AWithin);
}

// The screen's rectangle AArea once it has stopped changing: a window just
// shown may not have reached the framebuffer yet.  Null when it keeps
// changing or there is no screen to read.
inline QImage SettledScreen(QRect AArea) {
  QImage last;
  const bool settled = HoldsFor(
      [&] {
        QImage now = qvtest::ScreenFromFile().copy(AArea);
        const bool same = !now.isNull() && now == last;
        last = std::move(now);
        return same;
      },
      std::chrono::milliseconds(500), kWait);
  return settled ? last : QImage();
}

// Where the attachment panel's row AItem of AList draws its icon, in
// AList's viewport: 32 x 32, 6 in from the row's left, in the middle of its
// height.
inline QRect AttachIconArea(const QListWidget *AList, QListWidgetItem *AItem) {
  const QRect row = AList->visualItemRect(AItem).adjusted(2, 2, -2, -2);
  return {row.left() + 4, row.top() + (row.height() - 32) / 2, 32, 32};
}

// Whether the display shows the picture of AThumbFile where AList's row
// AItem draws its icon: the picture scaled to fit, in the middle, as an
// icon paints it, each of its opaque pixels within a little of the
// display's (what it leaves clear shows the row).
inline bool AttachIconShows(QListWidget *AList, QListWidgetItem *AItem, const QString &AThumbFile) {
  const QImage thumb = QImage(AThumbFile)
                           .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32);
  const QRect area = AttachIconArea(AList, AItem);
  const QImage shown = DisplayOf(AList->viewport(), area).convertToFormat(QImage::Format_RGB32);
  if (thumb.isNull() || shown.size() != area.size())
    return false;
  // As QStyle::alignedRect centres it.
  const QPoint at((32 - thumb.width()) / 2, 32 / 2 - thumb.height() / 2);
  int opaque = 0;
  int close = 0;
  for (int y = 0; y < thumb.height(); ++y)
    for (int x = 0; x < thumb.width(); ++x) {
      const QColor a = thumb.pixelColor(x, y);
      if (a.alpha() < 255)
        continue;
      const QColor b = shown.pixelColor(at + QPoint(x, y));
      ++opaque;
      close += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                           std::abs(a.blue() - b.blue()) <
                       60
                   ? 1
                   : 0;
    }
  return opaque > 100 && close * 10 >= opaque * 9;
}

// Whether APicture shows nothing: one colour all over.
inline bool IsBlank(const QImage &APicture) {
  const QRgb first = APicture.isNull() ? 0 : APicture.pixel(0, 0);
  return CountPixels(APicture, [first](QColor c) { return c.rgb() == first; }) ==
         APicture.width() * APicture.height();
}

struct TStoredAttach {
  int32_t ID;
  QString Name;
};

class MainWindowEndToEnd : public ClientEndToEnd {
protected:
  TfrmMain *Main() const { return dynamic_cast<TfrmMain *>(UI()->MainForm()); }
  // ANote's attachments as the account's store holds them.
  std::vector<TStoredAttach> StoredAttachments(PRT_Note ANote) const {
    TAttachNodeList list;
    User()->LocalStore()->Attachs()->LoadNoteValidAttachs(ANote, &list);
    std::vector<TStoredAttach> stored;
    for (PRT_AttachNode node = list.FirstAttach; node; node = node->NextSibling)
      stored.push_back({node->Attach->BaseObj.ObjMemID, node->Attach->RemoteInfo.AttachName});
    ClearAttachNodeList(list, true);
    return stored;
  }
  // The main window's attachment panel.
  QListWidget *AttachPanelList() const {
    return Main()->findChild<QListWidget *>(QStringLiteral("AttachList"));
  }

  // Signs in and shows the main window, as a person opens it from the tray.
  void OpenMainWindow() {
    ASSERT_NO_FATAL_FAILURE(SignInAsTheNotepadDoes());
    UI()->AppController->TrayIconClick();
    ASSERT_TRUE(qvtest::waitUntil(
        [this] {
          return IsShown(UI()->MainForm()) && Main()->windowHandle() &&
                 Main()->windowHandle()->isExposed();
        },
        kWait));
    // The desktop runs no window manager to give the window the keyboard.
    Main()->activateWindow();
    ASSERT_TRUE(qvtest::waitUntil([this] { return Main()->isActiveWindow(); }, kWait));
  }
  // A click of the desktop's own pointer on the middle of AWidget, as a
  // person's mouse makes it.
  static bool ClickByHand(XDesktop &ADesktop, QWidget *AWidget) {
    const QPoint at = AWidget->mapToGlobal(AWidget->rect().center());
    return ADesktop.ClickAt(at.x(), at.y());
  }
  // A tag typed as a person does: a click into the tag box, the tag and
  // Return, then a click into the title box.
  void TypeTagByHand(XDesktop &ADesktop, const QString &ATag) {
    auto *tags = qobject_cast<QLineEdit *>(Main()->Control(QStringLiteral("edtTagEdit")));
    QWidget *title = Main()->Control(QStringLiteral("edtNoteTitle"));
    ASSERT_TRUE(tags && title);
    ASSERT_TRUE(ClickByHand(ADesktop, tags));
    ASSERT_TRUE(qvtest::waitUntil([tags] { return tags->hasFocus(); }, kWait));
    QTest::keyClicks(tags, ATag);
    QTest::keyClick(tags, Qt::Key_Return);
    ASSERT_TRUE(ClickByHand(ADesktop, title));
  }
  // The toolbar's 新建笔记 (left of its arrow); the note it made, once the
  // editor shows it.
  PRT_Note NewNoteFromToolbar() {
    QWidget *button = Main()->Control(QStringLiteral("btnNewNote"));
    const PRT_Note before = MainEditor()->Note();
    if (!button)
      return nullptr;
    PostClickAt(button, QPointF(12, button->height() / 2.0), Qt::LeftButton);
    qvtest::waitUntil([&] { return MainEditor()->Note() && MainEditor()->Note() != before; },
                      kWait);
    return MainEditor()->Note() != before ? MainEditor()->Note() : nullptr;
  }
  // The client's short notice, when one shows, and what it tells.
  static TJuiDialogForm *ShownNotice() {
    for (QWidget *widget : QApplication::topLevelWidgets())
      if (auto *form = dynamic_cast<TJuiDialogForm *>(widget);
          form && widget->isVisible() && dynamic_cast<TMessageHintJuiCtrl *>(form->FormCtrl()))
        return form;
    return nullptr;
  }
  static QString NoticeText(TJuiDialogForm *AForm) {
    auto *ctrl = AForm ? dynamic_cast<TMessageHintJuiCtrl *>(AForm->FormCtrl()) : nullptr;
    return ctrl ? ctrl->HintMessage() : QString();
  }
  // The first notice the display shows tells AText; its picture is kept as
  // APicture, and it is ANotice.  AMissing says what no notice at all means.
  void ExpectFirstNotice(const QString &AText, const QString &APicture, const char *AMissing,
                         TJuiDialogForm *&ANotice) {
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
          ANotice = ShownNotice();
          return IsExposed(ANotice);
        },
        kWait))
        << AMissing;
    KeepScreen(APicture);
    EXPECT_TRUE(NoticeText(ANotice).contains(AText)) << NoticeText(ANotice).toStdString();
  }
  // The same, and the notice stands over the main window.
  void ExpectFirstNoticeTelling(const QString &AText, const QString &APicture,
                                const char *AMissing) {
    TJuiDialogForm *notice = nullptr;
    ASSERT_NO_FATAL_FAILURE(ExpectFirstNotice(AText, APicture, AMissing, notice));
    ExpectNoticeOverMainWindow(notice);
  }
  // The shown notice ANotice stands over the main window, its dark box
  // with its white text on the display.
  void ExpectNoticeOverMainWindow(TJuiDialogForm *ANotice) const {
    EXPECT_TRUE(Main()->frameGeometry().contains(ANotice->geometry().center()))
        << "the notice stands over the main window";
    const QImage shown = DisplayOf(ANotice, ANotice->rect());
    const int area = shown.width() * shown.height();
    EXPECT_GT(CountPixels(shown, [](QColor c) { return c.lightness() < 80; }) * 2, area);
    EXPECT_GT(CountPixels(shown, [](QColor c) { return c.lightness() > 230; }), 20);
  }
  // The desk toolbar's button AName (btnCaptureScreen: 截图) once it can be
  // clicked, in AButton: a bar shown at the screen's top may have folded,
  // and ADesktop's pointer on the screen's top row over it unfolds it.
  void UnfoldDeskButton(XDesktop &ADesktop, const QString &AName, QWidget *&AButton,
                        std::chrono::milliseconds AWithin) {
    ASSERT_TRUE(ADesktop.MovePointer(DeskToolbar()->x() + 20, 0));
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
          AButton = DeskToolbar()->Button(AName);
          return DeskToolbar()->height() > 3 && AButton && AButton->isVisible();
        },
        AWithin))
        << "the bar's " << AName.toStdString() << " is there to click";
  }
  // In the capture window once it shows (ASeen is set then): a rectangle
  // dragged out of the screen with ADesktop's pointer, then 完成 on the
  // tool bar that comes beside it.
  static void CutARectangleWhenAsked(XDesktop &ADesktop, bool &ASeen) {
    ASeen = false;
    AnswerWindow([] { return Shown<TFormCaptureScr>(); },
                 [&ADesktop, &ASeen](QWidget *AWindow) {
                   ASeen = true;
                   EXPECT_TRUE(ADesktop.MovePointer(200, 200) && ADesktop.PressLeftButton(true) &&
                               ADesktop.MovePointer(260, 250) && ADesktop.MovePointer(340, 300) &&
                               ADesktop.PressLeftButton(false));
                   auto *capture = static_cast<TFormCaptureScr *>(AWindow);
                   QWidget *done = nullptr;
                   if (!qvtest::waitUntil(
                           [&] {
                             done = capture->ToolButton(QStringLiteral("btnsOk"));
                             return done && done->isVisible();
                           },
                           kWait)) {
                     ADD_FAILURE() << "the capture's tool bar shows";
                     QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                     QApplication::sendEvent(capture, &escape);
                     return;
                   }
                   EXPECT_TRUE(ClickByHand(ADesktop, done));
                 });
  }
  // Keeps the display's picture in $QVTEST_SHOTS, for a person to look at.
  static void KeepScreen(const QString &AName) {
    const QString folder = qEnvironmentVariable("QVTEST_SHOTS");
    if (!folder.isEmpty() && QGuiApplication::primaryScreen())
      QGuiApplication::primaryScreen()->grabWindow(0).save(folder + u'/' + AName +
                                                           QStringLiteral(".png"));
  }
};
