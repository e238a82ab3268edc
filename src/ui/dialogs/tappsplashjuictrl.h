// The start-up splash window ("AppSplash").
//
// The picture: the first entry of the downloaded splash list (splash.ini in
// the data root's "AppData/" folder) that is valid now (startDate < now <
// expireDate, both in milliseconds of local wall-clock time since
// 1970-01-01) and whose picture exists, else the theme's
// "default/splash/splash.png".  An entry's "file" that does not exist is
// looked for by its file name in "splash/" beside splash.ini.
//
// The list is downloaded, so its "file" is outside input: a picture is only
// ever read when its canonical path is a regular file inside the AppData
// folder (which holds "splash/"); any other path of the machine counts as
// missing.
//
// The window closes itself after AutoHideMs through the window base's
// auto-hide task; the destructor defuses that task, so a window closed
// earlier is never closed twice.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "ui/forms/qvuijsonform.h"

#include <QPointer>

class TfrmBaseVG;
class TvgQVJuiRect;
class TvgQVJuiText;

class TAppSplashJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  static constexpr int32_t AutoHideMs = 2500;

  TAppSplashJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);
  ~TAppSplashJuiCtrl() override;

  // A borderless window owning its controller, AJuiFile loaded into its
  // root; nullptr (logged by the caller from ALoadError) when it cannot load.
  static TfrmBaseVG *MakeForm(TQVBaseApp *App, const QString &AJuiFile, QString *ALoadError);

  // The picture for ANow (see the head of this file); empty without one.
  static QString ChooseSplashFile(const QString &AAppDataFolder, const QString &AThemesPath,
                                  qint64 ANow);
  // Milliseconds from 1970-01-01 00:00 to the current local wall-clock time.
  static qint64 LocalNowMs();

  void AfterLoadJui() override;
  // Shows the chosen picture and places the window; true when a picture
  // file exists.
  bool Initialize();
  // Shows the window; the first time also arms the auto-close.
  void Execute();

  PNormalTimerTask AutoHideTimerTask() const { return fAutoHideTimerTask; }
  const QString &SplashFile() const { return fSplashFile; }

private:
  void PlaceText(QWidget *AText);

  QPointer<TvgQVJuiRect> fImage_Background;
  QPointer<TvgQVJuiText> fTxt_Version;
  QPointer<TvgQVJuiText> fTxt_CopyRight;
  PNormalTimerTask fAutoHideTimerTask = nullptr;
  QString fSplashFile;
};
