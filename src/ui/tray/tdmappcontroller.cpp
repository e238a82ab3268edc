// The tray controller; see tdmappcontroller.h.
#include "ui/tray/tdmappcontroller.h"

#include "ui/tray/desktopnotice.h"

#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/settings/tusersettings.h"
#include "platform/quivetappcmd.h"
#include "ui/controls/quivet_utils_controls.h"
#include "ui/controls/tvgmenus.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

// Shows the client's tray icon, opens its menu and delivers notices. TQtTrayIcon translates Qt's
// tray signals into callbacks that the controller fills in; a left click becomes an application
// command, and a right click starts a one-shot timer. When that fires, the menu is built afresh
// from the user's state and given to the UI manager, and a looping timer closes it once the mouse
// has left. Both timer handlers capture the controller, so their tasks must be ended before it
// goes.
const QString TdmAppController::TrayHint = QStringLiteral("沃叶记事");
const QString TdmAppController::BalloonText = QStringLiteral("沃叶记事正在运行...");

namespace {

const QString kSource = QStringLiteral("quivet.appcontroller");

// The two states of the icon: a leaf on the client's blue, grey when locked.
QIcon StateIcon(int AIndex) {
  QPixmap picture(32, 32);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Index 1 alone gives grey; any other value falls to the blue.
  painter.setBrush(AIndex == 1 ? QColor(0x8a, 0x8f, 0x96) : QColor(0x2d, 0x7d, 0xd2));
  painter.drawRoundedRect(QRectF(1, 1, 30, 30), 7, 7);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRectF(9, 6, 14, 20));
  return QIcon(picture);
}

class TQtTrayIcon : public ITrayIcon {
public:
  // Where there is no tray fIcon stays null, and the setters below test it and do nothing.
  TQtTrayIcon() {
    if (!IsAvailable())
      return;
    fIcon = std::make_unique<QSystemTrayIcon>();
    fIcon->setIcon(StateIcon(0));
    // The icon is also the context object, so the connection ends with it and the captured pointer
    // is not used after this object has gone.
    QObject::connect(fIcon.get(), &QSystemTrayIcon::activated, fIcon.get(),
                     [this](QSystemTrayIcon::ActivationReason AReason) { Activated(AReason); });
    QObject::connect(fIcon.get(), &QSystemTrayIcon::messageClicked, fIcon.get(), [this] {
      if (OnBalloonClick)
        OnBalloonClick();
    });
  }
  bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void SetVisible(bool AValue) override {
    if (fIcon)
      fIcon->setVisible(AValue);
  }
  void SetHint(const QString &AHint) override {
    if (fIcon)
      fIcon->setToolTip(AHint);
  }
  void SetIconIndex(int AIndex) override {
    if (fIcon)
      fIcon->setIcon(StateIcon(AIndex));
  }
  void ShowBalloon(const QString &ATitle, const QString &AText, int ATimeoutMs) override {
    if (fIcon)
      fIcon->showMessage(ATitle, AText, QSystemTrayIcon::Information, ATimeoutMs);
  }

private:
  // Reasons other than a click, a double click or a menu request, such as a middle click, arrive
  // as btnOther, which the controller ignores.
  void Activated(QSystemTrayIcon::ActivationReason AReason) {
    switch (AReason) {
    case QSystemTrayIcon::Trigger:
      if (OnClick)
        OnClick();
      break;
    case QSystemTrayIcon::DoubleClick:
      if (OnDblClick)
        OnDblClick();
      break;
    case QSystemTrayIcon::Context:
      if (OnMouseUp)
        OnMouseUp(btnRight);
      break;
    default:
      if (OnMouseUp)
        OnMouseUp(btnOther);
      break;
    }
  }

  std::unique_ptr<QSystemTrayIcon> fIcon;
};

