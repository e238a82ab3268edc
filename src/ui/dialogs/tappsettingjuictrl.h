// The settings dialog ("AppSetting"): machine-wide settings (start with the
// desktop session, proxy, data folder) and, with a signed-in account, that
// account's settings (toolbar, confirmations, note list, sync, editor font,
// local lock, hot keys), on five pages chosen by tab buttons.
//
// Saving is all or nothing:
//   1. Read every control into copies of the system and the account's
//      settings, checking as it goes (passwords, old password, numbers, data
//      folder, proxy port, hot keys).  A failure shows its message in the
//      dialog and nothing has been written.
//   2. Only then write: the autostart entry, the system settings, the
//      account's settings; then apply them (timers, hot keys).
// Cancel therefore leaves every setting as it was.  A saved change of the
// editor font reaches every open editor, and of the desk toolbar's tick the
// toolbar, at once.
//
// The lock password: with a lock password set, changing or clearing it
// needs the old one, checked by the user session against the stored salted
// check value, whether or not the theme's file has an old-password box.  A
// new password is stored only as a fresh salted check value.  The proxy
// password box is masked and its text is never logged.
//
// A stored proxy type the type box does not list (SOCKS4A) stays as it is
// unless the user picks another (no type at all is saved as HTTP, the type
// a proxy given only its server and port is used as); so does an editor
// font the font box does not list.
#pragma once

#include "base/settings/tsystemsettings.h"
#include "base/settings/tusersettings.h"
#include "ui/forms/qvuijsonform.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSlider;
class TvgHotKeyEditBox;
class TQVBaseQuivetUser;

struct TAppSettingJuiData {
  QPointer<QCheckBox> CheckBox_AutoRun;
  // The notepad as the desktop's default program for text files.
  QPointer<QCheckBox> CheckBox_NotepadDefault;
  QPointer<QCheckBox> CheckBox_UserShowToolBar;
  QPointer<QCheckBox> CheckBox_UserShowChildNotes;
  QPointer<QCheckBox> CheckBox_UserConfirmDeleteCategory;
  QPointer<QCheckBox> CheckBox_UserConfirmDeleteNote;
  QPointer<QCheckBox> CheckBox_UserConfirmDeleteAttach;
  QPointer<QLineEdit> Edit_AutoSyncTime;
  QPointer<QCheckBox> CheckBox_LockOnMin;
  QPointer<QCheckBox> CheckBox_LockTimer;
  QPointer<QLineEdit> Edit_LockTimer;
  QPointer<QLineEdit> Edit_UserOldPwd;
  QPointer<QLineEdit> Edit_UserNewPwd;
  QPointer<QLineEdit> Edit_UserNewRePwd;
  QPointer<QLineEdit> Edit_UserPwdHint;
  QPointer<QWidget> Image_Lock_Error;
  QPointer<QWidget> Text_Lock_Error;
  QPointer<QCheckBox> Check_AutoSync;
  QPointer<QCheckBox> Check_AutoAttach;
  QPointer<QWidget> Layout_Proxy;
  QPointer<QRadioButton> Radio_ProxyCustom;
  QPointer<QRadioButton> Radio_ProxyIE;
  QPointer<QRadioButton> Radio_ProxyNone;
  QPointer<QComboBox> Edit_ProxyType;
  QPointer<QLineEdit> Edit_ProxyIP;
  QPointer<QLineEdit> Edit_ProxyPort;
  QPointer<QLineEdit> Edit_ProxyUser;
  QPointer<QLineEdit> Edit_ProxyPwd;
  QPointer<QLineEdit> Edit_DataPath;
  QPointer<QWidget> Button_DataPath;
  QPointer<QComboBox> Combo_Fonts;
  QPointer<QSlider> Track_FontSize;
  QPointer<QWidget> Text_FontSize;
  QPointer<QWidget> Text_FontPreview_Eng;
  QPointer<QWidget> Text_FontPreview_Zhcn;
  QPointer<TvgHotKeyEditBox> Edit_HotKey_ShowOrHide;
  QPointer<TvgHotKeyEditBox> Edit_HotKey_NewNote;
  QPointer<TvgHotKeyEditBox> Edit_HotKey_CaptureScreen;
  QPointer<TvgHotKeyEditBox> Edit_HotKey_Search;
  QPointer<QWidget> TabButton_Normal;
  QPointer<QWidget> TabButton_Person;
  QPointer<QWidget> TabButton_HotKey;
  QPointer<QWidget> TabButton_Lock;
  QPointer<QWidget> TabButton_Net;
  QPointer<QWidget> TabLayout_Normal;
  QPointer<QWidget> TabLayout_Person;
  QPointer<QWidget> TabLayout_HotKey;
  QPointer<QWidget> TabLayout_Lock;
  QPointer<QWidget> TabLayout_Net;
  QPointer<QWidget> ActiveTabLayout;
  bool IsShowLock = false;
};

