// The account dialogs; see tuserinfodialogjuictrl.h.
#include "ui/dialogs/tuserinfodialogjuictrl.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/files/quivet_utils.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/tqvbasenet.h"
#include "platform/windowregistry.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/dialogs/tnoteinfopaneljuictrl.h"
#include "ui/editor/chrome/tchrome.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/forms/juicontrols.h"

#include <QLineEdit>
#include <QUrl>

#include <cmath>

namespace {

// Fills one of the dialog's fact boxes. A theme without a line edit of that name is skipped, so
// themes may leave facts out. Read-only rather than disabled, the text can still be selected and
// copied.
void ShowReadOnly(TBaseVgJuiFormCtrl &ACtrl, const char *AName, const QString &AText) {
  if (auto *box = BindVgControl<QLineEdit>(ACtrl, QLatin1String(AName))) {
    box->setText(AText);
    box->setReadOnly(true);
  }
}

// The page's address goes through AccountPageAddress before anything shows
// it; the view is nullptr while no browser engine runs.
std::unique_ptr<TChrome> OpenCheckedPage(TBaseVgJuiFormCtrl &ACtrl, TvgQVJuiBrowser *ABrowser) {
  // Null when the theme has no browser control. The callers keep the result as it is, so null
  // simply means no page runs.
  if (!ABrowser)
    return nullptr;
  // The checked address replaces the theme's before the engine test, so the control holds it even
  // when no view is made.
  ABrowser->SetUrl(AccountPageAddress(ACtrl.App()->Net(), ABrowser->Url()));
  if (!TChromeApp::Instance())
    return nullptr;
  // A view that does not start is destroyed on return, because the null result leaves its owner
  // here.
  auto view = std::make_unique<TChrome>(ACtrl.App(), ACtrl.Form());
  return StartPageView(*view, *ABrowser, ACtrl.App()) ? std::move(view) : nullptr;
}

} // namespace

// The text is trimmed first, so blanks around a theme's address do not matter. Without network
// settings neither the main site nor the service's hosts are known, hence the blank page.
QString AccountPageAddress(const TQVBaseNet *ANet, const QString &AThemeUrl) {
  const QString blank = QStringLiteral("about:blank");
  const QString url = AThemeUrl.trimmed();
  if (!ANet || url.isEmpty())
    return blank;
  // Two leading slashes would name another host instead of a path, so that form is kept out of
  // this branch. It has no scheme either, so it fails the https test below and ends as the blank
  // page.
  if (url.startsWith(QLatin1Char('/')) && !url.startsWith(QLatin1String("//")))
    return ANet->DefApiProto() + ANet->quivet_main_site() + url;
  const QUrl address(url, QUrl::StrictMode);
  if (address.isValid() && address.scheme().toLower() == QLatin1String("https") &&
      ANet->IsServiceHost(url))
    return url;
  return blank;
}

// Both divisions round down. 50 MB used of 20480 MB gives "50MB/20GB", and a total of 9999 MB
// still reads "9999MB".
QString QuotaText(int64_t AUsedBytes, int64_t ATotalBytes) {
  constexpr int64_t bytesPerMB = 1024 * 1024;
  const int64_t usedMB = AUsedBytes / bytesPerMB;
  const int64_t totalMB = ATotalBytes / bytesPerMB;
  if (totalMB < 10000)
    return QStringLiteral("%1MB/%2MB").arg(usedMB).arg(totalMB);
  return QStringLiteral("%1MB/%2GB").arg(usedMB).arg(totalMB / 1024);
}

// Use above the total fills the bar, which also covers a total of 0 with something used. 0 of 0
// gives 0 by the second test, which keeps the division from a zero divisor. The product is taken
// in 64 bits: 3 of 10 on a bar of 200 gives 60.
int QuotaBarWidth(int64_t AUsed, int64_t ATotal, int AFullWidth) {
  if (AUsed > ATotal)
    return AFullWidth;
  return ATotal > 0 ? int(AFullWidth * AUsed / ATotal) : 0;
}

TUserInfoDialogJuiCtrl::TUserInfoDialogJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App,
                                               bool AIsOwned)
    : TConfirmDialogJuiCtrl(AForm, App, AIsOwned),
      OpenAddress([](const QString &AAddress) { ShellOpen(AAddress); }) {}

