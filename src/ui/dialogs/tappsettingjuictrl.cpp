// The settings dialog; see tappsettingjuictrl.h.
#include "ui/dialogs/tappsettingjuictrl.h"

#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/model/tqvbaseuserstore.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tqvbasenet.h"
#include "platform/quivetappcmd.h"
#include "session/tqvusersession.h"
#include "ui/controls/vg_controls_n.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/forms/juicontrols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <unistd.h>

namespace {

// Fills the settings dialog from the system record and the signed-in user's record, and writes
// back what was changed. The entry points for the whole dialog, its network page and its lock page
// load both records, choose a tab through the click handler and show the window. Save works on
// copies: the Read methods check the boxes into them, and the first error ends the save before
// anything is written. WriteSettings then changes the system, the store and the live records, in
// that order. Controls are bound by name and may be null, so their uses are guarded.
const QString kPasswordsDiffer = QStringLiteral("新密码不一致，请重新输入。");
const QString kWrongPassword = QStringLiteral("密码不正确，请重新输入。");
const QString kBlankPassword = QStringLiteral("新密码不能只由空格组成，请重新输入。");
const QString kSyncMinutes = QStringLiteral("自动同步间隔应为1到1440之间的整数（分钟）。");
const QString kLockMinutes = QStringLiteral("自动锁定时间应为1到1440之间的整数（分钟）。");
const QString kProxyPort = QStringLiteral("代理端口应为1到65535之间的数字。");
const QString kDataPathInvalid =
    QStringLiteral("数据目录应为一个已存在、可写入的文件夹的完整路径。");
const QString kDataPathInside = QStringLiteral("新的数据目录不能位于当前数据目录之中。");
const QString kHotKeyInvalid = QStringLiteral("热键“%1”无效，请重新设置。");
const QString kHotKeyTwice = QStringLiteral("热键“%1”被设置了两次，请重新设置。");
const QString kHotKeyTaken = QStringLiteral("热键“%1”无法注册，可能已被其他程序占用。");
const QString kAutoRunFailed = QStringLiteral("无法设置开机自动启动。");
const QString kNotepadDefaultFailed = QStringLiteral("无法设置文本文件的默认程序。");
const QString kSaveFailed = QStringLiteral("设置保存失败，请稍后重试。");

const QStringList kFonts = {QStringLiteral("微软雅黑"),  QStringLiteral("宋体"),
                            QStringLiteral("新宋体"),    QStringLiteral("Arial"),
                            QStringLiteral("Tahoma"),    QStringLiteral("Verdana"),
                            QStringLiteral("Sans-Serif")};
// The proxy type of each item of the type box, in item order.
const TProxyType kProxyTypes[] = {proxyHttp, proxySocks4, proxySocks5};

const QColor kTabActive(0xE3, 0xEC, 0xF7);
// Name of the Qt property that keeps a tab's own fill colour, so ShowTab can give it back after
// the highlight.
const char *const kTabBaseColour = "qvTabBaseColour";

// A null box reads as not ticked, which matters where a caller does not test for the box first.
bool IsTicked(const QCheckBox *ABox) {
  return ABox && ABox->isChecked();
}

void SetTicked(QCheckBox *ABox, bool AValue) {
  if (ABox)
    ABox->setChecked(AValue);
}

void SetText(QLineEdit *ABox, const QString &AText) {
  if (ABox)
    ABox->setText(AText);
}

// The canonical form of a folder, or its cleaned form when it does not exist.
QString CanonicalFolder(const QString &APath) {
  // Qt resolves symbolic links here and returns an empty string for a path that does not exist,
  // hence the fallback. Two routes to one folder thus compare equal in ReadDataPath.
  const QString canonical = QFileInfo(APath).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(APath) : canonical;
}

// The added slash makes the test stop at folder names: "/data2" is not inside "/data", because
// "/data2/" does not start with "/data/", while "/data/x" is. An empty folder contains nothing.
bool IsSameOrInside(const QString &APath, const QString &AFolder) {
  if (AFolder.isEmpty())
    return false;
  const QString folder = AFolder.endsWith(QLatin1Char('/')) ? AFolder : AFolder + QLatin1Char('/');
  return APath == AFolder || (APath + QLatin1Char('/')).startsWith(folder);
}

} // namespace

// Brings the box's text to the form that is stored and compared, without blanks around the plus
// signs: "Ctrl + N" becomes "Ctrl+N".
QString HotKeyStoredText(const QString &ABoxText) {
  QStringList parts = ABoxText.split(QLatin1Char('+'));
  for (QString &part : parts)
    part = part.trimmed();
  // "Ctrl + +" would split into an empty last part: the key is the plus.
  if (parts.size() >= 2 && parts.last().isEmpty() && parts.at(parts.size() - 2).isEmpty()) {
    // "Ctrl + +" arrives as "Ctrl", "" and "". Dropping the last part and turning the other empty
    // one into the plus gives "Ctrl++" when joined.
    parts.removeLast();
    parts.last() = QStringLiteral("+");
  }
  return parts.join(QLatin1Char('+'));
}

// Turns a stored text back into modifiers and a key code. An empty text, an unknown modifier or a
// key name that no code yields gives no result, which ReadHotKeys reports as invalid.
std::optional<THotKey> ParseHotKeyText(const QString &AText) {
  const QString text = HotKeyStoredText(AText);
  if (text.isEmpty())
    return std::nullopt;
  // The split is the plus before the key name. In "Ctrl+Shift+N" it is the last one, at 10; in
  // "Ctrl++" the last plus is the key itself, so the split is at 4 and the name is "+". Without a
  // plus it is -1 and the whole text is the key.
  const qsizetype split =
      text.endsWith(QStringLiteral("++")) ? text.size() - 2 : text.lastIndexOf(QLatin1Char('+'));
  const QString keyName = split < 0 ? text : text.mid(split + 1);
  THotKey hotKey;
  if (split > 0) {
    for (const QString &name : text.left(split).split(QLatin1Char('+'))) {
      if (name.compare(QLatin1String("Ctrl"), Qt::CaseInsensitive) == 0)
        hotKey.Modifiers |= HotKeyCtrl;
      else if (name.compare(QLatin1String("Shift"), Qt::CaseInsensitive) == 0)
        hotKey.Modifiers |= HotKeyShift;
      else if (name.compare(QLatin1String("Alt"), Qt::CaseInsensitive) == 0)
        hotKey.Modifiers |= HotKeyAlt;
      else if (name.compare(QLatin1String("Win"), Qt::CaseInsensitive) == 0)
        hotKey.Modifiers |= HotKeyWin;
      else
        return std::nullopt;
    }
  }
  // The name is found by asking HotKeyToText for each code in turn, so reading and writing use the
  // same names. Code 0 is left out because it stands for no key in the boxes; the first match
  // wins.
  for (uint32_t key = 1; key < 256; ++key) {
    const THotKeyText named = HotKeyToText(key, 0);
    if (named.Usable && named.Text.compare(keyName, Qt::CaseInsensitive) == 0) {
      hotKey.Key = key;
      return hotKey;
    }
  }
  return std::nullopt;
}

