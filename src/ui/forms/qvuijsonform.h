// The .jui loader and the controller family of the dialogs built from it.
//
// A .jui file is one JSON object: members whose value is an object are
// controls (the member's trimmed name is the control's name), other non-null
// members are window properties.  Members are visited in JuiMemberOrder
// (juijson.h), which decides creation order and which of two keys wins.
//
// LoadJuiFile (window, load target, themes folder, file):
//   1. missing file: false, nothing else happens;
//   2. the window's FormJuiCode := the file's name;
//   3. the bytes are decoded; empty text: false, no hook;
//   4. the text is parsed leniently; a syntax error: false, no hook (the
//      error, with its line and column, is kept for the caller);
//   5. an object: true; controls are made and window properties applied;
//      a control whose name is not an identifier, or repeats a sibling's
//      name, stops the visit there (the controls made so far stay);
//   6. the controller's AfterLoadJui runs (also after 5's stop, and also
//      when the value was not an object: then the result is false).
// Making a control: "type" (member spelled in lower case, value any case)
// picks the class, through the control registry (juicontrolregistry.h);
// "parent" names a component of the window or a named descendant of the
// load target that the loader did not make (loader-made controls carry no
// resource name); otherwise nested objects are children of the enclosing
// control.  Keys go through the type's key groups (common, text, shape,
// image, edit, button, checkbox, combobox, browser).
//
// Controllers: TBaseVgJuiFormCtrl binds controls by name (FindVgObject),
// receives clicks of the buttons the loader makes, and ends the window on
// "btnClose" (CloseForm) and "btnCancel" (modal result 2);
// TConfirmDialogJuiCtrl adds "btnOk" (modal result 1) and IsKeepSilent.
#pragma once

#include "base/bases/tbaseformctrl.h"

#include <QString>

class QWidget;

class TBaseVgJuiFormCtrl : public TBaseJuiFormCtrl {
public:
  using TBaseJuiFormCtrl::TBaseJuiFormCtrl;

  // The named control: one the loader registered, else a named descendant
  // of the window, else nullptr.
  QWidget *FindVgObject(const QString &AName) const;
  bool LoadFromJUI(QWidget *ARootParent, const QString &AThemesPath, const QString &AJUIFileUrl);
  // Why the last LoadFromJUI failed; empty after a success.
  const QString &LoadError() const { return fLoadError; }

  void OnButtonClickEvent(QObject *Sender) override;
  bool DoButtonClickEvent(const QString &AButtonName) override;
  void OnButtonKeyUpEvent(QObject *Sender, uint16_t &Key, char16_t &KeyChar,
                          TShiftState Shift) override;

  // Registers a control made by the loader under its name.
  void AddControl(const QString &AName, QWidget *AControl);

private:
  QString fLoadError;
};

class TConfirmDialogJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  using TBaseVgJuiFormCtrl::TBaseVgJuiFormCtrl;
  bool DoButtonClickEvent(const QString &AButtonName) override;
  // True when the dialog's "chkKeepSilent" check box is ticked.
  bool IsKeepSilent() const;
};

// AForm may be nullptr (then no controller and no window properties apply
// beyond the load target's window).  AError, when given, receives why the
// load failed.
bool LoadJuiFile(TfrmAppBaseForm *AForm, QWidget *ARoot, const QString &AThemesPath,
                 const QString &AFileName, QString *AError = nullptr);

// A picture of the theme: {themes}{theme}/images/{name}, else the default
// theme's; empty when neither exists.  Names that try to leave the images
// folder find nothing.
QString JuiThemePicture(const QString &AThemesPath, const QString &ATheme, const QString &AName);
