// Form controllers: the logic of a dialog, kept apart from its window.
//
// A controller knows the named controls of its window (Controls: names
// compared without regard to case, duplicates accepted) and receives the
// window's button clicks and key-ups by control name.  TBaseJuiFormCtrl is
// the controller of a window built from a .jui form description; the loader
// calls AfterLoadJui once the controls exist, so that the subclass binds
// them.
//
// Invariant: a window and its controller never keep a pointer to each other
// after either is gone.  The controller's destruction clears the window's
// FormCtrl when it still names this controller; the window's destruction
// frees an owned controller and unlinks one it does not own (see
// tfrmappbaseform.h).
#pragma once

#include "base/bases/qvbase_uievents.h"
#include "base/model/qvbaseclass.h"

#include <QString>

#include <cstdint>
#include <memory>

class QObject;
class TQVBaseApp;
class TfrmAppBaseForm;

class TBaseFormCtrl {
public:
  TBaseFormCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);
  virtual ~TBaseFormCtrl();
  TBaseFormCtrl(const TBaseFormCtrl &) = delete;
  TBaseFormCtrl &operator=(const TBaseFormCtrl &) = delete;

  TQVBaseApp *App() const { return fApp; }
  TfrmAppBaseForm *Form() const { return fForm; }
  void SetForm(TfrmAppBaseForm *AValue) { fForm = AValue; }
  TQVStringList *Controls() const { return fControls.get(); }
  // True: the window frees this controller.
  bool IsOwned() const { return fIsOwned; }
  void SetIsOwned(bool AValue) { fIsOwned = AValue; }
  const QString &FormCode() const { return fFormCode; }
  void SetFormCode(const QString &AValue) { fFormCode = AValue; }
  const QString &FormJuiCode() const { return fFormJuiCode; }
  void SetFormJuiCode(const QString &AValue) { fFormJuiCode = AValue; }

  virtual void DoFormMessage(uint32_t /*Msg*/, int32_t /*WParam*/, int32_t /*LParam*/) {}
  // The click handler given to buttons.
  virtual void OnButtonClickEvent(QObject * /*Sender*/) {}
  // True when the click on the named button was handled.
  virtual bool DoButtonClickEvent(const QString & /*AButtonName*/) { return false; }
  // The key-up handler given to controls.
  virtual void OnButtonKeyUpEvent(QObject * /*Sender*/, uint16_t & /*Key*/, char16_t & /*KeyChar*/,
                                  TShiftState /*Shift*/) {}
  // True when the key-up on the named control was handled.
  virtual bool DoButtonKeyUpEvent(const QString & /*AButtonName*/, uint16_t & /*Key*/,
                                  char16_t & /*KeyChar*/, TShiftState /*Shift*/) {
    return false;
  }

protected:
  TQVBaseApp *fApp;
  TfrmAppBaseForm *fForm;
  std::unique_ptr<TQVStringList> fControls;
  bool fIsOwned;
  bool fIsTopMost = false;
  QString fFormCode;
  QString fFormJuiCode;
};

class TBaseJuiFormCtrl : public TBaseFormCtrl {
public:
  using TBaseFormCtrl::TBaseFormCtrl;

  // Called after the window was built from its .jui description.
  virtual void AfterLoadJui() {}
};