TAppSettingJuiCtrl::TAppSettingJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned)
    : TBaseVgJuiFormCtrl(AForm, App, AIsOwned) {}

// A save from the lock-only view locks the account as soon as the window
// goes away, when it has a lock password.
TAppSettingJuiCtrl::~TAppSettingJuiCtrl() {
  // The account must still be the current one, so a user who has signed out or been replaced since
  // the save is not locked through the old pointer.
  TQVBaseUserSession *session = App() ? App()->UserSession() : nullptr;
  if (fUserToLock && session && session->CurrentUser() == fUserToLock &&
      fUserToLock->HasLocalLockPassword())
    session->LockUser();
}

// Only the value 1 counts as portable. It turns off the data folder controls and makes
// ReadDataPath ignore the box.
bool TAppSettingJuiCtrl::IsPortable() const {
  return App() && App()->Path() && App()->Path()->IsGreenVersion() == 1;
}

TQVBaseQuivetUser *TAppSettingJuiCtrl::User() const {
  return Form() ? Form()->User() : nullptr;
}

// The order matters: BindControls fills the pointers that the later steps use, and the hot key
// boxes and proxy radios are built on pages it has found.
void TAppSettingJuiCtrl::AfterLoadJui() {
  TBaseVgJuiFormCtrl::AfterLoadJui();
  BindControls();
  TAppSettingJuiData &d = fAppSettingJuiData;
  MaskPasswordBox(d.Edit_UserOldPwd);
  MaskPasswordBox(d.Edit_UserNewPwd);
  MaskPasswordBox(d.Edit_UserNewRePwd);
  MaskPasswordBox(d.Edit_ProxyPwd);
  // Enter walks through the lock page from the old password to the new one, its repeat and the
  // hint. A pair with a null end is left out.
  const std::pair<QLineEdit *, QLineEdit *> enterMoves[] = {
      {d.Edit_UserOldPwd, d.Edit_UserNewPwd},
      {d.Edit_UserNewPwd, d.Edit_UserNewRePwd},
      {d.Edit_UserNewRePwd, d.Edit_UserPwdHint}};
  for (const auto &[from, to] : enterMoves)
    if (from && to)
      QObject::connect(from, &QLineEdit::returnPressed, to, [to] { FocusAndSelect(to); });
  // The items must stand in the order of kProxyTypes, because loading and saving turn an index
  // into a type through that array. A list that already has items is left alone.
  if (d.Edit_ProxyType && d.Edit_ProxyType->count() == 0)
    d.Edit_ProxyType->addItems(
        {QStringLiteral("HTTP"), QStringLiteral("SOCKS4"), QStringLiteral("SOCKS5")});
  SetupFontControls();
  if (d.Check_AutoSync && d.Edit_AutoSyncTime) {
    QLineEdit *box = d.Edit_AutoSyncTime;
    // This follows later clicks only: a toggled signal needs a change of state, so
    // LoadUserSettings sets the first enabled state itself.
    QObject::connect(d.Check_AutoSync, &QCheckBox::toggled, box,
                     [box](bool AOn) { box->setEnabled(AOn); });
  }
  HideError();
  MakeHotKeyBoxes();
  MakeProxyRadios();
  // Four of the tabs belong to an account and are hidden when nobody is signed in; the network tab
  // is shown in both cases.
  const bool signedIn = User() != nullptr;
  for (QWidget *tab : {d.TabButton_Normal.data(), d.TabButton_Person.data(),
                       d.TabButton_HotKey.data(), d.TabButton_Lock.data()})
    SetVgVisible(tab, signedIn);
  SetVgVisible(d.TabButton_Net, true);
  // The colours must be noted before the first ShowTab, which paints over them. Later the
  // highlight itself would be recorded as the tab's own colour.
  for (QWidget *tab : {d.TabButton_Normal.data(), d.TabButton_Person.data(),
                       d.TabButton_HotKey.data(), d.TabButton_Lock.data(), d.TabButton_Net.data()})
    if (auto *rect = qobject_cast<TvgQVJuiRect *>(tab))
      rect->setProperty(kTabBaseColour, rect->BaseFillColor());
  if (IsPortable()) {
    if (d.Edit_DataPath)
      d.Edit_DataPath->setEnabled(false);
    if (d.Button_DataPath)
      d.Button_DataPath->setEnabled(false);
  }
}

