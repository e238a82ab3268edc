// Small pieces every dialog controller of this folder uses: binding a named
// control with the expected class, texts of the loader's text controls, the
// window's modal result and the fading warning line of the password
// dialogs.
//
// A control is bound only when an object of that name exists and has the
// expected class; every later step skips a control that is not bound, so a
// theme may leave controls out.
#pragma once

#include "ui/forms/qvuijsonform.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QPropertyAnimation;
class TQVBaseApp;
class TQVBaseLocalNoteStore;
class TQVBaseQuivetUser;
class QLineEdit;
class TfrmAppBaseForm;

template <typename T> T *BindVgControl(const TBaseVgJuiFormCtrl &ACtrl, const QString &AName) {
  return qobject_cast<T *>(ACtrl.FindVgObject(AName));
}

// The text of a text control or a text box; empty for anything else.
QString VgControlText(const QWidget *AControl);
// Sets the text of a text control or a text box; nothing for anything else.
void SetVgControlText(QWidget *AControl, const QString &AText);
void SetVgVisible(QWidget *AControl, bool AVisible);
// Sets the modal result of a .jui window (nothing for another window).
void SetFormModalResult(TfrmAppBaseForm *AForm, int AResult);
// Masks a password box: typed text is never shown.
void MaskPasswordBox(QLineEdit *ABox);
// Gives ABox the keyboard focus and selects its text.
void FocusAndSelect(QLineEdit *ABox);
// Runs AAction instead of the key's own effect when AKey is pressed in
// AControl (the key is consumed).
void OnControlKey(QWidget *AControl, int AKey, std::function<void()> AAction);
// Runs AAction when the left button is released over AControl.
void OnControlClick(QWidget *AControl, std::function<void()> AAction);
// Posts QuivetMainFormCmd with ACode to the main window, when there is one.
void PostMainFormCmd(TQVBaseApp *App, int32_t ACode);
// The note store of the account's local store; nullptr when there is none.
TQVBaseLocalNoteStore *NoteStoreOf(TQVBaseQuivetUser *AUser);

// The warning of the password dialogs: the text and its image become
// visible, fade in to 0.85 in 0.2 s and, 6 s later, out again in 0.2 s.
// Each warning starts the fade anew.
class TDialogWarning {
public:
  static constexpr int FadeMs = 200;
  static constexpr int HoldMs = 6000;
  static constexpr double Opacity = 0.85;

  void Bind(QWidget *AImage, QWidget *AText);
  void Show(const QString &AText);
  void Hide();
  QString Text() const;
  bool IsShown() const;

private:
  QPointer<QWidget> fImage;
  QPointer<QWidget> fText;
  QPointer<QPropertyAnimation> fFade;
};

class TChrome;
class TQVBaseApp;
class TvgQVJuiBrowser;

// Loads ABrowser's address into AView, placed in the browser's host panel
// and kept at the panel's size from then on; false (nothing loaded) when
// the browser engine does not run or there is no address.  Callers set the
// address they checked before calling.
bool StartPageView(TChrome &AView, TvgQVJuiBrowser &ABrowser, TQVBaseApp *App);