// "Ctrl+Shift+F11" (the stored form) from a hot-key box's "Ctrl + Shift +
// F11", and back: the virtual key and modifier bits of a stored text, or
// nullopt when it names no usable key.
QString HotKeyStoredText(const QString &ABoxText);
struct THotKey {
  uint32_t Modifiers = 0;
  uint32_t Key = 0;
};
std::optional<THotKey> ParseHotKeyText(const QString &AText);

class TAppSettingJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  static constexpr int MinMinutes = 1;
  static constexpr int MaxMinutes = 1440;

  TAppSettingJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);
  ~TAppSettingJuiCtrl() override;

  TAppSettingJuiData &Data() { return fAppSettingJuiData; }

  void AfterLoadJui() override;
  void ShowAppSetting();
  void ShowNetSetting();
  void ShowLockFirst();
  bool DoButtonClickEvent(const QString &AButtonName) override;
  // Checks everything, then writes everything; false (with the message
  // shown) when something was refused, and then nothing was written.
  bool Save();
  // The message shown for the last refused save; empty when none is shown.
  QString ErrorText() const;

  // Whether the desktop would accept a hot key ("Ctrl+Shift+F11"); unset,
  // every well-formed key is taken.  The hot-key manager sets it.
  std::function<bool(const QString &AHotKey)> CanRegisterHotKey;
  // The folder picker: the chosen folder, or empty when cancelled.  Unset,
  // the desktop's folder dialog is used.
  std::function<QString(const QString &AStartFolder)> BrowseForFolder;
  // The desktop's default program for text files: whether the notepad is it,
  // and making it so (true) or handing the choice back (false); false when
  // the desktop could not be changed.  Unset, the choice is not offered.
  std::function<bool()> IsNotepadTextDefault;
  std::function<bool(bool AAsDefault)> SetNotepadTextDefault;

private:
  TQVBaseQuivetUser *User() const;
  // The portable installation keeps its data beside the program.
  bool IsPortable() const;
  void BindControls();
  void MakeHotKeyBoxes();
  void MakeProxyRadios();
  void SetupFontControls();
  void UpdateFontPreview();
  void UpdateProxyLayout();
  void ShowTab(QWidget *AButton, QWidget *ALayout);
  void ShowError(const QString &AText);
  void HideError();
  void LoadSystemSettings();
  void LoadUserSettings();
  void ShowWindow();
  bool ReadSystemSettings(TSystemSettings &ANext, QString &AError) const;
  bool ReadDataPath(TSystemSettings &ANext, QString &AError) const;
  bool ReadUserSettings(TUserSettings &ANext, QString &AError) const;
  bool ReadLockPassword(TUserSettings &ANext, QString &AError) const;
  bool ReadMinutes(QLineEdit *ABox, int32_t &AValue) const;
  bool ReadHotKeys(TUserSettings &ANext, QString &AError) const;
  bool WriteSettings(const TSystemSettings &ASystem, const TUserSettings *AUser);
  void ShowUserSettingChanges(const TUserSettings &ABefore, const TUserSettings &AAfter);
  void BrowseDataPath();
  // The notepad's default choice as the box asks for it; false (shown) when
  // the desktop refused.  AChanged: the desktop was changed.
  bool ApplyNotepadDefault(bool &AChanged);

  TAppSettingJuiData fAppSettingJuiData;
  // The account a save from the lock-only view locks when the window goes
  // (accounts outlive every window).
  TQVBaseQuivetUser *fUserToLock = nullptr;
  // What the desktop said when the settings were shown.
  bool fWasNotepadDefault = false;
};