// Links each field to its control by name; the names are a contract with the theme's file, so a
// rename has to be made on both sides. This runs before any other use of the record.
void TAppSettingJuiCtrl::BindControls() {
  TAppSettingJuiData &d = fAppSettingJuiData;
  const auto check = [this](const char *AName) {
    return BindVgControl<QCheckBox>(*this, QLatin1String(AName));
  };
  const auto edit = [this](const char *AName) {
    return BindVgControl<QLineEdit>(*this, QLatin1String(AName));
  };
  const auto any = [this](const char *AName) { return FindVgObject(QLatin1String(AName)); };
  d.CheckBox_AutoRun = check("chkAutoRun");
  d.CheckBox_NotepadDefault = check("chkNotepadDefault");
  d.CheckBox_UserShowToolBar = check("chkShowToolBar");
  d.CheckBox_UserShowChildNotes = check("chkShowChildNotes");
  d.CheckBox_UserConfirmDeleteCategory = check("chkConfirmDeleteCategory");
  d.CheckBox_UserConfirmDeleteNote = check("chkConfirmDeleteNote");
  d.CheckBox_UserConfirmDeleteAttach = check("chkConfirmDeleteAttach");
  d.Edit_AutoSyncTime = edit("edtAutoSyncTime");
  d.CheckBox_LockOnMin = check("chkLockOnMin");
  d.CheckBox_LockTimer = check("chkLockTimer");
  d.Edit_LockTimer = edit("edtLockTimer");
  d.Edit_UserOldPwd = edit("edtOldPwd");
  d.Edit_UserNewPwd = edit("edtNewPwd");
  d.Edit_UserNewRePwd = edit("edtNewRePwd");
  d.Edit_UserPwdHint = edit("edtPwdHint");
  d.Image_Lock_Error = any("imgErrAlert");
  d.Text_Lock_Error = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtErrAlert"));
  d.Check_AutoSync = check("chkAutoSync");
  d.Check_AutoAttach = check("chkAutoAttach");
  d.Layout_Proxy = any("ltProxy");
  d.Edit_ProxyType = BindVgControl<QComboBox>(*this, QStringLiteral("edtProxyType"));
  d.Edit_ProxyIP = edit("edtProxyIP");
  d.Edit_ProxyPort = edit("edtProxyPort");
  d.Edit_ProxyUser = edit("edtProxyUser");
  d.Edit_ProxyPwd = edit("edtProxyPwd");
  d.Edit_DataPath = edit("edtDataPath");
  d.Button_DataPath = any("btnDataPath");
  d.Combo_Fonts = BindVgControl<QComboBox>(*this, QStringLiteral("comboFont"));
  d.Track_FontSize = BindVgControl<QSlider>(*this, QStringLiteral("trackFontSize"));
  d.Text_FontSize = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtFontSize"));
  d.Text_FontPreview_Eng = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtPreviewEng"));
  d.Text_FontPreview_Zhcn = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtPreviewZhcn"));
  d.TabButton_Normal = any("tabbutton_normal");
  d.TabButton_Person = any("tabbutton_person");
  d.TabButton_HotKey = any("tabbutton_hotkey");
  d.TabButton_Lock = any("tabbutton_lock");
  d.TabButton_Net = any("tabbutton_net");
  d.TabLayout_Normal = any("layout_normal");
  d.TabLayout_Person = any("layout_person");
  d.TabLayout_HotKey = any("layout_hotkey");
  d.TabLayout_Lock = any("layout_lock");
  // The network page is named "layout_network" although its button is "tabbutton_net", so one name
  // cannot be derived from the other.
  d.TabLayout_Net = any("layout_network");
}

// Gives the font controls their choices and a starting state, which LoadUserSettings replaces when
// there is a user. The signals are connected after the first values are set, so the call at the
// end draws the first preview.
void TAppSettingJuiCtrl::SetupFontControls() {
  TAppSettingJuiData &d = fAppSettingJuiData;
  if (d.Combo_Fonts) {
    d.Combo_Fonts->clear();
    d.Combo_Fonts->addItems(kFonts);
    d.Combo_Fonts->setCurrentIndex(0);
    QObject::connect(d.Combo_Fonts, &QComboBox::currentIndexChanged, d.Combo_Fonts,
                     [this] { UpdateFontPreview(); });
  }
  if (d.Track_FontSize) {
    d.Track_FontSize->setOrientation(Qt::Horizontal);
    // The slider holds later values to this range: a stored size of 30 comes up as 26, and 26 is
    // what a save would then take from it.
    d.Track_FontSize->setRange(9, 26);
    d.Track_FontSize->setSingleStep(1);
    d.Track_FontSize->setTickInterval(1);
    d.Track_FontSize->setTracking(true);
    d.Track_FontSize->setValue(12);
    QObject::connect(d.Track_FontSize, &QSlider::valueChanged, d.Track_FontSize,
                     [this] { UpdateFontPreview(); });
  }
  UpdateFontPreview();
}

// Draws both samples from the current state of the list and the slider, whichever of them changed.
// With no font selected the text is empty and a sample keeps the family it has.
void TAppSettingJuiCtrl::UpdateFontPreview() {
  TAppSettingJuiData &d = fAppSettingJuiData;
  if (d.Track_FontSize)
    SetVgControlText(d.Text_FontSize, QString::number(d.Track_FontSize->value()));
  for (QWidget *preview : {d.Text_FontPreview_Eng.data(), d.Text_FontPreview_Zhcn.data()}) {
    if (!preview)
      continue;
    QFont font = preview->font();
    if (d.Combo_Fonts && !d.Combo_Fonts->currentText().isEmpty())
      font.setFamily(d.Combo_Fonts->currentText());
    // The size is set in pixels, so the sample does not depend on the screen's resolution in dots
    // per inch.
    if (d.Track_FontSize)
      font.setPixelSize(d.Track_FontSize->value());
    preview->setFont(font);
    preview->update();
  }
}

// Builds the hot key boxes in code on the hot key page. The table holds addresses of the record's
// pointers, so storing the new box there makes it visible to loading and saving; a pointer already
// set is skipped, which keeps a second call from stacking another box.
void TAppSettingJuiCtrl::MakeHotKeyBoxes() {
  TAppSettingJuiData &d = fAppSettingJuiData;
  if (!d.TabLayout_HotKey)
    return;
  const std::pair<QPointer<TvgHotKeyEditBox> *, int> boxes[] = {{&d.Edit_HotKey_ShowOrHide, 48},
                                                                {&d.Edit_HotKey_NewNote, 79},
                                                                {&d.Edit_HotKey_CaptureScreen, 111},
                                                                {&d.Edit_HotKey_Search, 143}};
  for (const auto &[box, top] : boxes) {
    if (*box)
      continue;
    // The box draws no frame of its own: a frame like the text boxes' holds it.
    auto *frame = new TvgQVJuiRect(d.TabLayout_HotKey);
    frame->SetFillColor(Qt::white);
    frame->SetStrokeColor(QColor(0xD3, 0xDD, 0xE6));
    frame->SetCorner(2);
    frame->setGeometry(156, top, 159, 24);
    frame->show();
    auto *made = new TvgHotKeyEditBox(frame);
    made->setProperty("juiStyleResource", QStringLiteral("HotKeyEditBox1Style1"));
    // One pixel is left free on each side, so the frame of 159 by 24 shows around a box of 157 by
    // 22.
    made->setGeometry(1, 1, 157, 22);
    made->show();
    *box = made;
  }
}

