// The splash window; see tappsplashjuictrl.h.
#include "ui/dialogs/tappsplashjuictrl.h"

#include "base/bases/tqvbaseappuimgr.h"
#include "base/files/quivet_pathname.h"
#include "base/settings/quivet_folders.h"
#include "session/tinitext.h"
#include "session/tqvnetwork.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/formbase/tfrmqvbase.h"
#include "ui/forms/juialign.h"
#include "ui/forms/juicontrols.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>

namespace {

// True when APath is a regular file whose real place is inside AFolder.
bool IsFileInside(const QString &APath, const QString &AFolder) {
  // canonicalFilePath resolves links and ".." and comes back empty for a path that does not exist,
  // so a link inside the folder that points elsewhere is refused. The slash added to the folder
  // makes the match end at a whole name: with /d/AppData, the file /d/AppData-old/a.png does not
  // pass.
  const QFileInfo file(APath);
  const QString folder = QFileInfo(AFolder).canonicalFilePath();
  const QString real = file.canonicalFilePath();
  return file.isFile() && !folder.isEmpty() && !real.isEmpty() &&
         real.startsWith(folder + QLatin1Char('/'));
}

// The entry's picture: its path, else its file name under "splash/"; empty
// when neither is a file inside the AppData folder.
QString EntryPicture(const QString &AAppDataFolder, const QString &AFile) {
  if (AFile.isEmpty())
    return {};
  // The entry is tried as written first; a relative path here is resolved against the working
  // directory, not against the AppData folder.
  if (IsFileInside(AFile, AAppDataFolder))
    return QFileInfo(AFile).canonicalFilePath();
  const QString name = SplashFileName(AFile);
  const QString local = IncludeTrailingSlash(AAppDataFolder) + QStringLiteral("splash/") + name;
  return !name.isEmpty() && IsFileInside(local, AAppDataFolder) ? local : QString();
}

} // namespace

TAppSplashJuiCtrl::TAppSplashJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned)
    : TBaseVgJuiFormCtrl(AForm, App, AIsOwned) {}

TAppSplashJuiCtrl::~TAppSplashJuiCtrl() {
  // The shared pointer is cleared only while it still names this form, so another splash form
  // registered since then stays registered.
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  if (ui && Form() && ui->BaseUIData().SplashForm == Form())
    ui->BaseUIData().SplashForm = nullptr;
  // A pending task holds a handler that captured this controller. Stopping the task and emptying
  // its handler keeps the timer from calling into a destroyed object.
  if (PNormalTimerTask task = fAutoHideTimerTask) {
    fAutoHideTimerTask = nullptr;
    task->IsLoop = false;
    task->ActiveStatus = TimerTaskFinished;
    task->OnTimerEvent = nullptr;
    task->ObjectParam = nullptr;
    task->CloseFormParam = nullptr;
  }
}

TfrmBaseVG *TAppSplashJuiCtrl::MakeForm(TQVBaseApp *App, const QString &AJuiFile,
                                        QString *ALoadError) {
  auto *form = new TfrmBaseVG(nullptr, App, nullptr);
  form->setWindowFlag(Qt::Tool, true); // no taskbar button
  auto *ctrl = new TAppSplashJuiCtrl(form, App, true);
  form->SetFormCtrl(ctrl);
  const QString themes = App && App->Path() ? App->Path()->GetQVV90AppVerThemeDataPath()
                                            : QFileInfo(AJuiFile).absolutePath();
  if (ctrl->LoadFromJUI(form->vgRoot1(), themes, AJuiFile))
    return form;
  // The error text is copied out before the form is deleted; the controller is not touched after
  // that.
  if (ALoadError)
    *ALoadError = ctrl->LoadError();
  delete form;
  return nullptr;
}

// Wall-clock time as milliseconds: the UTC count plus the zone's offset. At UTC+8 the offset is
// 28800 s, so 28800000 is added. The dates in splash.ini are compared with this value, so they
// count in local time too.
qint64 TAppSplashJuiCtrl::LocalNowMs() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
}

