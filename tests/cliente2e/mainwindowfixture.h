// The end-to-end suites that drive the main window on a virtual X server
// of the test's own and read what the display shows: the window opened as a
// person opens it, a new note from its toolbar, and the display's pixels.
#pragma once

#include "clientfixture.h"
#include "xdesktop.h"

#include "ui/dialogs/tnoticejuictrl.h"

#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <optional>

// What the display shows of the rectangle AArea of AWidget.
inline QImage DisplayOf(const QWidget *AWidget, QRect AArea) {
  const QPoint at = AWidget->mapToGlobal(AArea.topLeft());
  QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->grabWindow(0, at.x(), at.y(), AArea.width(), AArea.height()).toImage()
                : QImage();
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

class MainWindowEndToEnd : public ClientEndToEnd {
protected:
  TfrmMain *Main() const { return dynamic_cast<TfrmMain *>(UI()->MainForm()); }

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
  // Keeps the display's picture in $QVTEST_SHOTS, for a person to look at.
  static void KeepScreen(const QString &AName) {
    const QString folder = qEnvironmentVariable("QVTEST_SHOTS");
    if (!folder.isEmpty() && QGuiApplication::primaryScreen())
      QGuiApplication::primaryScreen()->grabWindow(0).save(folder + u'/' + AName +
                                                           QStringLiteral(".png"));
  }
};