// Builds the proxy choices on the network page. Sharing one parent makes Qt treat the radios as
// exclusive, so checking one unchecks the others without a button group.
void TAppSettingJuiCtrl::MakeProxyRadios() {
  TAppSettingJuiData &d = fAppSettingJuiData;
  if (!d.TabLayout_Net)
    return;
  const std::tuple<QPointer<QRadioButton> *, int, const char16_t *> radios[] = {
      {&d.Radio_ProxyNone, 77, u"不使用代理"},
      {&d.Radio_ProxyIE, 100, u"使用IE的代理设置"},
      {&d.Radio_ProxyCustom, 123, u"自定义代理设置"}};
  for (const auto &[radio, top, text] : radios) {
    if (*radio)
      continue;
    auto *made = new QRadioButton(QString::fromUtf16(text), d.TabLayout_Net);
    made->setProperty("juiStyleResource", QStringLiteral("RadioButton1Style1"));
    made->setGeometry(24, top, 128, 19);
    made->show();
    // Changing the choice toggles two radios and so runs the update twice; it computes the result
    // from the current states, so the last call settles it.
    QObject::connect(made, &QRadioButton::toggled, made, [this] { UpdateProxyLayout(); });
    *radio = made;
  }
}

// The proxy fields show for both the IE and the custom choice, and hide for no proxy. When neither
// of those two radios exists, the layout keeps the visibility it had.
void TAppSettingJuiCtrl::UpdateProxyLayout() {
  TAppSettingJuiData &d = fAppSettingJuiData;
  if (!d.Radio_ProxyCustom && !d.Radio_ProxyIE)
    return;
  SetVgVisible(d.Layout_Proxy, (d.Radio_ProxyCustom && d.Radio_ProxyCustom->isChecked()) ||
                                   (d.Radio_ProxyIE && d.Radio_ProxyIE->isChecked()));
}

void TAppSettingJuiCtrl::ShowError(const QString &AText) {
  TAppSettingJuiData &d = fAppSettingJuiData;
  SetVgControlText(d.Text_Lock_Error, AText);
  SetVgVisible(d.Text_Lock_Error, true);
  SetVgVisible(d.Image_Lock_Error, true);
}

void TAppSettingJuiCtrl::HideError() {
  TAppSettingJuiData &d = fAppSettingJuiData;
  SetVgControlText(d.Text_Lock_Error, {});
  SetVgVisible(d.Text_Lock_Error, false);
  SetVgVisible(d.Image_Lock_Error, false);
}

QString TAppSettingJuiCtrl::ErrorText() const {
  const QWidget *text = fAppSettingJuiData.Text_Lock_Error;
  // isHidden tells whether this widget itself was hidden, not whether it is on screen, so an error
  // is returned even while its page or window is not shown.
  return text && !text->isHidden() ? VgControlText(text) : QString();
}

void TAppSettingJuiCtrl::ShowTab(QWidget *AButton, QWidget *ALayout) {
  TAppSettingJuiData &d = fAppSettingJuiData;
  // An error belongs to the attempt that raised it, so changing the tab clears it. This happens
  // even when the page asked for is null and the rest is left as it was.
  HideError();
  if (!ALayout)
    return;
  // Every other page is hidden, not only the last one shown: the theme's
  // file may leave several pages visible, and the first page asked for
  // would otherwise be drawn over them.
  for (QWidget *page : {d.TabLayout_Normal.data(), d.TabLayout_Person.data(),
                        d.TabLayout_HotKey.data(), d.TabLayout_Lock.data(), d.TabLayout_Net.data()})
    if (page != ALayout)
      SetVgVisible(page, false);
  d.ActiveTabLayout = ALayout;
  ALayout->setVisible(true);
  for (QWidget *tab : {d.TabButton_Normal.data(), d.TabButton_Person.data(),
                       d.TabButton_HotKey.data(), d.TabButton_Lock.data(), d.TabButton_Net.data()})
    if (auto *rect = qobject_cast<TvgQVJuiRect *>(tab)) {
      // The chosen tab gets the highlight and the others the colour noted in AfterLoadJui. Null
      // tabs and tabs of another type fail the cast and are passed over.
      rect->SetFillColor(tab == AButton ? kTabActive
                                        : rect->property(kTabBaseColour).value<QColor>());
      rect->update();
    }
}

void TAppSettingJuiCtrl::LoadSystemSettings() {
  TAppSettingJuiData &d = fAppSettingJuiData;
  const TSystemSettings &s = App()->SystemSettings();
  SetTicked(d.CheckBox_AutoRun, s.IsAutoRun);
  // The state found now is kept, so that ApplyNotepadDefault can tell a real change from an
  // untouched box. Without the query function it counts as off.
  fWasNotepadDefault = IsNotepadTextDefault && IsNotepadTextDefault();
  SetTicked(d.CheckBox_NotepadDefault, fWasNotepadDefault);
  // Without a function to change the default the box could do nothing, so it is hidden.
  if (d.CheckBox_NotepadDefault)
    d.CheckBox_NotepadDefault->setVisible(bool(SetNotepadTextDefault));
  // At most one comparison below holds. Checking that radio makes Qt uncheck the rest, so the
  // order of the three calls does not matter.
  const TProxyKind kind = s.Proxy.ProxyKind;
  if (d.Radio_ProxyNone)
    d.Radio_ProxyNone->setChecked(kind == proxyKindNone);
  if (d.Radio_ProxyIE)
    d.Radio_ProxyIE->setChecked(kind == proxyIE);
  if (d.Radio_ProxyCustom)
    d.Radio_ProxyCustom->setChecked(kind == proxyCustom);
  UpdateProxyLayout();
  if (d.Edit_ProxyType) {
    // A type that is not in the array leaves -1, which shows no selection; ReadSystemSettings
    // decides what to do with that on saving.
    int index = -1;
    for (int i = 0; i < int(std::size(kProxyTypes)); ++i)
      if (kProxyTypes[i] == s.Proxy.ProxyType)
        index = i;
    d.Edit_ProxyType->setCurrentIndex(index);
  }
  SetText(d.Edit_DataPath, s.DataPath);
  SetText(d.Edit_ProxyIP, s.Proxy.ProxyServer);
  SetText(d.Edit_ProxyPort, s.Proxy.ProxyPort);
  SetText(d.Edit_ProxyUser, s.Proxy.ProxyUserName);
  SetText(d.Edit_ProxyPwd, s.Proxy.ProxyPassword);
}