QWidget *DefaultPopup(TQVBaseApp *App, QMenu *AMenu) {
  TvgMenuPopup *popup = CreateVgPopupMenu(App, AMenu, nullptr);
  if (popup) {
    // At the mouse, both offsets -8.
    popup->PlacementRectangle.translate(-8, -8);
  }
  return popup;
}

} // namespace

std::unique_ptr<ITrayIcon> NewQtTrayIcon() {
  return std::make_unique<TQtTrayIcon>();
}

TdmAppController::TdmAppController(TQVBaseApp *App, std::unique_ptr<ITrayIcon> AIcon)
    : fApp(App), fIcon(std::move(AIcon)) {
  // Both hooks are set before the early returns below, so they are filled in even without an icon.
  // A null popup or an empty cursor position is an answer their callers handle.
  PopupFactory = [App](QMenu *AMenu) { return DefaultPopup(App, AMenu); };
  CursorPos = []() -> std::optional<QPoint> { return QCursor::pos(); };
  if (!fIcon)
    return;
  fIcon->OnClick = [this] { TrayIconClick(); };
  fIcon->OnDblClick = [this] { TrayIconDblClick(); };
  fIcon->OnMouseUp = [this](ITrayIcon::TButton AButton) { TrayIconMouseUp(AButton); };
  // The handler is looked up when the click comes, so it is the one from the latest
  // ShowBalloonHint call.
  fIcon->OnBalloonClick = [this] {
    if (fOnBalloonClick)
      fOnBalloonClick(nullptr);
  };
  if (!fIcon->IsAvailable()) {
    if (fApp)
      fApp->QVLog(kSource,
                  QStringLiteral("no system tray on this desktop: the client runs without "
                                 "its tray icon"),
                  true, 0);
    return;
  }
  // Picture and hint are in place before the icon is made visible, so it does not appear without
  // them.
  fIcon->SetIconIndex(0);
  fIcon->SetHint(TrayHint);
  fIcon->SetVisible(true);
}

TdmAppController::~TdmAppController() {
  // Ending the tasks clears the handlers that capture this controller. The menu is closed here in
  // the body because fMenu, a member, is destroyed only after the body has run.
  EndTask(fShowAppTrayMenuTimerTask);
  EndTask(fCloseTrayMenuTimerTask);
  // The open menu's rows name items of fMenu.
  if (TQVBaseAppUIMgr *ui = UI(); ui && OpenMenu())
    ui->CloseVGPopMenu();
}

void TdmAppController::TrayIconClick() {
  if (fApp)
    fApp->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_ShowOrLogin, 0);
}

void TdmAppController::TrayIconDblClick() {
  // A menu still waiting for its delay is dropped, so it does not open over what the double click
  // brings up.
  EndTask(fShowAppTrayMenuTimerTask);
  TrayIconClick();
}

void TdmAppController::TrayIconMouseUp(ITrayIcon::TButton AButton) {
  // A task already held means a menu is on its way, so several right clicks within the delay open
  // one menu.
  if (AButton != ITrayIcon::btnRight || fShowAppTrayMenuTimerTask || !fApp)
    return;
  PNormalTimerTask task = fApp->AddTimerTask(MenuDelayMs, QStringLiteral("ShowAppTrayMenu"));
  if (!task)
    return;
  task->IsLoop = false;
  // The handler is set before the status arms the task, so the task is never armed with nothing to
  // call.
  task->OnTimerEvent = [this](PNormalTimerTask ATask) { ShowAppTrayMenuTimerEvent(ATask); };
  task->ActiveStatus = TimerTaskArmed;
  fShowAppTrayMenuTimerTask = task;
}

