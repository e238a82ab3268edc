// The plain web view of the system browser control: the note protocol adds
// the account's token to requests for the files host only, and the editor
// page's scripting object answers a page as window.external.
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/settings/tqvbasenet.h"
#include "headrecorder.h"
#include "pagewait.h"
#include "stubquivetuser.h"
#include "testenv.h"
#include "ui/editor/webview/tnoteeditorexternal.h"
#include "ui/editor/webview/tnoteprotocol.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// A session reduced to one answer: GetCurrentUser returns whatever User points at, and every other
// override does nothing or returns false.
class Session : public TQVBaseUserSession {
public:
  using TQVBaseUserSession::TQVBaseUserSession;
  TQVBaseQuivetUser *GetCurrentUser() override { return User; }
  void Login(TQVBaseQuivetUser *) override {}
  void Login() override {}
  void Logout(TQVBaseQuivetUser *) override {}
  void DoLogoutUserEvent() override {}
  void LockUser() override {}
  void UnLockUser() override {}
  bool CheckUserLocalPassword(TQVBaseQuivetUser *, const QString &) override { return false; }
  void SyncUIEvent(QObject *) override {}
  void StopSync(TQVBaseQuivetUser *) override {}
  void ScreenSnapShotEvent(QObject *) override {}
  void LockUserEvent(QObject *) override {}
  void DoCheckLockOnMin() override {}
  void UnLockUserEvent(QObject *) override {}
  void LogoutUserEvent(QObject *) override {}
  void DoAutoSyncTimerEvent(TNormalTimerTask *) override {}
  void DoAutoLockTimerEvent(TNormalTimerTask *) override {}
  void ForceUserRelogin(TQVBaseQuivetUser *, int32_t) override {}
  void ForceUserLogout(TQVBaseQuivetUser *, int32_t) override {}
  void EmptyTrashEvent(QObject *) override {}
  void RestoreAllTrashNoteEvent(QObject *) override {}
  // Not owned. Null stands for a signed-out session.
  TQVBaseQuivetUser *User = nullptr;
};

// An app with a real network object and a stub user, wired so that the files host is a local
// server on the given port.
class SignedInApp : public TQVBaseApp {
public:
  explicit SignedInApp(quint16 port) : fNet(this), fSession(this), fUser(nullptr) {
    TServiceEndpoints e = TServiceEndpoints::Defaults();
    e.ApiProto = QStringLiteral("http://");
    e.FilesSite = QStringLiteral("127.0.0.1:%1").arg(port);
    fNet.SetEndpoints(e);
    fUser.SetAuthToken(QStringLiteral("token-7"));
    fSession.User = &fUser;
    BaseAppData().Network = &fNet;
    BaseAppData().UserSession = &fSession;
  }
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
  // Clears only the session's pointer. The user object keeps token-7, so a missing header
  // afterwards comes from the session's state and not from an empty token.
  void SignOut() { fSession.User = nullptr; }

private:
  TQVBaseNet fNet;
  Session fSession;
  StubQuivetUser fUser;
};

// A page of the system browser control, loaded from markup.
class Page {
public:
  // The page uses the system browser control's profile and has the view as parent, which deletes
  // it. fView is declared before fPage, so it already exists when its address is passed here.
  Page() : fPage(new QWebEnginePage(SystemBrowserProfile(), &fView)) { fView.setPage(fPage); }
  // Returns whether loading ended within the bound, not whether it succeeded, because the signal's
  // flag is ignored. The handler is connected before setHtml so that the signal can't be missed.
  bool Show(const QString &html, const QUrl &base) {
    bool done = false;
    QObject::connect(fPage, &QWebEnginePage::loadFinished, fPage, [&](bool) { done = true; });
    fPage->setHtml(html, base);
    return WaitForPage([&] { return done; });
  }
  QString Title() const { return fPage->title(); }
  QWebEnginePage *Engine() const { return fPage; }

private:
  QWebEngineView fView;
  QWebEnginePage *fPage;
};