void TAppSettingJuiCtrl::LoadUserSettings() {
  TQVBaseQuivetUser *user = User();
  // Without a user, or when the settings do not load, the user controls stay as they are. Save
  // makes the same test and then leaves the user's record out.
  if (!user || !user->LoadUserSetting() || !user->UserSetting())
    return;
  const TUserSettings &s = *user->UserSetting();
  TAppSettingJuiData &d = fAppSettingJuiData;
  SetTicked(d.CheckBox_UserShowToolBar, s.IsShowToolbarForm);
  SetTicked(d.CheckBox_UserShowChildNotes, s.IsIncludeChildCategoryNote != 0);
  SetTicked(d.CheckBox_UserConfirmDeleteCategory, s.DialogConfirm.DoOnDeletingCategory);
  SetTicked(d.CheckBox_UserConfirmDeleteNote, s.DialogConfirm.DoOnDeletingNote);
  SetTicked(d.CheckBox_UserConfirmDeleteAttach, s.DialogConfirm.DoOnDeletingAttachment);
  SetTicked(d.Check_AutoSync, s.IsSync_AutoSyncAll);
  SetText(d.Edit_AutoSyncTime, QString::number(s.SyncAutoSyncTime));
  // Set directly because ticking a box that is already in that state sends no signal. An absent
  // tick box counts as on, as it does in ReadUserSettings.
  if (d.Edit_AutoSyncTime)
    d.Edit_AutoSyncTime->setEnabled(!d.Check_AutoSync || d.Check_AutoSync->isChecked());
  SetTicked(d.Check_AutoAttach, s.IsSync_AutoDownloadAttach);
  // findText gives -1 for a font that is not listed. The empty selection is what later tells
  // ReadUserSettings to keep the stored name.
  if (d.Combo_Fonts)
    d.Combo_Fonts->setCurrentIndex(d.Combo_Fonts->findText(s.EditorFontName));
  if (d.Track_FontSize)
    d.Track_FontSize->setValue(s.EditorFontSize);
  UpdateFontPreview();
  SetTicked(d.CheckBox_LockOnMin, s.LockOnMin != 0);
  SetTicked(d.CheckBox_LockTimer, s.AutoLock != 0);
  // Zero means the timer is off, and the box then offers "1" so that ticking it gives a valid
  // value. Whole minutes print without a decimal point, so ReadMinutes can read the text back.
  SetText(d.Edit_LockTimer, s.AutoLock != 0 ? QString::number(s.AutoLock) : QStringLiteral("1"));
  // The record holds only a checksum of the password, so the boxes start empty. Left empty, they
  // make ReadLockPassword keep the lock as it is.
  for (QLineEdit *box :
       {d.Edit_UserOldPwd.data(), d.Edit_UserNewPwd.data(), d.Edit_UserNewRePwd.data()})
    SetText(box, {});
  SetText(d.Edit_UserPwdHint, s.LockPwdHint);
  // The old password is asked for only where a lock exists; the checksum's presence is the sign of
  // that here and in ReadLockPassword.
  const bool hasLock = !s.LocalPasswordCheckSum.isEmpty();
  SetVgVisible(d.Edit_UserOldPwd, hasLock);
  SetVgVisible(FindVgObject(QStringLiteral("lblOldPwd")), hasLock);
  const std::pair<TvgHotKeyEditBox *, QString> hotKeys[] = {
      {d.Edit_HotKey_ShowOrHide, s.HotKeyShowQuivet},
      {d.Edit_HotKey_NewNote, s.HotKeyNewNote},
      {d.Edit_HotKey_CaptureScreen, s.HotKeyCaptureScreen},
      {d.Edit_HotKey_Search, s.HotKeySearch}};
  for (const auto &[box, text] : hotKeys) {
    if (!box)
      continue;
    // A text that does not parse is shown as an empty box with key 0, which ReadHotKeys takes as
    // no hot key.
    const std::optional<THotKey> key = ParseHotKeyText(text);
    box->SetFunKey(key ? key->Modifiers : 0);
    box->SetNormalKey(key ? key->Key : 0);
  }
}

void TAppSettingJuiCtrl::ShowWindow() {
  if (Form())
    Form()->ShowForm(nullptr);
}

// The values are loaded before the window is shown, and the page is chosen by the path a click
// takes, so the tab colours and the error text are reset too.
void TAppSettingJuiCtrl::ShowAppSetting() {
  LoadSystemSettings();
  LoadUserSettings();
  DoButtonClickEvent(QStringLiteral("tabbutton_normal"));
  ShowWindow();
}

// With nobody signed in, LoadUserSettings returns early and the network tab is the only one of the
// five that AfterLoadJui left visible.
void TAppSettingJuiCtrl::ShowNetSetting() {
  LoadSystemSettings();
  LoadUserSettings();
  DoButtonClickEvent(QStringLiteral("tabbutton_net"));
  ShowWindow();
}

// Opens the dialog for the lock page alone. Without that page it returns before loading anything,
// and no window is shown.
void TAppSettingJuiCtrl::ShowLockFirst() {
  TAppSettingJuiData &d = fAppSettingJuiData;
  if (!d.TabLayout_Lock)
    return;
  LoadSystemSettings();
  LoadUserSettings();
  for (QWidget *tab : {d.TabButton_Normal.data(), d.TabButton_Person.data(),
                       d.TabButton_HotKey.data(), d.TabButton_Net.data()})
    SetVgVisible(tab, false);
  DoButtonClickEvent(QStringLiteral("tabbutton_lock"));
  // The one tab left moves to the top of the tab column.
  if (d.TabButton_Lock && d.TabButton_Normal)
    d.TabButton_Lock->move(d.TabButton_Normal->pos());
  // Save reads this flag and marks the account, and the destructor then locks it. It has to be set
  // before the user can press save.
  d.IsShowLock = true;
  ShowWindow();
}

