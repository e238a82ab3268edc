// The notepad's sign-in window; see tqvnotepadloginwindow.h.
#include "notepad/tqvnotepadloginwindow.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

// Carries out a WeChat sign-in in an embedded browser and gives the answer text to the window's
// owner. Showing the window makes the browser, whose events arrive through the handlers of
// TLoginClient. A matching response only hides the window; the text is read later, when the main
// frame has finished loading. A usable answer leads to OnLoginResult and then NotifyClose,
// anything else brings the sign-in page back. Hiding keeps the browser, closing releases it, and
// the window object can be shown again after either.
const QString kHintText = QStringLiteral("请用微信二维码扫描");
constexpr int kHintBottomGap = 8;

// The browser's handlers reach the window through one link, cleared when
// the window goes: the engine may still hold a handler after that.
using TWindowLink = std::shared_ptr<TQVNotepadLoginWindow *>;

} // namespace

class TQVNotepadLoginWindow::TLoginClient : public ICefClient {
public:
  explicit TLoginClient(TQVNotepadLoginWindow *AWindow)
      : fLink(std::make_shared<TQVNotepadLoginWindow *>(AWindow)),
        fLifeSpan(CefNew<TLifeSpan>(fLink)), fLoad(CefNew<TLoad>(fLink)),
        fRequest(CefNew<TRequest>(fLink)) {}
  // The handlers share one cell holding the window pointer, so this single write reaches them all.
  // Separate copies of the raw pointer would each have to be cleared.
  void Detach() { *fLink = nullptr; }

  CefRef<ICefLifeSpanHandler> GetLifeSpanHandler() override { return fLifeSpan; }
  CefRef<ICefLoadHandler> GetLoadHandler() override { return fLoad; }
  CefRef<ICefRequestHandler> GetRequestHandler() override { return fRequest; }

private:
  class TLifeSpan : public ICefLifeSpanHandler {
  public:
    explicit TLifeSpan(TWindowLink ALink) : fLink(std::move(ALink)) {}
    // A pop-up never becomes a browser of the sign-in window.
    bool OnBeforePopup(const CefRef<ICefBrowser> &, QString &, CefRef<ICefClient> &) override {
      return true;
    }
    void OnAfterCreated(const CefRef<ICefBrowser> &ABrowser) override {
      // Only the first browser that is not a pop-up is kept. This can run while CreateLoginBrowser
      // is still waiting for its call to return.
      if (TQVNotepadLoginWindow *w = *fLink; w && !w->fBrowser && !ABrowser->IsPopup())
        w->fBrowser = ABrowser;
    }
    void OnBeforeClose(const CefRef<ICefBrowser> &ABrowser) override {
      // Compared first, because a browser released earlier may report its end after a new one has
      // taken its place.
      if (TQVNotepadLoginWindow *w = *fLink; w && w->fBrowser == ABrowser)
        w->fBrowser.reset();
    }

  private:
    TWindowLink fLink;
  };

  class TLoad : public ICefLoadHandler {
  public:
    explicit TLoad(TWindowLink ALink) : fLink(std::move(ALink)) {}
    void OnLoadEnd(const CefRef<ICefBrowser> &, const CefRef<ICefFrame> &AFrame,
                   int AStatus) override {
      if (TQVNotepadLoginWindow *w = *fLink)
        w->LoginLoadEnd(AFrame, AStatus);
    }

  private:
    TWindowLink fLink;
  };

  class TRequest : public ICefRequestHandler {
  public:
    explicit TRequest(TWindowLink ALink) : fLink(std::move(ALink)) {}
    void OnResourceResponse(const CefRef<ICefBrowser> &, const QString &AUrl,
                            const CefRef<ICefResponse> &AResponse) override {
      if (TQVNotepadLoginWindow *w = *fLink; w && AResponse)
        w->LoginResourceResponse(AUrl, AResponse->GetStatus());
    }

  private:
    TWindowLink fLink;
  };

  // Declared before the handlers, since members are initialized in this order and each handler
  // copies the link.
  TWindowLink fLink;
  CefRef<TLifeSpan> fLifeSpan;
  CefRef<TLoad> fLoad;
  CefRef<TRequest> fRequest;
};

TQVNotepadLoginWindow::TQVNotepadLoginWindow(TQVNotepadBrowserLib &ALib, QString APassportSite)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      fLib(ALib), fPassportSite(std::move(APassportSite)), fHost(new QWidget(this)),
      fHint(new QLabel(kHintText, this)), fClient(CefNew<TLoginClient>(this)) {
  setWindowTitle(QStringLiteral("微信账号登录"));
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  setFixedSize(kWidth, kHeight);
  fHost->setGeometry(0, 0, kWidth, kHeight);

  fHint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  const QSize text = QFontMetrics(fHint->font()).size(Qt::TextSingleLine, kHintText);
  // Centred near the lower edge: a text of 130 x 16 pixels lands at x = 65 and y = 280 - 16 - 8 =
  // 256.
  fHint->setGeometry((kWidth - text.width()) / 2, kHeight - text.height() - kHintBottomGap,
                     text.width(), text.height());

  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The screen's own origin is added because it need not be 0,0. On a 1920 x 1080 screen at the
  // origin the window goes to 830,400.
  move(screen.x() + (screen.width() - kWidth) / 2, screen.y() + (screen.height() - kHeight) / 2);
}

