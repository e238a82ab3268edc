// The tray controller: the client's icon in the notification area, its two
// states, its balloon hints and its menu.
//
// The icon is reached through ITrayIcon: TQtTrayIcon puts it on
// QSystemTrayIcon; tests give a fake.  A desktop without a tray host (a bare
// virtual display) shows no icon: the controller says so once in the log and
// the client goes on without it, and its balloon notices go to the
// desktop's notification service instead (desktopnotice.h).
//
// Clicks:
//   left click, double click  post QuivetAppCmd_ShowOrLogin (270); a double
//                             click also ends a menu that was about to open
//   right button up           arms the one-shot open task (MenuDelayMs); a
//                             task already pending is kept (one at a time)
// The open task rebuilds the menu from the current state (signed in,
// locked, main window shown, toolbar shown) into the UI manager's drawn
// pop-up (VGPopMenu) at the mouse, and arms the looping close task
// (CloseCheckMs), which closes the menu once the cursor is more than
// CloseMarginPx outside it and ends itself when the menu is gone.
//
// Invariant: both tasks end with the controller (its destructor disarms
// them), so no timer event reaches a freed controller.
#pragma once

#include "base/bases/qvbase_uievents.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"

#include <QMenu>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

class ITrayIcon {
public:
  enum TButton { btnLeft, btnRight, btnOther };
  virtual ~ITrayIcon() = default;
  // False on a desktop without a tray host: nothing is shown.
  virtual bool IsAvailable() const = 0;
  virtual void SetVisible(bool AValue) = 0;
  virtual void SetHint(const QString &AHint) = 0;
  // 0 normal and syncing, 1 locked.
  virtual void SetIconIndex(int AIndex) = 0;
  virtual void ShowBalloon(const QString &ATitle, const QString &AText, int ATimeoutMs) = 0;

  std::function<void()> OnClick;
  std::function<void()> OnDblClick;
  std::function<void(TButton)> OnMouseUp;
  std::function<void()> OnBalloonClick;
};

// The icon on QSystemTrayIcon.
std::unique_ptr<ITrayIcon> NewQtTrayIcon();

// One line of the tray menu; a caption "-" is a separator.
struct TTrayMenuItem {
  QString Caption;
  QString Hint;
  std::function<void()> Handler;
};

class TdmAppController {
public:
  static constexpr int32_t MenuDelayMs = 200;
  static constexpr int32_t CloseCheckMs = 300;
  static constexpr int CloseMarginPx = 10;
  static constexpr int BalloonTimeoutMs = 5000;
  static const QString TrayHint;    // "沃叶记事"
  static const QString BalloonText; // "沃叶记事正在运行..."

  TdmAppController(TQVBaseApp *App, std::unique_ptr<ITrayIcon> AIcon);
  ~TdmAppController();
  TdmAppController(const TdmAppController &) = delete;
  TdmAppController &operator=(const TdmAppController &) = delete;

  ITrayIcon *TrayIcon() const { return fIcon.get(); }
  PNormalTimerTask ShowMenuTask() const { return fShowAppTrayMenuTimerTask; }
  PNormalTimerTask CloseMenuTask() const { return fCloseTrayMenuTimerTask; }

  void TrayIconClick();
  void TrayIconDblClick();
  void TrayIconMouseUp(ITrayIcon::TButton AButton);
  // The menu as it would open now.
  QList<TTrayMenuItem> MenuItems() const;
  void ShowBalloonHint(const QString &ATitle, const QString &AText, TNotifyEvent AOnClick);
  void UpdateTrayMode(TAppTrayMode AMode);

  // Makes the drawn pop-up of a menu (the UI kit's, by default).
  std::function<QWidget *(QMenu *)> PopupFactory;
  // The cursor, when it can be read.
  std::function<std::optional<QPoint>()> CursorPos;

private:
  void ShowAppTrayMenuTimerEvent(PNormalTimerTask ATask);
  void CloseTrayMenuTimerEvent(PNormalTimerTask ATask);
  QWidget *OpenMenu() const;
  TQVBaseAppUIMgr *UI() const { return fApp ? fApp->UI() : nullptr; }
  static void EndTask(PNormalTimerTask &ATask);

  TQVBaseApp *fApp;
  std::unique_ptr<ITrayIcon> fIcon;
  QMenu fMenu; // the items of the open menu
  TNotifyEvent fOnBalloonClick;
  PNormalTimerTask fShowAppTrayMenuTimerTask = nullptr;
  PNormalTimerTask fCloseTrayMenuTimerTask = nullptr;
};