// Names are compared in lower case, so the spelling in the theme's file may vary. The entry points
// call this too, with the name of the tab they want.
bool TAppSettingJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  const QString name = AButtonName.toLower();
  TAppSettingJuiData &d = fAppSettingJuiData;
  if (name == QLatin1String("btnsave")) {
    // The result is set before the form closes, 1 for saved and 2 for cancelled. A failed save
    // leaves the window open with its error text, and the click still counts as handled.
    if (Save()) {
      SetFormModalResult(Form(), 1);
      if (Form())
        Form()->CloseForm(nullptr);
    }
    return true;
  }
  if (name == QLatin1String("btncancel")) {
    SetFormModalResult(Form(), 2);
    if (Form())
      Form()->CloseForm(nullptr);
    return true;
  }
  if (name == QLatin1String("btndatapath")) {
    BrowseDataPath();
    return true;
  }
  const std::tuple<const char *, QWidget *, QWidget *> tabs[] = {
      {"tabbutton_normal", d.TabButton_Normal, d.TabLayout_Normal},
      {"tabbutton_person", d.TabButton_Person, d.TabLayout_Person},
      {"tabbutton_hotkey", d.TabButton_HotKey, d.TabLayout_HotKey},
      {"tabbutton_lock", d.TabButton_Lock, d.TabLayout_Lock},
      {"tabbutton_net", d.TabButton_Net, d.TabLayout_Net}};
  // A tab name is handled here even if its page is null; ShowTab then keeps the present page.
  for (const auto &[tabName, button, layout] : tabs)
    if (name == QLatin1String(tabName)) {
      ShowTab(button, layout);
      return true;
    }
  return TBaseVgJuiFormCtrl::DoButtonClickEvent(AButtonName);
}

// Puts the chosen folder into the box and nothing more; the checks come with the save. An empty
// choice means the user backed out and keeps the text.
void TAppSettingJuiCtrl::BrowseDataPath() {
  QLineEdit *box = fAppSettingJuiData.Edit_DataPath;
  const QString start = box ? box->text() : QString();
  QString chosen;
  // When this function is set it replaces Qt's own folder dialog.
  if (BrowseForFolder) {
    chosen = BrowseForFolder(start);
  } else {
    auto *parent = dynamic_cast<QWidget *>(Form());
    chosen = QFileDialog::getExistingDirectory(parent, {}, start);
  }
  if (!chosen.isEmpty())
    SetText(box, QDir::toNativeSeparators(chosen));
}

bool TAppSettingJuiCtrl::Save() {
  HideError();
  // A copy of the live record: a refused save leaves the live settings untouched, and fields
  // without a box keep their value.
  TSystemSettings system = App()->SystemSettings();
  QString error;
  if (!ReadSystemSettings(system, error)) {
    ShowError(error);
    return false;
  }
  TQVBaseQuivetUser *user = User();
  std::optional<TUserSettings> userSettings;
  // Both records are read and checked before WriteSettings runs, so a bad hot key cannot leave the
  // system part saved without the user part.
  if (user && user->LoadUserSetting() && user->UserSetting()) {
    userSettings = *user->UserSetting();
    if (!ReadUserSettings(*userSettings, error)) {
      ShowError(error);
      return false;
    }
  }
  if (!WriteSettings(system, userSettings ? &*userSettings : nullptr))
    return false;
  // Only noted here, because the window is still open. With no user the pointer is null and the
  // destructor does nothing.
  if (fAppSettingJuiData.IsShowLock)
    fUserToLock = user;
  return true;
}

bool TAppSettingJuiCtrl::ReadSystemSettings(TSystemSettings &ANext, QString &AError) const {
  const TAppSettingJuiData &d = fAppSettingJuiData;
  if (d.CheckBox_AutoRun)
    ANext.IsAutoRun = d.CheckBox_AutoRun->isChecked();
  // Without the radios (a theme without the network page) the kind stays.
  if (d.Radio_ProxyNone || d.Radio_ProxyIE || d.Radio_ProxyCustom)
    ANext.Proxy.ProxyKind = d.Radio_ProxyNone && d.Radio_ProxyNone->isChecked() ? proxyKindNone
                            : d.Radio_ProxyIE && d.Radio_ProxyIE->isChecked()   ? proxyIE
                                                                                : proxyCustom;
  // An index in range gives its type. With no selection, a type of proxyNone becomes HTTP, and
  // another type is kept.
  if (d.Edit_ProxyType) {
    const int index = d.Edit_ProxyType->currentIndex();
    if (index >= 0 && index < int(std::size(kProxyTypes)))
      ANext.Proxy.ProxyType = kProxyTypes[index];
    else if (ANext.Proxy.ProxyType == proxyNone)
      ANext.Proxy.ProxyType = proxyHttp;
  }
  if (d.Edit_ProxyIP)
    ANext.Proxy.ProxyServer = d.Edit_ProxyIP->text().trimmed();
  if (d.Edit_ProxyPort) {
    const QString port = d.Edit_ProxyPort->text().trimmed();
    // An empty port is accepted and stored as empty. Otherwise it must be a whole number: "8080"
    // passes, while "0", "65536" and "80a" are refused.
    bool ok = port.isEmpty();
    if (!ok) {
      const int value = port.toInt(&ok);
      ok = ok && value >= 1 && value <= 65535;
    }
    if (!ok) {
      AError = kProxyPort;
      return false;
    }
    ANext.Proxy.ProxyPort = port;
  }
  // User name and password are taken as typed, unlike the server and port, because blanks may be
  // part of them.
  if (d.Edit_ProxyUser)
    ANext.Proxy.ProxyUserName = d.Edit_ProxyUser->text();
  if (d.Edit_ProxyPwd)
    ANext.Proxy.ProxyPassword = d.Edit_ProxyPwd->text();
  return ReadDataPath(ANext, AError);
}

// A new data folder must be an absolute, existing, writable folder that is
// neither the current data folder nor inside it (the move copies the data
// folder into the new one).
bool TAppSettingJuiCtrl::ReadDataPath(TSystemSettings &ANext, QString &AError) const {
  const QLineEdit *box = fAppSettingJuiData.Edit_DataPath;
  // Returning true with ANext untouched means that no move is asked for; it is not an error.
  if (!box || IsPortable())
    return true;
  const QString text = QDir::fromNativeSeparators(box->text().trimmed());
  const QString current = CanonicalFolder(App()->SystemSettings().DataPath);
  // An unchanged path is accepted before the folder is examined, so other settings can be saved
  // even when the present folder would fail the checks. Cleaning makes "/data/" and "/data" equal.
  if (text.isEmpty() || QDir::cleanPath(text) == QDir::cleanPath(App()->SystemSettings().DataPath))
    return true;
  const QFileInfo info(text);
  // Creating entries in a folder needs both the write and the search permission, hence the two
  // flags together.
  if (!QDir::isAbsolutePath(text) || !info.isDir() ||
      ::access(QFile::encodeName(text).constData(), W_OK | X_OK) != 0) {
    AError = kDataPathInvalid;
    return false;
  }
  // The second comparison uses resolved paths, so a link that leads to the current folder counts
  // as no change, and a link into it is refused.
  const QString target = CanonicalFolder(text);
  if (target == current)
    return true;
  if (IsSameOrInside(target, current)) {
    AError = kDataPathInside;
    return false;
  }
  // Only the wish is recorded in CustomDataPath; DataPath, the folder in use, is not changed here.
  ANext.CustomDataPath = target;
  return true;
}