QString TAppSplashJuiCtrl::ChooseSplashFile(const QString &AAppDataFolder,
                                            const QString &AThemesPath, qint64 ANow) {
  const QString ini = IncludeTrailingSlash(AAppDataFolder) + QStringLiteral("splash.ini");
  TIniText list;
  if (!AAppDataFolder.isEmpty() && QFileInfo(ini).isFile() && list.Load(ini)) {
    const int64_t count = list.IntValue(QStringLiteral("Splash"), QStringLiteral("Count"), 0);
    // Sections run from Splash0 to Splash(Count-1), and the first usable one wins, so their order
    // is their priority.
    for (int64_t i = 0; i < count; ++i) {
      const QString section = QStringLiteral("Splash") + QString::number(i);
      // Both bounds are exclusive: start 1000 and expire 2000 admit 1001 to 1999. An entry without
      // expireDate reads as 0 and is passed over, as is a gap in the numbering.
      if (list.IntValue(section, QStringLiteral("startDate"), 0) >= ANow ||
          list.IntValue(section, QStringLiteral("expireDate"), 0) <= ANow)
        continue;
      const QString picture =
          EntryPicture(AAppDataFolder, list.Value(section, QStringLiteral("file")));
      // An entry that is in date but has no usable picture does not end the search; the next one
      // is tried.
      if (!picture.isEmpty())
        return picture;
    }
  }
  const QString theme =
      IncludeTrailingSlash(AThemesPath) + QStringLiteral("default/splash/splash.png");
  return !AThemesPath.isEmpty() && QFileInfo(theme).isFile() ? theme : QString();
}

void TAppSplashJuiCtrl::AfterLoadJui() {
  TBaseVgJuiFormCtrl::AfterLoadJui();
  fImage_Background = BindVgControl<TvgQVJuiRect>(*this, QStringLiteral("imgBackground"));
  fTxt_Version = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtVersion"));
  if (fTxt_Version)
    fTxt_Version->SetText(QStringLiteral("QUIVET V") + App()->GetProductVersion());
  fTxt_CopyRight = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtCopyRight"));
}

// Needs the controls bound by AfterLoadJui. The result tells whether a picture file was chosen,
// not whether it could be decoded; the window is set up either way.
bool TAppSplashJuiCtrl::Initialize() {
  TQVBaseAppPath *path = App() ? App()->Path() : nullptr;
  if (path) {
    const QString root = path->V90AppDataRootPath();
    const QString appData =
        root.isEmpty() ? QString() : IncludeTrailingSlash(root) + QStringLiteral("AppData");
    if (!appData.isEmpty())
      QDir().mkpath(appData);
    fSplashFile = ChooseSplashFile(appData, path->GetQVV90AppVerThemeDataPath(), LocalNowMs());
  }
  auto *window = dynamic_cast<TfrmQVBase *>(Form());
  if (!window)
    return !fSplashFile.isEmpty();
  // A pixmap is null for an empty path or an undecodable file; the window then keeps its size and
  // background colour.
  if (const QPixmap picture(fSplashFile); !picture.isNull() && fImage_Background) {
    // The picture is the rectangle's fill: the scene draws it, the
    // rectangle's own colour no longer covers it.
    fImage_Background->SetFillColor(Qt::transparent);
    window->SetSceneImage(picture);
    window->resize(picture.size());
  }
  window->SetCenterOnScreen(true);
  window->setWindowFlag(Qt::FramelessWindowHint, true);
  window->SetQVIsTopMost(true);
  // Placed only after the resize above, because the position is worked out from the window's
  // current height and width.
  PlaceText(fTxt_Version);
  PlaceText(fTxt_CopyRight);
  return !fSplashFile.isEmpty();
}

// Along the window's bottom edge, its bottom padding above it, centred.
void TAppSplashJuiCtrl::PlaceText(QWidget *AText) {
  auto *text = qobject_cast<TvgQVJuiText *>(AText);
  QWidget *window = dynamic_cast<QWidget *>(Form());
  if (!text || !window)
    return;
  SetJuiAlign(text, TJuiAlign::None);
  // A window 300 high with a text 20 high and bottom padding 10 gives top 270.
  const int top = window->height() - text->height() - JuiPaddingOf(text).bottom();
  text->setGeometry(0, top, window->width(), text->height());
  text->SetHorzAlign(Qt::AlignHCenter);
  text->SetVertAlign(Qt::AlignVCenter);
}

void TAppSplashJuiCtrl::Execute() {
  TfrmAppBaseForm *form = Form();
  if (!form)
    return;
  form->ShowForm(nullptr);
  auto *window = dynamic_cast<TfrmQVBase *>(form);
  // While a hide task is pending, a repeated call shows the form again but starts no second
  // countdown.
  if (!window || fAutoHideTimerTask)
    return;
  fAutoHideTimerTask = window->AddAutoHideTimer(AutoHideMs);
  if (!fAutoHideTimerTask)
    return;
  // The timer drops a task once it has run: forget it first.
  fAutoHideTimerTask->OnTimerEvent =
      [this, close = std::move(fAutoHideTimerTask->OnTimerEvent)](PNormalTimerTask ATask) {
        // If closing destroys this controller, the destructor finds no task and so leaves alone
        // the handler that is still running.
        fAutoHideTimerTask = nullptr;
        close(ATask);
      };
}