TEST(SystemBrowserControl, FilesHostRequestsCarryTheTokenWhileSignedIn) {
  qvtest::HeadRecorder server("text/plain", "ok");
  SignedInApp app(server.serverPort());
  // As at the client's start: registered before any view (and in this
  // process before the profile) exists.
  ASSERT_TRUE(RegisterNoteProtocol(&app));
  const QString files = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
  // Both names reach the same recorder, but the host text differs from the configured files host,
  // so one server can show which requests carry the token.
  const QString other = QStringLiteral("http://localhost:%1").arg(server.serverPort());
  // got handles success and failure alike, so a refused or unanswered scheme still counts. The
  // title turns to done only after all three fetches have settled, which makes it the signal that
  // the recorded heads can be read.
  const QString html =
      QStringLiteral(
          "<script>var n = 0; function got(){ if (++n === 3) document.title = 'done'; }"
          "['%1/Z1AG00/a.png', '%2/b.png', 'tovik://attachment/c.png'].forEach(function (u) {"
          "fetch(u).then(got, got); });</script>")
          .arg(files, other);
  {
    Page page;
    ASSERT_TRUE(page.Show(html, QUrl(QStringLiteral("http://127.0.0.1/"))));
    ASSERT_TRUE(WaitForPage([&] { return page.Title() == QLatin1String("done"); }));
  }
  // Two of the three fetches are HTTP requests to the recorder; the tovik one never goes there.
  ASSERT_EQ(server.Heads.size(), 2);
  for (const QByteArray &head : server.Heads) {
    // The exact count also catches a header added twice. The other head is the one for localhost,
    // which must have no token.
    if (head.startsWith("GET /Z1AG00/a.png"))
      EXPECT_EQ(head.count("auth: token-7\r\n"), 1) << head.toStdString();
    else
      EXPECT_FALSE(head.contains("auth:")) << head.toStdString();
  }

  // A look-alike host and a signed-out session get nothing.
  TNoteProtocol protocol(&app);
  EXPECT_EQ(protocol.AuthFor(QUrl(files + QStringLiteral("/x"))), QStringLiteral("token-7"));
  // This host begins with the files host's text, so a plain prefix comparison would wrongly match
  // it.
  EXPECT_EQ(protocol.AuthFor(QUrl(
                QStringLiteral("http://127.0.0.1.evil.example:%1/x").arg(server.serverPort()))),
            QString());
  // Host and port are right and only the scheme differs from the configured http, which is enough
  // to withhold the token.
  EXPECT_EQ(
      protocol.AuthFor(QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(server.serverPort()))),
      QString());
  app.SignOut();
  // Without this the two heads of the first pass would be counted again below.
  server.Heads.clear();
  {
    Page page;
    ASSERT_TRUE(page.Show(html, QUrl(QStringLiteral("http://127.0.0.1/"))));
    ASSERT_TRUE(WaitForPage([&] { return page.Title() == QLatin1String("done"); }));
  }
  // Checked before the loop, which would pass without testing anything if no request had arrived.
  ASSERT_EQ(server.Heads.size(), 2);
  for (const QByteArray &head : server.Heads)
    EXPECT_FALSE(head.contains("auth:")) << head.toStdString();
  // The app is local to this test, so its registration is replaced by null before it is destroyed.
  RegisterNoteProtocol(nullptr);
}

TEST(SystemBrowserControl, ScriptingObjectRaisesItsEvents) {
  // Declared before the page, and so destroyed after it: the page never outlives the object
  // attached to it.
  TNoteEditorExternal external;
  QStringList events;
  external.OnSaveNoteContent = [&](TNoteEditorExternal *, const QString &html, bool &ok) {
    events << QStringLiteral("save ") + html;
    ok = true;
  };
  // The url is filled in for /ok.png only. For /no.png it stays as it was passed, and the script
  // is expected to receive null.
  external.OnAddLocalFile = [&](TNoteEditorExternal *, const QString &file, QString &url) {
    events << QStringLiteral("add ") + file;
    if (file == QLatin1String("/ok.png"))
      url = QStringLiteral("tovik://attachment/ok.png");
  };
  external.OnGetCssFileName = [&](TNoteEditorExternal *, QString &css) {
    css = QStringLiteral("a.css");
  };
  external.OnContentChange = [&](TNoteEditorExternal *) { events << QStringLiteral("change"); };
  external.OnContentLoaded = [&](TNoteEditorExternal *) { events << QStringLiteral("loaded"); };
  external.OnSaveImage = [&](TNoteEditorExternal *, const QString &url) {
    events << QStringLiteral("image ") + url;
  };
  // Throws on purpose. The script calls notifyDesignModeChange second, so the later events show
  // that an exception in a handler doesn't stop the calls after it.
  external.OnDesignModeChange = [&](TNoteEditorExternal *) { throw std::runtime_error("bad"); };

  Page page;
  // Attached before the markup is loaded, since the script does its work only when qvexternalready
  // fires.
  AttachNoteEditorExternal(page.Engine(), &external);
  // Results come back through callbacks, so the calls are nested to fix their order. The title is
  // set in the innermost one, after all four results are in.
  ASSERT_TRUE(page.Show(QStringLiteral(R"(<script>
    window.addEventListener('qvexternalready', function () {
      var e = window.external, out = [];
      e.notifyNoteContentLoaded();
      e.notifyDesignModeChange();
      e.notifyContentChange();
      e.saveImage('tovik://attachment/p.png');
      e.getDefaultStyleCssFile(function (css) { out.push(css);
        e.addLocalFile('/ok.png', function (u) { out.push(u);
          e.addLocalFile('/no.png', function (u2) { out.push(String(u2));
            e.saveNote('<p>x</p>', function (ok) { out.push(ok); document.title = out.join('|'); });
          });
        });
      });
    });</script>)"),
                        QUrl(QStringLiteral("about:blank"))));
  // The end of loading doesn't mean the callbacks have run, so the separator in the title is
  // awaited as well.
  ASSERT_TRUE(WaitForPage([&] { return page.Title().contains(QLatin1Char('|')); }));
  // The null is visible because the script wraps that value in String; join alone would turn it
  // into an empty field.
  EXPECT_EQ(page.Title(), QStringLiteral("a.css|tovik://attachment/ok.png|null|true"));
  // Eight calls leave six entries: the style sheet handler records nothing and the design mode
  // handler throws.
  EXPECT_EQ(events, (QStringList{QStringLiteral("loaded"), QStringLiteral("change"),
                                 QStringLiteral("image tovik://attachment/p.png"),
                                 QStringLiteral("add /ok.png"), QStringLiteral("add /no.png"),
                                 QStringLiteral("save <p>x</p>")}));
}

} // namespace