TQVNotepadLoginWindow::~TQVNotepadLoginWindow() {
  // The closeEvent override is out of reach once this destructor ends, so a browser still open is
  // released here.
  ReleaseLoginBrowser();
  fClient->Detach();
}

QString TQVNotepadLoginWindow::LoginPageUrl(const QString &APassportSite) {
  return QStringLiteral("https://") + APassportSite +
         QStringLiteral("/service/login?type=weixin&from=pc");
}

bool TQVNotepadLoginWindow::IsAuthenticateAddress(const QString &AUrl,
                                                  const QString &APassportSite) {
  const QUrl url(AUrl, QUrl::StrictMode);
  const QUrl passport(QStringLiteral("https://") + APassportSite, QUrl::StrictMode);
  // An empty site is refused here, so an empty host can never match another empty host.
  if (!url.isValid() || !passport.isValid() || passport.host().isEmpty())
    return false;
  // A missing port counts as 443, so a site without a port matches an address with ":443" but not
  // one with ":8443". The path must be exact, with no trailing slash, while further query items
  // beside type are accepted.
  return url.scheme() == u"https" && url.userInfo().isEmpty() &&
         url.host().compare(passport.host(), Qt::CaseInsensitive) == 0 &&
         url.port(443) == passport.port(443) &&
         url.path() == QStringLiteral("/service/authenticate") &&
         QUrlQuery(url).queryItemValue(QStringLiteral("type")) == QStringLiteral("weixin");
}

void TQVNotepadLoginWindow::ShowAndRaise() {
  fIsVisible = true;
  show();
  raise();
  activateWindow();
}

void TQVNotepadLoginWindow::showEvent(QShowEvent *AEvent) {
  QWidget::showEvent(AEvent);
  CreateLoginBrowser();
}

void TQVNotepadLoginWindow::closeEvent(QCloseEvent *AEvent) {
  ReleaseLoginBrowser();
  QWidget::closeEvent(AEvent);
}

void TQVNotepadLoginWindow::CreateLoginBrowser() {
  // After a failed answer the hidden window is shown again with its browser still there, and that
  // one is reused.
  if (fBrowser)
    return;
  // The life-span handler keeps the browser as it is made; a backend that
  // does not report it still hands it back here.
  CefRef<ICefBrowser> browser =
      fLib.CreateCefBrowser(fClient, fHost, fHost->rect(), LoginPageUrl(fPassportSite));
  if (!fBrowser)
    fBrowser = browser;
  // The host covers the whole window, so the hint has to be lifted above it to be seen.
  fHint->raise();
}

void TQVNotepadLoginWindow::ReleaseLoginBrowser() {
  // The field is emptied before closing, so a callback or second release during the close finds
  // nothing to do, while the local reference keeps the browser alive.
  CefRef<ICefBrowser> browser = std::exchange(fBrowser, nullptr);
  if (!browser)
    return;
  browser->ParentWindowWillClose();
  browser->CloseBrowser();
}

// Hides rather than closes, because closing would release the browser whose answer is still to be
// read.
void TQVNotepadLoginWindow::HideForAnswer() {
  fIsVisible = false;
  hide();
}

// Called for responses of any frame, without telling which, so it only hides the window early and
// reads no answer.
void TQVNotepadLoginWindow::LoginResourceResponse(const QString &AUrl, int AStatus) {
  if (AStatus == 200 && IsAuthenticateAddress(AUrl, fPassportSite))
    HideForAnswer();
}

void TQVNotepadLoginWindow::LoginLoadEnd(const CefRef<ICefFrame> &AFrame, int AStatus) {
  if (AStatus != 200 || !AFrame || !AFrame->IsMain() ||
      !IsAuthenticateAddress(AFrame->GetUrl(), fPassportSite))
    return;
  HideForAnswer();
  const QString text = AFrame->GetText();
  if (text.isEmpty() || !HandleLoginResult(text)) {
    // The user cannot sign in again in a hidden window: the page comes back.
    if (fBrowser)
      fBrowser->GetMainFrame()->LoadUrl(LoginPageUrl(fPassportSite));
    // If the browser is gone by now, showing the window makes a new one on the sign-in page.
    ShowAndRaise();
  }
}

bool TQVNotepadLoginWindow::IsSignInAnswer(const QString &AText) {
  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(AText.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !json.isObject())
    return false;
  const QJsonObject answer = json.object();
  const QJsonValue code = answer.value(QStringLiteral("errorCode"));
  // A code that is no integer falls back to -1 and fails, so "errorCode": "0" as text and null are
  // both refused.
  if (!code.isUndefined() && code.toInteger(-1) != 0)
    return false;
  // A numeric userId such as 7 converts to an empty text and is refused too.
  return !answer.value(QStringLiteral("userId")).toString().isEmpty();
}

// True says only that the text was a sign-in answer, not that the receiver could use it.
// OnLoginResult runs to its end before the close is requested.
bool TQVNotepadLoginWindow::HandleLoginResult(const QString &AText) {
  if (!IsSignInAnswer(AText))
    return false;
  if (OnLoginResult)
    OnLoginResult(AText);
  if (NotifyClose)
    NotifyClose();
  return true;
}
