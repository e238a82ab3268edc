// The small notices and the about dialog.
//
// A timed notice (the message notice "HintCommon" and the mail-sent notice
// "HintMailSent") runs on a looping 100 ms task of the application's timer:
// the window appears once the task has counted more than ShowAfterMs and
// is hidden and closed once it has counted more than the hide time.  The
// notice keeps its task and defuses it when it goes (no loop, finished, no
// handler, no data), so a notice closed early never leaves a task that
// calls into it.
//
// The blocking wait dialog ("DlgMoveData") stays while the data folder is
// moved: until its opener allows it (CanClose), the window manager's close
// and Esc are refused, so the window is never freed under its opener.
//
// The about dialog ("AppAbout") shows the product version and opens the
// product's home page with the desktop; only an http or https address is
// ever handed to the opener.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "ui/forms/qvuijsonform.h"

#include <QPointer>

#include <functional>

class TvgQVJuiText;

class TTimedNoticeJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  static constexpr int StepMs = 100;
  static constexpr int ShowAfterMs = 250;

  using TBaseVgJuiFormCtrl::TBaseVgJuiFormCtrl;
  ~TTimedNoticeJuiCtrl() override;

  int HideTick() const { return fHideTick; }
  bool IsRunning() const { return fActionTimerTask != nullptr; }

protected:
  // Starts the task (once); the notice ends after AHideTick ms.
  void Start(int AHideTick);

private:
  void Step(PNormalTimerTask ATask);
  void Stop();

  int fHideTick = 0;
  PNormalTimerTask fActionTimerTask = nullptr;
};

// "HintCommon": a short text over another window.
class TMessageHintJuiCtrl : public TTimedNoticeJuiCtrl {
public:
  using TTimedNoticeJuiCtrl::TTimedNoticeJuiCtrl;

  const QString &HintMessage() const { return fHintMessage; }
  void SetHintMessage(const QString &AValue);
  TfrmAppBaseForm *ParentForm() const { return fParentForm; }

  void AfterLoadJui() override;
  void Execute(TfrmAppBaseForm *AParentForm, int AHideTick);

private:
  QString fHintMessage;
  QPointer<TvgQVJuiText> ftxtMessage;
  TfrmAppBaseForm *fParentForm = nullptr;
};

// "HintMailSent": shown after a note was sent by mail.
class THintMailJuiCtrl : public TTimedNoticeJuiCtrl {
public:
  static constexpr int HideMs = 2000;
  using TTimedNoticeJuiCtrl::TTimedNoticeJuiCtrl;
  void Execute() { Start(HideMs); }
};

// "DlgMoveData".
class TBlockingHintJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  using TBaseVgJuiFormCtrl::TBaseVgJuiFormCtrl;
  ~TBlockingHintJuiCtrl() override;

  bool CanClose() const { return fCanClose; }
  void SetCanClose(bool AValue) { fCanClose = AValue; }
  void AfterLoadJui() override;

private:
  bool fCanClose = false;
  QPointer<QObject> fCloseGuard;
};

// "AppAbout".
class TAboutJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  TAboutJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);

  void AfterLoadJui() override;
  bool DoButtonClickEvent(const QString &AButtonName) override;

  // Opens an address with the desktop; tests replace it.
  std::function<void(const QString &)> OpenAddress;
};