// The box must not be null; the callers test it. AValue is written only on success. "1" and "1440"
// pass, "0", "1441" and "5.5" do not.
bool TAppSettingJuiCtrl::ReadMinutes(QLineEdit *ABox, int32_t &AValue) const {
  bool ok = false;
  const int value = ABox->text().trimmed().toInt(&ok);
  if (!ok || value < MinMinutes || value > MaxMinutes)
    return false;
  AValue = value;
  return true;
}

bool TAppSettingJuiCtrl::ReadUserSettings(TUserSettings &ANext, QString &AError) const {
  const TAppSettingJuiData &d = fAppSettingJuiData;
  // Both helpers set AError when they refuse. ANext may then be partly filled, which does no harm
  // because Save drops its copy.
  if (!ReadLockPassword(ANext, AError) || !ReadHotKeys(ANext, AError))
    return false;
  if (d.Edit_UserPwdHint)
    ANext.LockPwdHint = d.Edit_UserPwdHint->text();
  if (d.CheckBox_UserShowToolBar)
    ANext.IsShowToolbarForm = d.CheckBox_UserShowToolBar->isChecked();
  if (d.CheckBox_UserConfirmDeleteCategory)
    ANext.DialogConfirm.DoOnDeletingCategory = d.CheckBox_UserConfirmDeleteCategory->isChecked();
  if (d.CheckBox_UserConfirmDeleteNote)
    ANext.DialogConfirm.DoOnDeletingNote = d.CheckBox_UserConfirmDeleteNote->isChecked();
  if (d.CheckBox_UserConfirmDeleteAttach)
    ANext.DialogConfirm.DoOnDeletingAttachment = d.CheckBox_UserConfirmDeleteAttach->isChecked();
  if (d.CheckBox_UserShowChildNotes)
    ANext.IsIncludeChildCategoryNote = d.CheckBox_UserShowChildNotes->isChecked() ? 1 : 0;
  // With automatic sync off the interval is stored as 0 and the box is not read, so a bad text in
  // the disabled box cannot stop the save.
  ANext.IsSync_AutoSyncAll = !d.Check_AutoSync || d.Check_AutoSync->isChecked();
  if (!ANext.IsSync_AutoSyncAll) {
    ANext.SyncAutoSyncTime = 0;
  } else if (d.Edit_AutoSyncTime && !ReadMinutes(d.Edit_AutoSyncTime, ANext.SyncAutoSyncTime)) {
    AError = kSyncMinutes;
    return false;
  }
  if (d.Check_AutoAttach)
    ANext.IsSync_AutoDownloadAttach = d.Check_AutoAttach->isChecked();
  // A font the box does not list stays as it was.
  if (d.Combo_Fonts && d.Combo_Fonts->currentIndex() >= 0)
    ANext.EditorFontName = d.Combo_Fonts->currentText();
  if (d.Track_FontSize)
    ANext.EditorFontSize = d.Track_FontSize->value();
  // Unlike the settings above, the two lock options do not keep their old value when their box is
  // null: they read as off.
  ANext.LockOnMin = IsTicked(d.CheckBox_LockOnMin) ? 1 : 0;
  // Zero is the stored form of "off", as LoadUserSettings expects. A ticked timer with "10" in its
  // box is stored as 10.
  ANext.AutoLock = 0;
  if (IsTicked(d.CheckBox_LockTimer) && d.Edit_LockTimer) {
    int32_t minutes = 0;
    if (!ReadMinutes(d.Edit_LockTimer, minutes)) {
      AError = kLockMinutes;
      return false;
    }
    ANext.AutoLock = float(minutes);
  }
  return true;
}

// With a lock password set, both changing and clearing it need the old one,
// whatever boxes the theme's file has: a missing old-password box reads as
// an empty one.
bool TAppSettingJuiCtrl::ReadLockPassword(TUserSettings &ANext, QString &AError) const {
  const TAppSettingJuiData &d = fAppSettingJuiData;
  const QString newText = d.Edit_UserNewPwd ? d.Edit_UserNewPwd->text() : QString();
  const QString repeat = d.Edit_UserNewRePwd ? d.Edit_UserNewRePwd->text() : QString();
  // The texts are compared before trimming, so "ab" and "ab " differ and the user is asked again.
  if (newText != repeat) {
    AError = kPasswordsDiffer;
    return false;
  }
  // The trimmed form only decides whether a password was given; the checksum is made from the full
  // text, blanks included.
  const QString newPassword = newText.trimmed();
  if (newPassword.isEmpty() && !newText.isEmpty()) {
    AError = kBlankPassword;
    return false;
  }
  const bool hasLock = !ANext.LocalPasswordCheckSum.isEmpty();
  // Without a lock nothing has to be proved: a new password sets one, and empty boxes leave the
  // account without.
  if (!hasLock) {
    if (!newPassword.isEmpty())
      ANext.LocalPasswordCheckSum = LocalLockPasswordChecksum(newText);
    return true;
  }
  const QString oldText = d.Edit_UserOldPwd ? d.Edit_UserOldPwd->text() : QString();
  // An empty old password together with empty new ones means that the user did not touch the lock,
  // so it stays. With a new password it is refused.
  if (oldText.trimmed().isEmpty()) {
    if (!newPassword.isEmpty()) {
      AError = kWrongPassword;
      return false;
    }
    return true;
  }
  TQVBaseUserSession *session = App()->UserSession();
  // The old password is checked as typed, to match the untrimmed text its checksum was made from.
  // Without a session it cannot be checked, so the change is refused.
  if (!session || !session->CheckUserLocalPassword(User(), oldText)) {
    AError = kWrongPassword;
    return false;
  }
  // With the right old password, empty new boxes remove the lock and a new text replaces it.
  ANext.LocalPasswordCheckSum =
      newPassword.isEmpty() ? QString() : LocalLockPasswordChecksum(newText);
  return true;
}

