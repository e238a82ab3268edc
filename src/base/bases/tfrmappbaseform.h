// The base of every window of the client, headless.
//
// A window knows the application and the signed-in account, may own a form
// controller, can close itself on Esc, and forwards the update notice to
// its controller.  Its handle is a window of the in-process window registry
// (0 when no registry runs): messages to it run WndProc on the UI thread,
// and a message that arrives after the window is gone is dropped.  The
// visible window classes derive from this one in the UI kit.
//
// Destruction (the invariants it keeps):
//   1. An owned controller is unlinked and freed; a controller the window
//      does not own is only unlinked, so neither keeps a pointer to the
//      other (see tbaseformctrl.h).
//   2. Every window entry of the UI manager that holds this window is
//      cleared, except ActiveEditorForm, which the main and note windows
//      clear themselves.
//   3. The update manager's UpdateForm is cleared when it holds this window.
//      The manager is looked up without making one: a window destroyed
//      during shutdown must not bring a manager back.
//   4. The handle is destroyed, so later messages to it are dropped.
#pragma once

#include "base/bases/qvbase_uievents.h"
#include "base/bases/tqvbaseapp.h"

#include "platform/windowregistry.h"

#include <QString>

#include <cstdint>

class QObject;
class TQVBaseQuivetUser;
class TBaseFormCtrl;

class TfrmAppBaseForm {
public:
  TfrmAppBaseForm(TQVBaseApp *App, TQVBaseQuivetUser *AUser);
  virtual ~TfrmAppBaseForm();
  TfrmAppBaseForm(const TfrmAppBaseForm &) = delete;
  TfrmAppBaseForm &operator=(const TfrmAppBaseForm &) = delete;

  TQVBaseApp *App() const { return fApp; }
  TQVBaseQuivetUser *User() const { return fUser; }
  // The window's own handle; 0 when no window registry runs.
  TQVWindowHandle Handle() const { return fHandle; }
  bool IsTopMost() const { return fIsTopMost; }
  void SetIsTopMost(bool AValue) { fIsTopMost = AValue; }
  TWindowState LastWindowState() const { return fLastWindowState; }
  void SetLastWindowState(TWindowState AValue) { fLastWindowState = AValue; }
  bool IsCloseOnCancelKey() const { return fIsCloseOnCancelKey; }
  int32_t Height2() const { return fHeight2; }
  void SetHeight2(int32_t AValue) { fHeight2 = AValue; }
  // Handle of the drawn scene's window; 0 until the UI kit sets one.
  TQVWindowHandle VGWindow() const { return fVGWindow; }
  TBaseFormCtrl *FormCtrl() const { return fFormCtrl; }
  void SetFormCtrl(TBaseFormCtrl *AValue) { fFormCtrl = AValue; }
  const QString &FormCode() const { return fFormCode; }
  void SetFormCode(const QString &AValue) { fFormCode = AValue; }
  const QString &FormJuiCode() const { return fFormJuiCode; }
  void SetFormJuiCode(const QString &AValue) { fFormJuiCode = AValue; }

  virtual void SetIsCloseOnCancelKey(bool AValue) { fIsCloseOnCancelKey = AValue; }
  virtual void CloseForm(QObject * /*Sender*/) {}
  virtual void HideForm(QObject * /*Sender*/) {}
  virtual void ShowForm(QObject * /*Sender*/) {}
  // Marks the window modal; the modal result (0 here).
  virtual int32_t ShowModalForm(QObject *Sender);
  virtual void MinimizeForm(QObject * /*Sender*/) {}
  virtual void MaximizeForm(QObject * /*Sender*/) {}
  virtual void BringFormToFront(QObject * /*Sender*/) {}
  // Whether a person sees the window now: shown and not minimised.
  virtual bool IsFormShowing() const { return false; }
  virtual void FocusForm(QObject * /*Sender*/) {}
  virtual void OnTextBoxEnterFocusInputHint(QObject * /*Sender*/) {}
  virtual void OnTextBoxKillFocusInputHint(QObject * /*Sender*/) {}
  virtual void OnTextBoxChangeTrackInputHint(QObject * /*Sender*/) {}
  // Esc on a window that closes on it posts QuivetFormClose to its own
  // handle; Key is left as it was.
  virtual void FormKeyDownEvent(QObject *Sender, uint16_t &Key, TShiftState Shift);
  virtual bool Initialize() { return false; }
  virtual void Execute() {}

protected:
  // The window procedure: runs on the UI thread for every message to
  // Handle().  The base hands QuivetUpdateFormNotify to the controller and
  // answers 0 to everything.
  virtual qint64 WndProc(const qvplatform::WindowMessage &Message);

  // Takes the window out of the UI manager's slots, so that nothing hands
  // it out again; the destructor does it too.
  void ClearUIMgrEntries();

  bool fIsModalMode = false;
  TQVWindowHandle fVGWindow = 0;

private:
  void UnlinkFormCtrl();
  void ClearUpdateMgrEntry();

  TQVBaseApp *fApp;
  bool fIsTopMost = false;
  TQVBaseQuivetUser *fUser;
  TWindowState fLastWindowState = wsNormal;
  bool fIsCloseOnCancelKey = false;
  int32_t fHeight2 = 0;
  TBaseFormCtrl *fFormCtrl = nullptr;
  QString fFormCode;
  QString fFormJuiCode;
  TQVWindowHandle fHandle = 0;
};