void TdmAppController::ShowAppTrayMenuTimerEvent(PNormalTimerTask) {
  // The one-shot task has done its work. Clearing the handle comes before any early return, since
  // a handle left set would make TrayIconMouseUp ignore every later right click.
  fShowAppTrayMenuTimerTask = nullptr;
  TQVBaseAppUIMgr *ui = UI();
  if (!ui)
    return;
  // The old popup has to go before fMenu is cleared, because its rows refer to the items being
  // deleted.
  ui->CloseVGPopMenu();
  fMenu.clear();
  for (const TTrayMenuItem &item : MenuItems())
    if (item.Caption == QLatin1String("-"))
      fMenu.addSeparator();
    else
      AddMenuItem(&fMenu, item.Caption, item.Hint, item.Handler);
  QWidget *popup = PopupFactory ? PopupFactory(&fMenu) : nullptr;
  if (!popup)
    return;
  // The UI manager takes ownership here; the plain pointer is used below only to show the popup.
  ui->SetVGPopMenu(std::unique_ptr<QObject>(popup));
  if (auto *vg = dynamic_cast<TvgMenuPopup *>(popup))
    vg->PopupNoFocus();
  else
    popup->show();
  // A check left running from an earlier menu is kept. It asks OpenMenu for the current popup at
  // each tick, so it serves the new one as well.
  if (fCloseTrayMenuTimerTask || !fApp)
    return;
  PNormalTimerTask task = fApp->AddTimerTask(CloseCheckMs, QStringLiteral("CloseTrayMenu"));
  if (!task)
    return;
  task->IsLoop = true;
  task->OnTimerEvent = [this](PNormalTimerTask ATask) { CloseTrayMenuTimerEvent(ATask); };
  task->ActiveStatus = TimerTaskArmed;
  fCloseTrayMenuTimerTask = task;
}

// Gives the popup only while it is on screen: an empty slot, an object that is not a widget and a
// hidden widget all count as no open menu.
QWidget *TdmAppController::OpenMenu() const {
  TQVBaseAppUIMgr *ui = UI();
  auto *popup = ui ? qobject_cast<QWidget *>(ui->VGPopMenu()) : nullptr;
  return popup && popup->isVisible() ? popup : nullptr;
}

void TdmAppController::CloseTrayMenuTimerEvent(PNormalTimerTask) {
  try {
    QWidget *popup = OpenMenu();
    // The menu may have been closed by other means, such as a chosen item; the check then has
    // nothing left to watch.
    if (!popup) {
      EndTask(fCloseTrayMenuTimerTask);
      return;
    }
    const std::optional<QPoint> cursor = CursorPos ? CursorPos() : std::nullopt;
    // With an unknown mouse position the menu stays open and the next tick asks again.
    if (!cursor)
      return;
    // The margin widens the popup's frame on all four sides, so a mouse that strays just over the
    // edge does not close the menu.
    const QRect near = popup->frameGeometry().adjusted(-CloseMarginPx, -CloseMarginPx,
                                                       CloseMarginPx, CloseMarginPx);
    if (near.contains(*cursor))
      return;
    EndTask(fCloseTrayMenuTimerTask);
    UI()->CloseVGPopMenu();
  } catch (...) {
    // After an exception the looping check is ended instead of failing again at each tick.
    EndTask(fCloseTrayMenuTimerTask);
  }
}