bool TAppSettingJuiCtrl::ReadHotKeys(TUserSettings &ANext, QString &AError) const {
  const TAppSettingJuiData &d = fAppSettingJuiData;
  // Each box is paired with the field of ANext it fills. The order also decides which of two equal
  // keys is reported: the later one.
  const std::pair<TvgHotKeyEditBox *, QString *> boxes[] = {
      {d.Edit_HotKey_ShowOrHide, &ANext.HotKeyShowQuivet},
      {d.Edit_HotKey_NewNote, &ANext.HotKeyNewNote},
      {d.Edit_HotKey_CaptureScreen, &ANext.HotKeyCaptureScreen},
      {d.Edit_HotKey_Search, &ANext.HotKeySearch}};
  QStringList taken;
  for (const auto &[box, setting] : boxes) {
    if (!box)
      continue;
    // A box holding only modifiers has key 0 and counts as empty, so its setting is cleared.
    const QString text = box->NormalKey() == 0 ? QString() : HotKeyStoredText(box->Text());
    if (text.isEmpty()) {
      setting->clear();
      continue;
    }
    // The text must parse, because LoadUserSettings uses the same parser to show the key again
    // next time.
    if (!ParseHotKeyText(text)) {
      AError = kHotKeyInvalid.arg(text);
      return false;
    }
    // Case is ignored, as it is in the parser. Empty boxes never reach this list, so several
    // actions may go without a key.
    if (taken.contains(text, Qt::CaseInsensitive)) {
      AError = kHotKeyTwice.arg(text);
      return false;
    }
    // An optional test: when no function is set, a valid text that is not used twice is accepted
    // as it is.
    if (CanRegisterHotKey && !CanRegisterHotKey(text)) {
      AError = kHotKeyTaken.arg(text);
      return false;
    }
    taken << text;
    *setting = text;
  }
  return true;
}

// Returns true also when there is nothing to do; AChanged alone tells WriteSettings whether there
// is a step to undo.
bool TAppSettingJuiCtrl::ApplyNotepadDefault(bool &AChanged) {
  AChanged = false;
  const QCheckBox *box = fAppSettingJuiData.CheckBox_NotepadDefault;
  if (!box || !SetNotepadTextDefault || box->isChecked() == fWasNotepadDefault)
    return true;
  if (!SetNotepadTextDefault(box->isChecked())) {
    ShowError(kNotepadDefaultFailed);
    return false;
  }
  // The new state becomes the one to compare with, so a second save from the same window does not
  // apply it again.
  fWasNotepadDefault = box->isChecked();
  AChanged = true;
  return true;
}

// The steps outside the store come first because they can be undone, then the store, and last the
// live records. A failure at any of the checked steps takes back the earlier ones, shows its error
// and returns false.
bool TAppSettingJuiCtrl::WriteSettings(const TSystemSettings &ASystem, const TUserSettings *AUser) {
  TSystemSettings &current = App()->SystemSettings();
  TSystemSettings next = ASystem;
  const bool wasAutoRun = current.IsAutoRun;
  if (next.IsAutoRun != wasAutoRun) {
    const bool wanted = next.IsAutoRun;
    // The copy is put back to the old state first because SetAutoRun is judged by the flag it
    // leaves in the record. Going from off to on, a flag still off afterwards means failure.
    next.IsAutoRun = wasAutoRun;
    SetAutoRun(next, wanted);
    if (next.IsAutoRun != wanted) {
      ShowError(kAutoRunFailed);
      return false;
    }
  }
  bool notepadChanged = false;
  if (!ApplyNotepadDefault(notepadChanged)) {
    // The two flags differ only if the start entry was changed above, so an untouched one is not
    // written again.
    if (next.IsAutoRun != wasAutoRun)
      SetAutoRun(next, wasAutoRun);
    return false;
  }
  TQVBaseUserStore *store = App()->UserStore();
  if (!store || !SaveSystemSettingsToDB(next, *store)) {
    if (next.IsAutoRun != wasAutoRun)
      SetAutoRun(next, wasAutoRun);
    // ApplyNotepadDefault has already moved the field to the new state, so its opposite is the old
    // one. The field follows only if the undo succeeds.
    if (notepadChanged && SetNotepadTextDefault(!fWasNotepadDefault))
      fWasNotepadDefault = !fWasNotepadDefault;
    ShowError(kSaveFailed);
    return false;
  }
  // The live record is replaced only after the store has accepted the new one, so a failed save
  // leaves the running program on its old settings.
  current = next;
  TQVBaseQuivetUser *user = User();
  if (AUser && user && user->UserSetting()) {
    // A real copy, taken before the record is overwritten; a reference would show the new values
    // on both sides of the comparison below.
    const TUserSettings before = *user->UserSetting();
    *user->UserSetting() = *AUser;
    user->SaveUserSetting();
    user->ApplyUserSetting();
    ShowUserSettingChanges(before, *AUser);
  }
  return true;
}

// The windows that read these settings once, when they were made, are told,
// so a confirmed change shows at once and not only after the next sign-in.
void TAppSettingJuiCtrl::ShowUserSettingChanges(const TUserSettings &ABefore,
                                                const TUserSettings &AAfter) {
  TQVBaseAppUIMgr *ui = App()->UI();
  if (!ui)
    return;
  // Name and size share one notice, so changing both tells the windows once, and an unchanged font
  // causes no notice.
  if (ABefore.EditorFontName != AAfter.EditorFontName ||
      ABefore.EditorFontSize != AAfter.EditorFontSize)
    ui->NotifyEditorFontChange();
  // The new value picks the command, to show or to hide the tool bar. A save that leaves the flag
  // alone posts nothing.
  if (ABefore.IsShowToolbarForm != AAfter.IsShowToolbarForm)
    App()->PostMessage(qvplatform::QuivetAppCmd,
                       AAfter.IsShowToolbarForm ? qvplatform::QuivetAppCmd_ShowToolBar
                                                : qvplatform::QuivetAppCmd_HideToolBar,
                       0);
}