// The invitation picture is wired before the user is looked up, so it works with nobody signed in.
// Everything after that needs the account and is left as the theme has it without one.
void TUserInfoDialogJuiCtrl::AfterLoadJui() {
  TConfirmDialogJuiCtrl::AfterLoadJui();
  TQVBaseQuivetUser *user = Form() ? Form()->User() : nullptr;
  if (QWidget *visit = FindVgObject(QStringLiteral("imgVisit"))) {
    // A picture that lets the mouse through would never get the click, so that is turned off
    // first. The click then takes the same way as a named button.
    visit->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    visit->setCursor(Qt::PointingHandCursor);
    OnControlClick(visit, [this] { DoButtonClickEvent(QStringLiteral("imgVisit")); });
  }
  if (!user)
    return;
  ShowReadOnly(*this, "edNickName", user->QuivetNickName());
  ShowReadOnly(*this, "edUserNumID", QString::number(user->QuivetUserID()));
  ShowReadOnly(*this, "edUserAccount", user->QuivetUniqueName());
  TQVBaseLocalObjectsStore *store = user->LocalStore();
  TQVBaseLocalCategoryStore *categories = store ? store->Categories() : nullptr;
  PRT_Category publicCategory = categories ? categories->DefaultPublic() : nullptr;
  // The share address is the default public category's, cut at the first "#": "a/b#c" shows as
  // "a/b". Without a store or a public category the box stays empty.
  const QString share =
      publicCategory ? categories->GetCategoryPublicUrl(publicCategory) : QString();
  ShowReadOnly(*this, "edShareAddress", share.section(QLatin1Char('#'), 0, 0));
  // No password is put into this box; it is masked, read-only and disabled, so it can be neither
  // edited nor focused.
  if (auto *password = BindVgControl<QLineEdit>(*this, QStringLiteral("edpassword"))) {
    MaskPasswordBox(password);
    password->setReadOnly(true);
    password->setEnabled(false);
  }
  if (auto *quota = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtQuota")))
    quota->SetText(QuotaText(user->UsedQuota(), user->TotalQuota()));
  // Shown for the two sign-in types that have a password page in DoButtonClickEvent; keep both
  // lists alike.
  SetVgVisible(FindVgObject(QStringLiteral("btnChangePwd")),
               user->LoginType() == loginZarl || user->LoginType() == loginQuivet);
  QWidget *full = FindVgObject(QStringLiteral("rtQuota"));
  QWidget *part = FindVgObject(QStringLiteral("rtQuotaPercent"));
  // The width is taken from the full bar as it is now and set once, so a later resize of the bar
  // does not move the filled part.
  if (full && part)
    part->resize(QuotaBarWidth(user->UsedQuota(), user->TotalQuota(), full->width()),
                 part->height());
}

// The dialog's pages all pass this test before the desktop gets them; a refused address opens
// nothing and is not reported.
void TUserInfoDialogJuiCtrl::Open(const QString &AAddress) {
  if (IsOpenableWebAddress(AAddress))
    OpenAddress(AAddress);
}

// The base class has the first say. Both names handled here count as taken even when nothing could
// be opened, for example without network settings.
bool TUserInfoDialogJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  if (TConfirmDialogJuiCtrl::DoButtonClickEvent(AButtonName))
    return true;
  TQVBaseNet *net = App()->Net();
  if (AButtonName.compare(QLatin1String("imgVisit"), Qt::CaseInsensitive) == 0) {
    if (net)
      Open(net->DefApiProto() + net->quivet_main_site() + QStringLiteral("/account/invite"));
    return true;
  }
  if (AButtonName.compare(QLatin1String("btnChangePwd"), Qt::CaseInsensitive) == 0) {
    TQVBaseQuivetUser *user = Form() ? Form()->User() : nullptr;
    const TLoginType type = user ? user->LoginType() : loginUnknown;
    // This page has a fixed site and needs no network settings, unlike the branch after it. Other
    // sign-in types open nothing.
    if (type == loginZarl)
      Open(QLatin1String(ZarlAccountCentre) +
           QStringLiteral("/ptinfo/safecenter/ScIndex/PwdFind.aspx"));
    else if (type == loginQuivet && net)
      Open(net->DefApiProto() + net->quivet_passport_site() +
           QStringLiteral("/account/forgetpassword"));
    return true;
  }
  return false;
}

void TLinkWeixinJuiCtrl::AfterLoadJui() {
  TBaseVgJuiFormCtrl::AfterLoadJui();
  fBrowser = BindVgControl<TvgQVJuiBrowser>(*this, QStringLiteral("webpage"));
  fView = OpenCheckedPage(*this, fBrowser);
}

// Esc may arrive as Qt's key code or as plain 27, which are different numbers, so both are tested.
// The close is posted to the window, not run inside the page's key hook, and the key counts as
// taken even when there is no window to post to.
bool TLinkWeixinJuiCtrl::DoHandleChromiumKeyDown(int Value) {
  if (Value != Qt::Key_Escape && Value != 27)
    return false;
  qvplatform::WindowRegistry *windows = qvplatform::WindowRegistry::current();
  if (Form() && windows)
    windows->postMessage(Form()->Handle(), {QuivetFormClose, 0, 0, {}});
  return true;
}

void TUserPayJuiCtrl::AfterLoadJui() {
  TBaseVgJuiFormCtrl::AfterLoadJui();
  fView = OpenCheckedPage(*this, BindVgControl<TvgQVJuiBrowser>(*this, QStringLiteral("webpage")));
}

bool TUserPayVipGuideJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  if (TBaseVgJuiFormCtrl::DoButtonClickEvent(AButtonName))
    return true;
  for (const char *name : {"btnUserCenter", "btnSpaceClear", "btnSpaceAward"})
    if (AButtonName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}