// Built anew for each opening, so captions match the state at that moment: a locked user, an
// unlocked user, or none. The handlers keep the session and UI manager pointers read here, so
// those objects must outlive the menu. A user comes only from a session, so the first two branches
// need no test of session.
QList<TTrayMenuItem> TdmAppController::MenuItems() const {
  TQVBaseUserSession *session = fApp ? fApp->UserSession() : nullptr;
  TQVBaseQuivetUser *user = session ? session->CurrentUser() : nullptr;
  TQVBaseAppUIMgr *ui = UI();
  TQVBaseApp *app = fApp;
  QList<TTrayMenuItem> items;
  auto add = [&](const QString &ACaption, std::function<void()> AHandler,
                 const QString &AHint = {}) {
    items.append({ACaption, AHint, std::move(AHandler)});
  };
  if (user && user->IsLocalLocked()) {
    add(QStringLiteral("解锁沃叶"), [session] { session->UnLockUserEvent(nullptr); });
    add(QStringLiteral("同步"), [session] { session->SyncUIEvent(nullptr); });
  } else if (user) {
    // Without settings the toolbar is taken as hidden and the show/hide item has no hot key hint.
    PUserSettings settings = user->UserSetting();
    const bool shown = ui && ui->IsQuivetFunctionFormVisible();
    const bool toolbar = settings ? settings->IsShowToolbarForm : false;
    add(
        shown ? QStringLiteral("隐藏沃叶") : QStringLiteral("显示沃叶"),
        [ui] {
          if (ui)
            ui->SwitchShowHideQuivetEvent(nullptr);
        },
        settings ? settings->HotKeyShowQuivet : QString());
    add(QStringLiteral("-"), {});
    add(QStringLiteral("同步"), [session] { session->SyncUIEvent(nullptr); });
    add(QStringLiteral("截图"), [session] { session->ScreenSnapShotEvent(nullptr); });
    add(QStringLiteral("-"), {});
    add(QStringLiteral("设置"), [ui] {
      if (ui)
        ui->ShowSettingFormEvent(nullptr);
    });
    add(toolbar ? QStringLiteral("隐藏工具条") : QStringLiteral("显示工具条"), [ui] {
      if (ui)
        ui->SwitchToolBarEvent(nullptr);
    });
    add(QStringLiteral("锁定沃叶"), [session] { session->LockUserEvent(nullptr); });
    add(QStringLiteral("查看软件日志"), [app] { app->ViewSoftwareLogEvent(nullptr); });
    add(QStringLiteral("-"), {});
    add(QStringLiteral("关于"), [ui] {
      if (ui)
        ui->ShowAboutFormEvent(nullptr);
    });
    add(QStringLiteral("注销"), [session] { session->LogoutUserEvent(nullptr); });
  } else {
    add(QStringLiteral("显示沃叶"), [ui] {
      if (ui)
        ui->ShowQuivetEvent(nullptr);
    });
    add(QStringLiteral("查看软件日志"), [app] { app->ViewSoftwareLogEvent(nullptr); });
  }
  // Exit closes the list in all three states.
  add(QStringLiteral("退出"), [app] { app->ExitAppEvent(nullptr); });
  return items;
}

void TdmAppController::ShowBalloonHint(const QString &ATitle, const QString &AText,
                                       TNotifyEvent AOnClick) {
  // Stored before anything is shown and replaced even by an empty handler, so a click on this
  // notice cannot run an earlier one's action. The desktop service path takes no handler, so there
  // AOnClick is not called.
  fOnBalloonClick = std::move(AOnClick);
  if (fIcon && fIcon->IsAvailable())
    fIcon->ShowBalloon(ATitle, AText, BalloonTimeoutMs);
  else if (!ShowDesktopNotice(ATitle, AText, BalloonTimeoutMs) && fApp)
    fApp->QVLog(kSource, QStringLiteral("notice not shown (no tray, no notification service)"),
                true, 0);
}

void TdmAppController::UpdateTrayMode(TAppTrayMode AMode) {
  // trayNone leaves the current picture alone; trayLocked selects index 1, and other modes select
  // index 0.
  if (!fIcon || AMode == trayNone)
    return;
  fIcon->SetIconIndex(AMode == trayLocked ? 1 : 0);
}

// The task is passed by reference so that the caller's own handle is cleared too. The fields are
// changed first: whoever else still holds the task then finds it finished, not looping and with no
// handler. A null handle is accepted, so callers need not test.
void TdmAppController::EndTask(PNormalTimerTask &ATask) {
  if (!ATask)
    return;
  ATask->IsLoop = false;
  ATask->OnTimerEvent = nullptr;
  ATask->ActiveStatus = TimerTaskFinished;
  ATask = nullptr;
}
