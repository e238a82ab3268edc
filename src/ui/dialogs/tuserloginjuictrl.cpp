// The sign-in dialog (see tuserloginjuictrl.h).
//
// The account list (FillUserNameList) offers, in the order of the account
// store's login history, each account that:
//   1. signed in with a service account (loginQuivet);
//   2. has a unique name not yet listed;
//   3. has a user id not yet listed;
//   4. is not among the removed accounts (",<id>," in TempDeletedUserSID).
// An entry shows the unique name and carries the user id and the login
// account, which is what the service wants (the unique name is for people).
#include "ui/dialogs/tuserloginjuictrl.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/files/quivet_utils.h"
#include "base/model/tqvbaseuserstore.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tqvbasenet.h"
#include "base/settings/tsystemsettings.h"
#include "platform/quivetappcmd.h"
#include "platform/registry.h"
#include "session/tqvuserlogin.h"
#include "ui/dialogs/accountanswer.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/dialogs/tuserlogin3rdjuictrl.h"
#include "ui/dialogs/tuserregisterjuictrl.h"
#include "ui/dialogs/tvgusernamelistboxstylectrl.h"
#include "ui/editor/chrome/tchrome.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/juiwindow.h"
#include "ui/theme/themeart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <set>

namespace {

// Data kept with a list entry: RemoveUserNameEntry reads the user id, UserName reads the login
// account. FillUserNameList must set both.
constexpr int kUserIdRole = Qt::UserRole;
constexpr int kLoginAccountRole = Qt::UserRole + 1;

const QColor kTabOpen(0xFF, 0xFF, 0xFF);
const QColor kTabClosed(0xF4, 0xF7, 0xFA);
const QColor kTabFrame(0xDD, 0xE3, 0xEA);

// Button names come from the theme file, so their case is ignored.
bool SameName(const QString &A, const char *B) {
  return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

// One event hook on a widget; the controller's event object owns it.
class TEventHook : public QObject {
public:
  using THandler = std::function<bool(QEvent *)>;
  // The hook belongs to AOwner, not to the watched widget. Deleting the owner removes its hooks,
  // and Qt drops an event filter when the filter object dies, so no handler runs with a controller
  // that is gone.
  TEventHook(QObject *AOwner, QWidget *AWidget, THandler AHandler)
      : QObject(AOwner), fHandler(std::move(AHandler)) {
    AWidget->installEventFilter(this);
  }

protected:
  // True from the handler swallows the event; false lets the widget handle it as usual.
  bool eventFilter(QObject *, QEvent *AEvent) override { return fHandler(AEvent); }

private:
  THandler fHandler;
};

// The type is tested before the cast, since other events are not key events. Return and the
// keypad's Enter have separate codes.
bool IsEnterKey(QEvent *AEvent) {
  if (AEvent->type() != QEvent::KeyPress)
    return false;
  const int key = static_cast<QKeyEvent *>(AEvent)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The account tab's intro when the theme has no picture for it: the leaf
// and the product's name, centred.
QPixmap DrawnIntro(const QSize &ASize) {
  // A painter cannot work on an empty pixmap, so a control without a size still gets one pixel.
  QPixmap picture(ASize.expandedTo(QSize(1, 1)));
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // The leaf shrinks with a picture lower than 48 pixels.
  const int logo = qMin(48, picture.height());
  QFont name = painter.font();
  name.setPixelSize(22);
  name.setBold(true);
  const QString text = QStringLiteral("沃叶记事");
  const int textWidth = QFontMetrics(name).horizontalAdvance(text);
  // Leaf, a gap of 12 and the text are centred as one block. With a width of 300, a leaf of 48 and
  // a text of 90, left is 75 and the text starts at 135. A picture narrower than the block gives a
  // negative left, which cuts both ends alike.
  const int left = (picture.width() - logo - 12 - textWidth) / 2;
  painter.drawPixmap(left, (picture.height() - logo) / 2, themeart::Logo(logo));
  painter.setFont(name);
  painter.setPen(QColor(0x33, 0x33, 0x33));
  // The two extra pixels keep the last letter from being clipped when the drawn text is slightly
  // wider than measured.
  painter.drawText(QRect(left + logo + 12, 0, textWidth + 2, picture.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
  return picture;
}

// The button is a container whose caption is a text control inside it, so the font is changed on
// the children.
void SetUnderline(QWidget *AButton, bool AOn) {
  for (TvgQVJuiText *text : AButton->findChildren<TvgQVJuiText *>()) {
    QFont font = text->font();
    font.setUnderline(AOn);
    text->setFont(font);
  }
}

} // namespace

TUserLoginJuiCtrl::TUserLoginJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned)
    : TBaseVgJuiFormCtrl(AForm, App, AIsOwned), OpenUrl(ShellOpen),
      fEvents(std::make_unique<QObject>()) {}

// The order matters. Expiring fLife first turns the callbacks held by the browser view and the
// sign-in controller into no-ops, so whatever the view reports while it is destroyed no longer
// reaches this object. The list's style controller gets its callback cleared because it is not
// deleted here.
TUserLoginJuiCtrl::~TUserLoginJuiCtrl() {
  fLife.reset();
  fWeixinBrowser.reset();
  if (fUserNameListBoxStyleCtrl)
    fUserNameListBoxStyleCtrl->OnDeleteItem = nullptr;
}

QWidget *TUserLoginJuiCtrl::FormWidget() const {
  return dynamic_cast<QWidget *>(Form());
}

QString TUserLoginJuiCtrl::ThemesPath() const {
  return App() && App()->Path() ? App()->Path()->GetQVV90AppVerThemeDataPath() : QString();
}

// Entries from the theme are cleared before a tab is shown, since ShowQuivetTab fills the list
// only while it is empty. When the WeChat tab comes first, the list waits for the first switch to
// the account tab.
void TUserLoginJuiCtrl::AfterLoadJui() {
  BindControls();
  if (fUserLoginJuiData.Edit_UserCombo)
    fUserLoginJuiData.Edit_UserCombo->clear();
  if (IsWeixinFirst())
    ShowWeixinTab();
  else
    ShowQuivetTab();
}

// Fields already bound are kept, and a control the theme lacks leaves its field null; later code
// therefore tests a field before using it. The user box is bound before the password box, because
// the tab order needs both.
void TUserLoginJuiCtrl::BindControls() {
  TUserLoginJuiData &data = fUserLoginJuiData;
  // The saved choice is applied once, when the box is found, so a later bind does not undo what
  // the person ticked.
  if (!fKeepLogin && (fKeepLogin = qobject_cast<QCheckBox *>(FindVgObject("chkKeepLogin"))))
    fKeepLogin->setChecked(App() && App()->SystemSettings().IsLastUserCheckAutoLogin);
  if (!data.Layout_LoginQuivet)
    data.Layout_LoginQuivet = FindVgObject(QStringLiteral("rtLoginQuivet"));
  if (QWidget *forget = FindVgObject(QStringLiteral("btnForgetPwd"))) {
    forget->setCursor(Qt::PointingHandCursor);
    // Returning false leaves the button its own hover handling; this hook just adds the underline.
    new TEventHook(fEvents.get(), forget, [forget](QEvent *AEvent) {
      if (AEvent->type() == QEvent::Enter || AEvent->type() == QEvent::Leave)
        SetUnderline(forget, AEvent->type() == QEvent::Enter);
      return false;
    });
  }
  if (!data.Image_Intro)
    data.Image_Intro = qobject_cast<TvgQVJuiImage *>(FindVgObject(QStringLiteral("imgIntro")));
  if (!data.Image_IntroWeixin)
    data.Image_IntroWeixin =
        qobject_cast<TvgQVJuiImage *>(FindVgObject(QStringLiteral("imgIntroWeixin")));
  if (!data.Button_Login)
    data.Button_Login = FindVgObject(QStringLiteral("btnLoginQuivet"));
  // Pairs the address of a field with its control's name, so both tabs share one lookup.
  for (auto [field, name] : {std::pair{&data.LoginTab_Weixin, "btnLoginTab_Weixin"},
                             std::pair{&data.LoginTab_Quivet, "btnLoginTab_Quivet"}})
    if (!*field && (*field = FindVgObject(QLatin1String(name))))
      (*field)->setCursor(Qt::PointingHandCursor);
  if (!data.Edit_User)
    BindUserBox(FindVgObject(QStringLiteral("edtUser")));
  if (!data.Edit_Password &&
      (data.Edit_Password = qobject_cast<QLineEdit *>(FindVgObject(QStringLiteral("edtPwd"))))) {
    data.Edit_Password->setEchoMode(QLineEdit::Password);
    // Enter here signs in, and the key is swallowed so that it does not act on the dialog a second
    // time.
    new TEventHook(fEvents.get(), data.Edit_Password, [this](QEvent *AEvent) {
      if (!IsEnterKey(AEvent))
        return false;
      LoginQuivet();
      return true;
    });
    // An editable combo takes its place in the tab order itself, not through the line edit inside
    // it.
    if (data.Edit_User)
      QWidget::setTabOrder(data.Edit_UserCombo ? static_cast<QWidget *>(data.Edit_UserCombo)
                                               : data.Edit_User,
                           data.Edit_Password);
  }
}

// The theme may give an editable combo or a plain line edit. Edit_User is the text box in both
// cases; Edit_UserCombo stays null for the plain one, which then has no account list. A combo that
// is not editable has no line edit and leaves both null.
void TUserLoginJuiCtrl::BindUserBox(QWidget *ABox) {
  TUserLoginJuiData &data = fUserLoginJuiData;
  if (auto *combo = qobject_cast<QComboBox *>(ABox); combo && combo->lineEdit()) {
    data.Edit_UserCombo = combo;
    data.Edit_User = combo->lineEdit();
    // Otherwise Enter could add the typed text as an entry, one without a user id or login
    // account.
    combo->setInsertPolicy(QComboBox::NoInsert);
    fUserNameListBoxStyleCtrl = new TvgUserNameListBoxStyleCtrl(combo, ThemesPath());
    fUserNameListBoxStyleCtrl->OnDeleteItem = [this](int ARow) { RemoveUserNameEntry(ARow); };
  } else {
    data.Edit_User = qobject_cast<QLineEdit *>(ABox);
  }
  if (!data.Edit_User)
    return;
  // Enter moves on to the password once a name is there. With a blank name it does nothing, and
  // the key is swallowed either way.
  new TEventHook(fEvents.get(), data.Edit_User, [this](QEvent *AEvent) {
    if (!IsEnterKey(AEvent))
      return false;
    if (!fUserLoginJuiData.Edit_User->text().trimmed().isEmpty() && fUserLoginJuiData.Edit_Password)
      fUserLoginJuiData.Edit_Password->setFocus();
    return true;
  });
  data.Edit_User->setFocus();
}

// Either sign is enough: the marker file in the data folder, or "weixin" anywhere in the
// installation channel in any case. The folder is joined without a separator, so its path must end
// in one.
bool TUserLoginJuiCtrl::IsWeixinFirst() const {
  if (!App())
    return false;
  if (App()->Path() && QFileInfo::exists(App()->Path()->GetQVV90AppVerDataPath() +
                                         QStringLiteral("Themes/default/images/weixin.page")))
    return true;
  return App()->GetInstallationChannel().toLower().contains(QLatin1String("weixin"));
}

// The name offered when nobody signed in with a service account before: the
// demo account a local run of the note service made, when there is one.
QString TUserLoginJuiCtrl::OfferedUserName() const {
  // The name in the settings wins; the registry is read only when that is empty, and a missing
  // value counts as an empty name.
  const QString last = App() ? App()->SystemSettings().LastTovikUserName : QString();
  if (!last.isEmpty())
    return last;
  return qvplatform::Registry()
      .read(QStringLiteral("Software\\Quivet\\Service\\"), QStringLiteral("OfferLogin"))
      .value_or(QString())
      .trimmed();
}

// Can run many times, since each switch to the tab and a failed WeChat page come here. It puts the
// offered name back into the user box, replacing what was typed there.
void TUserLoginJuiCtrl::ShowQuivetTab() {
  TUserLoginJuiData &data = fUserLoginJuiData;
  fIsWeixinTab = false;
  // Filled before the name is set. A list the person has emptied is filled again here, but removed
  // accounts stay out because their ids are in the settings.
  if (data.Edit_UserCombo && data.Edit_UserCombo->count() == 0)
    FillUserNameList();
  if (data.Edit_User) {
    data.Edit_User->setText(OfferedUserName());
    if (!data.Edit_User->text().isEmpty() && data.Edit_Password)
      data.Edit_Password->setFocus();
    else
      data.Edit_User->setFocus();
  }
  SetTabLooks(data.LoginTab_Quivet, data.LoginTab_Weixin);
  // The browser is hidden, not destroyed, so the WeChat tab can show the same page again without
  // starting a new view.
  if (data.Chrome_Weixin)
    data.Chrome_Weixin->hide();
  if (data.Image_IntroWeixin)
    data.Image_IntroWeixin->hide();
  if (data.Layout_LoginQuivet)
    data.Layout_LoginQuivet->show();
  LoadIntro(data.Image_Intro, "login_quivet.png");
}

// Once the first page has failed, the tab no longer opens: the hint is shown and the current tab
// stays, because nothing has been changed yet at that point.
void TUserLoginJuiCtrl::ShowWeixinTab() {
  TUserLoginJuiData &data = fUserLoginJuiData;
  if (fWeixinPage.IsUnserved()) {
    Hint(SignInWayUnservedText(QStringLiteral("微信")));
    return;
  }
  fIsWeixinTab = true;
  if (data.Image_IntroWeixin) {
    data.Image_IntroWeixin->setCursor(Qt::PointingHandCursor);
    // The mark on the widget keeps the hook single. Without it, a third visit to the tab would
    // leave three hooks and one click would open the help page three times.
    if (!data.Image_IntroWeixin->property("qvClickHook").toBool()) {
      data.Image_IntroWeixin->setProperty("qvClickHook", true);
      new TEventHook(fEvents.get(), data.Image_IntroWeixin, [this](QEvent *AEvent) {
        if (AEvent->type() == QEvent::MouseButtonRelease)
          DoButtonClickEvent(QStringLiteral("imgIntroWeixin"));
        return false;
      });
    }
    data.Image_IntroWeixin->show();
    data.Image_IntroWeixin->raise();
  }
  if (data.Layout_LoginQuivet)
    data.Layout_LoginQuivet->hide();
  SetTabLooks(data.LoginTab_Weixin, data.LoginTab_Quivet);
  // A page's answer is taken only while the page's sign-in is pending.
  if (auto *login = dynamic_cast<TQVUserLogin *>(App() ? App()->GetUserLogin() : nullptr))
    login->BeginLoginByPage(loginWeixin);
  // When MakeWeixinBrowser could not make a browser, the field is still null and the next visit
  // tries again.
  if (data.Chrome_Weixin)
    data.Chrome_Weixin->show();
  else
    MakeWeixinBrowser();
  LoadIntro(data.Image_IntroWeixin, "login_weixin.png");
}

// The open tab uses one colour for fill and hover, so it does not react to the mouse; the closed
// one darkens slightly and gets a frame. A tab that is not a TvgQVJuiRect keeps the theme's look.
void TUserLoginJuiCtrl::SetTabLooks(QWidget *AOpen, QWidget *AClosed) {
  if (auto *open = qobject_cast<TvgQVJuiRect *>(AOpen)) {
    open->SetFillColor(kTabOpen);
    open->SetHoverColor(kTabOpen);
    open->SetStrokeThickness(0);
    open->update();
  }
  if (auto *closed = qobject_cast<TvgQVJuiRect *>(AClosed)) {
    closed->SetFillColor(kTabClosed);
    closed->SetHoverColor(kTabClosed.darker(104));
    closed->SetStrokeColor(kTabFrame);
    closed->SetStrokeThickness(1);
    closed->update();
  }
}

// Only the account tab has a drawn substitute; the WeChat picture stays as it is when the file is
// missing.
void TUserLoginJuiCtrl::LoadIntro(TvgQVJuiImage *AImage, const char *AFile) {
  if (!AImage)
    return;
  const QString file =
      JuiThemePicture(ThemesPath(), QStringLiteral("default"), QLatin1String(AFile));
  if (!file.isEmpty())
    AImage->SetPicture(QPixmap(file));
  else if (AImage == fUserLoginJuiData.Image_Intro)
    AImage->SetPicture(DrawnIntro(AImage->size()));
}

// Needs the engine, the account layout as a place and the network settings; lacking one, it makes
// nothing. The control belongs to the layout's parent and the view to fWeixinBrowser.
void TUserLoginJuiCtrl::MakeWeixinBrowser() {
  TUserLoginJuiData &data = fUserLoginJuiData;
  TChromeApp *engine = TChromeApp::Instance();
  QWidget *place = data.Layout_LoginQuivet;
  if (!engine || !place || !App() || !App()->Net())
    return;
  auto *browser = new TvgQVJuiBrowser(place->parentWidget());
  // The page takes the account layout's rectangle, which is hidden while this tab is open.
  browser->setGeometry(place->geometry());
  data.Chrome_Weixin = browser;
  fWeixinBrowser = std::make_unique<TChrome_Login>(App(), Form());
  TChrome_Login &view = *fWeixinBrowser;
  browser->SetUrl(App()->Net()->DefApiProto() + App()->Net()->quivet_passport_site() +
                  QStringLiteral("/service/login?type=weixin&from=pc"));
  // The callbacks hold a weak reference and test it before touching this object. They are set
  // before StartPageView, so the first page's events are not missed.
  std::weak_ptr<int> life = fLife;
  view.OnLoadEnd = [this, life](int AStatus, const CefRef<ICefFrame> &AFrame) {
    if (life.expired() || !AFrame)
      return;
    // The frame is captured by value, which keeps it alive for the reader. The page's text is
    // fetched only when DoWeixinLoadEnd asks for it.
    DoWeixinLoadEnd(AStatus, AFrame->GetUrl(), AFrame->IsMain(),
                    [AFrame] { return AFrame->GetText(); });
  };
  view.OnResourceResponse = [this, life](int AStatus, const QString &AUrl) {
    // The answer page is about to load: the window steps aside.
    if (!life.expired() && AStatus == 200 && App()->Net() &&
        IsAccountAnswerAddress(*App()->Net(), AUrl, AccountAnswerLoginPath) && FormWidget())
      FormWidget()->hide();
  };
  browser->show();
  StartPageView(view, *browser, App());
}

// True only when an account answer was taken. A failed first page is handled before anything else;
// after that, a load counts only with a 2xx status, in the main frame and on the answer address,
// and other loads are ordinary steps of the sign-in.
bool TUserLoginJuiCtrl::DoWeixinLoadEnd(int AHttpStatus, const QString &AUrl, bool AIsMainFrame,
                                        const std::function<QString()> &APageText) {
  // The account site does not offer the WeChat sign-in: the account tab
  // comes back in place of the engine's error page.
  if (fWeixinPage.FirstPageFailed(AHttpStatus, AIsMainFrame)) {
    // Someone already back on the account tab keeps what they typed, since ShowQuivetTab would
    // overwrite the name; the hint is shown in both cases.
    if (fIsWeixinTab)
      ShowQuivetTab();
    Hint(SignInWayUnservedText(QStringLiteral("微信")));
    return false;
  }
  TQVBaseUserLogin *login = App() ? App()->GetUserLogin() : nullptr;
  if (AHttpStatus < 200 || AHttpStatus >= 300 || !AIsMainFrame || !login || !App()->Net() ||
      !IsAccountAnswerAddress(*App()->Net(), AUrl, AccountAnswerLoginPath))
    return false;
  // Set before the answer is handed over, so the controller already has the keep-sign-in choice
  // when it takes the account.
  login->SetIsKeepLogin(fKeepLogin && fKeepLogin->isChecked());
  if (!TakeAccountAnswer(*login, APageText()))
    return false;
  App()->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_LoginDone, 0);
  return true;
}

// Turns the shown name back into the login account. If "Anna" is the current entry and carries
// "a17", the result is "a17"; edited to "Annab", it is "Annab". The text is compared because a
// combo can keep its current index while its text is edited. An entry without a login account
// gives the shown name.
QString TUserLoginJuiCtrl::UserName() const {
  const TUserLoginJuiData &data = fUserLoginJuiData;
  const QString typed = data.Edit_User ? data.Edit_User->text().trimmed() : QString();
  if (QComboBox *combo = data.Edit_UserCombo) {
    const int index = combo->currentIndex();
    if (index >= 0 && combo->itemText(index) == typed) {
      const QString account = combo->itemData(index, kLoginAccountRole).toString().trimmed();
      if (!account.isEmpty())
        return account;
    }
  }
  return typed;
}

// Rebuilds the list and keeps the text of the box. The text is read first because clearing the
// combo also clears its edit field.
void TUserLoginJuiCtrl::FillUserNameList() {
  QComboBox *combo = fUserLoginJuiData.Edit_UserCombo;
  if (!combo)
    return;
  const QString typed = combo->currentText();
  combo->clear();
  TQVBaseUserStore *store = App() ? App()->UserStore() : nullptr;
  if (store) {
    const QString removed = App()->SystemSettings().TempDeletedUserSID;
    std::set<int64_t> seen;
    const int32_t count = store->GetLoginHistoryUserCount(nullptr);
    for (int32_t i = 0; i < count; ++i) {
      PRT_LoginUserInfo entry = store->GetLoginHistoryUserInfo(i);
      // The order of the tests matters, because the insert records the id as it tests it. With (1,
      // a), (2, a), (2, b), the second is dropped by its name before id 2 is recorded, so the
      // third is still listed. The commas around the id make it match whole: ",34," is not found
      // in ",12,345,".
      if (!entry || entry->LoginType != loginQuivet || entry->UniqueName.isEmpty() ||
          combo->findText(entry->UniqueName, Qt::MatchExactly) >= 0 ||
          !seen.insert(entry->UserID).second ||
          removed.contains(u',' + QString::number(entry->UserID) + u','))
        continue;
      combo->addItem(entry->UniqueName);
      combo->setItemData(combo->count() - 1, QVariant::fromValue<qint64>(entry->UserID),
                         kUserIdRole);
      combo->setItemData(combo->count() - 1, entry->LoginAccount, kLoginAccountRole);
    }
  }
  // Adding the first entry to an empty combo can select it and put its name into the box. The
  // selection is undone first, since that clears the text, and the typed text is restored after
  // it.
  combo->setCurrentIndex(-1);
  combo->setEditText(typed);
}

// Takes the entry out of the list and notes its id in the settings; the account itself is not
// deleted here. The id and the typed text are read before removeItem, which drops the entry's data
// and may change the text.
void TUserLoginJuiCtrl::RemoveUserNameEntry(int AIndex) {
  QComboBox *combo = fUserLoginJuiData.Edit_UserCombo;
  if (!combo || AIndex < 0 || AIndex >= combo->count() || !App())
    return;
  const int64_t userID = combo->itemData(AIndex, kUserIdRole).toLongLong();
  const QString typed = combo->currentText();
  combo->removeItem(AIndex);
  combo->setEditText(typed);
  TSystemSettings &settings = App()->SystemSettings();
  // The leading comma starts the form the list's filter searches: removing 12 and then 345 gives
  // ",12,345,".
  if (settings.TempDeletedUserSID.isEmpty())
    settings.TempDeletedUserSID = QStringLiteral(",");
  settings.TempDeletedUserSID += QString::number(userID) + u',';
  // Without a store or when saving fails, the removal still holds in the settings in memory, and
  // just a log line tells of it.
  if (TQVBaseUserStore *store = App()->UserStore();
      !store || !SaveSystemSettingsToDB(settings, *store))
    App()->QVLog(QStringLiteral("quivet.login"),
                 QStringLiteral("[TUserLoginJuiCtrl] the account list's removal is not saved"),
                 true, 0);
}

// The base class goes first, and the WeChat picture's click hook also comes in here. A known name
// counts as taken even when nothing could be opened; false means the name is not one of these.
bool TUserLoginJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  if (TBaseVgJuiFormCtrl::DoButtonClickEvent(AButtonName))
    return true;
  TQVBaseNet *net = App() ? App()->Net() : nullptr;
  if (SameName(AButtonName, "btnLoginTab_Quivet")) {
    ShowQuivetTab();
  } else if (SameName(AButtonName, "btnLoginTab_Weixin")) {
    ShowWeixinTab();
  } else if (SameName(AButtonName, "btnLoginZarl")) {
    // A theme without the keep-sign-in box counts as not ticked, here and in the other ways of
    // signing in.
    OpenLogin3rd(App(), loginZarlV4, fKeepLogin && fKeepLogin->isChecked());
  } else if (SameName(AButtonName, "btnLoginSina")) {
    OpenLogin3rd(App(), loginSina, fKeepLogin && fKeepLogin->isChecked());
  } else if (SameName(AButtonName, "btnLoginQQ")) {
    OpenLogin3rd(App(), loginQQ, fKeepLogin && fKeepLogin->isChecked());
  } else if (SameName(AButtonName, "btnRegister")) {
    OpenUserRegister(App());
  } else if (SameName(AButtonName, "btnLoginQuivet")) {
    LoginQuivet();
  } else if (SameName(AButtonName, "btnSetting")) {
    if (App() && App()->UI())
      App()->UI()->ShowNetSettingForm(nullptr);
  } else if (SameName(AButtonName, "btnForgetPwd")) {
    if (net)
      OpenUrl(net->DefApiProto() + net->quivet_passport_site() +
              QStringLiteral("/account/forgetpassword"));
  } else if (SameName(AButtonName, "btnPrivacy")) {
    if (net)
      OpenUrl(net->quivet_homepage_url() + QStringLiteral("/home/privacy/"));
  } else if (SameName(AButtonName, "btnOpenRegLink")) {
    if (net)
      OpenUrl(net->quivet_register_url());
  } else if (SameName(AButtonName, "imgIntroWeixin")) {
    if (net)
      OpenUrl(net->DefApiProto() + net->quivet_passport_site() + QStringLiteral("/wx/help"));
  } else {
    return false;
  }
  return true;
}

// Started by the button and by Enter in the password box. The name is trimmed by UserName, but the
// password is passed exactly as typed, so blanks in it count.
void TUserLoginJuiCtrl::LoginQuivet() {
  TUserLoginJuiData &data = fUserLoginJuiData;
  const QString name = UserName();
  if (name.isEmpty() || !data.Edit_Password || data.Edit_Password->text().isEmpty()) {
    Hint(QString::fromUtf8(EnterNameAndPasswordHint));
    // The focus goes to the first box that is missing something, the name before the password.
    if (QLineEdit *box = name.isEmpty() ? data.Edit_User : data.Edit_Password)
      box->setFocus();
    return;
  }
  // Tested before BeginBusy: without a controller no failure would ever come back, and the panel
  // would stay disabled.
  TQVBaseUserLogin *login = App() ? App()->GetUserLogin() : nullptr;
  if (!login)
    return;
  std::weak_ptr<int> life = fLife;
  // The failure handler and the busy state are set before the sign-in starts, so even an immediate
  // failure finds EndBusy something to undo. The controller may keep the handler after this dialog
  // is gone, hence the life test.
  login->SetOnLoginFail([this, life](PLoginError AError) {
    if (!life.expired())
      DoOnLoginFail(AError);
  });
  BeginBusy();
  login->SetIsKeepLogin(fKeepLogin && fKeepLogin->isChecked());
  // The WeChat tab and the other services use the same controller with their own types, so the
  // type is set again for each attempt.
  login->SetLoginType(loginQuivet);
  login->LoginQuivet(name, data.Edit_Password->text());
}

// The panel is released before the hint is shown, so another try is possible at once. A null error
// or an empty message gives the default text.
void TUserLoginJuiCtrl::DoOnLoginFail(PLoginError ALoginError) {
  EndBusy();
  const QString message = ALoginError ? ALoginError->Message : QString();
  Hint(message.isEmpty() ? QString::fromUtf8(TQVUserLogin::DefaultFailMessage) : message);
}

void TUserLoginJuiCtrl::Hint(const QString &AText) {
  if (App() && App()->UI())
    App()->UI()->ShowAppMsgHint(AText, HintMs, Form());
}

// Dims and disables the dialog's panel while the service is asked. The busy flag is set even when
// there is no panel to dim.
void TUserLoginJuiCtrl::BeginBusy() {
  QWidget *form = FormWidget();
  auto *dialog = dynamic_cast<TJuiDialogForm *>(Form());
  QWidget *panel = dialog ? dialog->ClientLayout() : nullptr;
  fIsBusy = true;
  if (!form || !panel)
    return;
  auto *dim = new QGraphicsOpacityEffect(panel);
  dim->setOpacity(0.6);
  // The panel takes over the effect and deletes it when it is replaced or cleared.
  panel->setGraphicsEffect(dim);
  panel->setEnabled(false);
  // The indicator is a child of the form, not of the panel, so it is neither dimmed nor disabled
  // with it. It is made once and reused.
  if (!fAniIndicator)
    fAniIndicator = new TvgQVJuiAniIndicator(form);
  // Centred on the form: one of 455 by 344 puts it at 200, 150.
  fAniIndicator->setGeometry((form->width() - 55) / 2, (form->height() - 44) / 2, 55, 44);
  fAniIndicator->setEnabled(true);
  fAniIndicator->show();
  fAniIndicator->raise();
}

// Undoes BeginBusy and can be called without it, since each step then changes nothing that
// matters. The indicator is hidden and kept for the next attempt.
void TUserLoginJuiCtrl::EndBusy() {
  auto *dialog = dynamic_cast<TJuiDialogForm *>(Form());
  QWidget *panel = dialog ? dialog->ClientLayout() : nullptr;
  fIsBusy = false;
  if (fAniIndicator) {
    fAniIndicator->setEnabled(false);
    fAniIndicator->hide();
  }
  if (!panel)
    return;
  panel->setGraphicsEffect(nullptr);
  // Enabled before the focus is set, because a box in a disabled panel cannot take it. The
  // password box gets it, ready for another try.
  panel->setEnabled(true);
  if (fUserLoginJuiData.Edit_Password)
    fUserLoginJuiData.Edit_Password->setFocus();
}
