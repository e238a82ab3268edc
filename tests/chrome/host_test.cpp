// The host against the fake engine: the editor registry, resource routing,
// the page bridge, the "tovik" scheme, keys, pop-ups, menus and drags.
#include "chromefixture.h"

#include "ui/editor/chrome/tcustomclienthandler.h"
#include "ui/editor/chrome/tquivetchromeextension.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>

#include "testenv.h"
#include <QFile>

namespace {

// Wraps text as a script value for bridge arguments. Going through QString keeps embedded NULs,
// which the save test below relies on.
CefRef<ICefv8Value> Str(const QString &s) {
  return ICefv8Value::CreateString(s);
}
// Decodes the literal as UTF-8, so Chinese text in the case tables arrives as the same characters
// the expected events hold.
CefRef<ICefv8Value> Str(const char *s) {
  return Str(QString::fromUtf8(s));
}

// Gives the tests their suite name. GoogleTest builds a fresh object per test, so Opened,
// Clipboard, the cookies and the view registry start empty each time.
class Host : public ChromeFixture {};

// Checks the lookup with no view, one view and several views. The leniency with a single view is
// tested first, because creating a second view switches the lookup to exact matching.
TEST_F(Host, EditorIdTextsNameTheirEditor) {
  EXPECT_EQ(fHost->GetChromeEditor(QStringLiteral("1")), nullptr); // no view alive
  auto a = MakeView<TChrome_Editor>();
  // The one live view answers any id.
  EXPECT_EQ(fHost->GetChromeEditor(QStringLiteral("0")), a.get());
  auto b = MakeView<TChrome_Editor>();
  EXPECT_NE(a->EditorId(), b->EditorId());
  EXPECT_GT(a->EditorId(), 0);
  const QString idA = QString::number(a->EditorId());
  const QString idB = QString::number(b->EditorId());
  // With two editors alive, the text must be a bare positive number or a page address ending in
  // ".<id>", compared without regard to case. A trailing "#x", a missing id, 0 and letters find
  // nothing. 2147483648 is one more than a signed 32-bit integer holds, so it must be rejected
  // rather than wrap round to some other id.
  const struct {
    QString text;
    TChrome_Editor *expected;
  } cases[] = {
      {idB, b.get()},
      {idA, a.get()},
      {QStringLiteral("file:///x/EditorC.HTML.") + idB, b.get()},
      {a->EditorUrl(), a.get()},
      {a->EditorUrl() + QStringLiteral("#x"), nullptr},
      {QStringLiteral("file:///x/editorc.html."), nullptr},
      {QStringLiteral("0"), nullptr},
      {QStringLiteral("abc"), nullptr},
      {QString(), nullptr},
      {QStringLiteral("2147483648"), nullptr},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fHost->GetChromeEditor(c.text), c.expected) << c.text.toStdString();
  // A view without an editor id joins the registry and must not disturb the lookup. It also keeps
  // two views alive after b is destroyed; with a alone, idB would be answered by a, as "0" was
  // above.
  auto plain = MakeView<TChrome>(QStringLiteral("https://example.test/"));
  EXPECT_EQ(fHost->GetChromeEditor(idB), b.get());
  b.reset();
  EXPECT_EQ(fHost->GetChromeEditor(idB), nullptr); // the cached entry went with it
  EXPECT_EQ(fHost->GetChromeEditor(idA), a.get());
}

// The id is a suffix of the file name, so it belongs to the address but to no file on disk. For id
// 3 the page is editorc.html.3, and the request for it has to be redirected to editorc.html, or
// the load would find nothing.
TEST_F(Host, EditorPageAddressCarriesTheIdAndIsServedByThePageFile) {
  auto editor = MakeView<TChrome_Editor>();
  TFakeBrowser *browser = BrowserOf(*editor);
  EXPECT_EQ(editor->EditorUrl(),
            QStringLiteral("file:///opt/quivet/Editor/editorc.html.%1").arg(editor->EditorId()));
  EXPECT_EQ(browser->Main()->GetUrl(), editor->EditorUrl());
  EXPECT_TRUE(editor->UrlLoaded());
  EXPECT_EQ(browser->RequestResource(editor->EditorUrl()).redirectUrl,
            QStringLiteral("file:///opt/quivet/Editor/editorc.html"));
}

TEST_F(Host, ResourceRouting) {
  const QString dir = qvtest::makeTempDir();
  // A file that really exists, so that one case names a local address that loads as it is, beside
  // the /nowhere addresses that have no file behind them.
  QFile existing(dir + QStringLiteral("/pic.png"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("png");
  existing.close();
  auto editor = MakeView<TChrome_Editor>(dir + QStringLiteral("/editorc.html"));
  QStringList asked;
  // Answers by the address alone: "held" gives a stream, anything else gives null. The table below
  // can therefore choose the owner's answer through the URL, while asked records each question.
  editor->OnGetStream = [&](const QString &url) -> std::unique_ptr<QIODevice> {
    asked << url;
    return url.contains(QLatin1String("held")) ? BytesStream("owner bytes") : nullptr;
  };
  // This owner answers whatever it is asked, so a qvtemplate case that ends in None shows that the
  // address was stopped before reaching it.
  editor->OnGetNoteTemplateStream = [&](const QString &url) -> std::unique_ptr<QIODevice> {
    asked << url;
    return BytesStream("template");
  };
  // Compares the whole path, so /own belongs to the note and /x/own does not. The path /a is for
  // the direct routing call at the end of the test.
  editor->OnIsOwnResource = [](const QString &url) {
    return QUrl(url).path() == QLatin1String("/own") || QUrl(url).path() == QLatin1String("/a");
  };
  TFakeBrowser *browser = BrowserOf(*editor);
  // None leaves the load unchanged, Redirect swaps the address, Stream supplies the owner's bytes,
  // Headers adds the service headers and Refused cancels. The outcomes exclude each other, and the
  // loop checks each flag both ways, so a load showing two of them fails.
  enum Outcome { None, Redirect, Stream, Headers, Refused };
  // Hosts are compared whole and without regard to case: FILES.example.test matches, while a
  // longer host or a query that merely contains the name does not. On the files host the owner's
  // stream wins first, so /x/held is served although it is not the note's own; without a stream,
  // /own gets headers and /x/other is refused. The https case fails because the fixture sets the
  // service to http. Dot segments in template addresses are rejected in plain and in
  // percent-encoded form.
  const struct {
    QString url;
    Outcome outcome;
  } cases[] = {
      {editor->EditorUrl(), Redirect},
      {QUrl::fromLocalFile(dir + QStringLiteral("/pic.png")).toString(), None},
      {QStringLiteral("file:///nowhere/held.png"), Stream},
      {QStringLiteral("file:///nowhere/missing.png"), None},
      {QStringLiteral("http://files.example.test/x/held"), Stream},
      {QStringLiteral("http://FILES.example.test/own"), Headers},
      {QStringLiteral("http://files.example.test/x/other"), Refused}, // not the note's own
      {QStringLiteral("http://files.example.test/x/own"), Refused},
      {QStringLiteral("http://passport.example.test:8080/login"), Refused}, // not for a note
      {QStringLiteral("http://passport.example.test/login"), Refused},
      {QStringLiteral("http://evil.test/?files.example.test"), Refused},
      {QStringLiteral("http://files.example.test.evil.test/held"), Refused},
      {QStringLiteral("https://files.example.test/x/held"), Refused}, // not the service's scheme
      {QStringLiteral("ftp://files.example.test/own"), Refused},
      {QStringLiteral("ws://files.example.test/own"), Refused},
      {QStringLiteral("data:image/png;base64,AA=="), None},
      {QStringLiteral("qvtemplate://tpl/style.css"), Stream},
      {QStringLiteral("qvtemplate://tpl/../../etc/passwd"), None},
      {QStringLiteral("qvtemplate://tpl/%2e%2e/secret"), None},
      {QStringLiteral("qvtemplate://tpl/a%2fb"), None},
      {QStringLiteral("qvtemplate://../x"), None},
      {QStringLiteral("tovik://attachment/held"), None},
      {QStringLiteral("/nowhere/editorc.html"), Redirect},
      {QStringLiteral("/nowhere/other.html"), None},
  };
  for (const auto &c : cases) {
    // The headers are not part of the returned load. They are written into the request itself, so
    // they are read back from the fake's last request.
    const TCefResourceLoad load = browser->RequestResource(c.url);
    ICefStringMultimap headers;
    browser->LastRequest->GetHeaderMap(headers);
    const QString why = c.url;
    EXPECT_EQ(load.cancel, c.outcome == Refused) << why.toStdString();
    EXPECT_EQ(load.redirectUrl.isEmpty(), c.outcome != Redirect) << why.toStdString();
    if (c.outcome == Redirect) {
      EXPECT_TRUE(load.redirectUrl.endsWith(QLatin1String("editorc.html"))) << why.toStdString();
    }
    EXPECT_EQ(bool(load.stream), c.outcome == Stream) << why.toStdString();
    EXPECT_EQ(headers.GetSize() > 0, c.outcome == Headers) << why.toStdString();
  }
  // Another page (a sign-in page) goes to any host; only the service's get
  // the headers, and the passport host gets them as the files host does.
  auto login = MakeView<TChrome_Login>(QStringLiteral("http://passport.example.test:8080/"));
  // The page kind decides here: the editor above was refused the same passport login address that
  // a sign-in view may load.
  for (const char *url : {"http://passport.example.test:8080/login", "http://files.example.test/x",
                          "http://evil.test/"}) {
    const TCefResourceLoad load = BrowserOf(*login)->RequestResource(QLatin1String(url));
    EXPECT_FALSE(load.cancel) << url;
    EXPECT_EQ(BrowserOf(*login)->LastRequest->Headers().GetSize() > 0,
              !QByteArray(url).contains("evil"))
        << url;
  }
  // No confined template address ever reached the owner.
  for (const QString &url : asked)
    EXPECT_FALSE(url.contains(QLatin1String("..")) || url.contains(QLatin1String("%2")))
        << url.toStdString();

  // The headers come after the request's own, each once, with the app's values.
  auto request = CefNew<ICefRequest>();
  request->SetUrl(QStringLiteral("http://files.example.test/a"));
  // The lower-case name has to match the Authorization header that routing sets, since header
  // names ignore case. Otherwise the request would carry both the stale value and the current one.
  ICefStringMultimap own;
  own.Append(QStringLiteral("X-Own"), QStringLiteral("1"));
  own.Append(QStringLiteral("authorization"), QStringLiteral("stale"));
  request->SetHeaderMap(own);
  QString redirect;
  CefRef<ICefStreamReader> stream;
  // Routed twice on purpose, because a request may pass here again, and a second pass must replace
  // the headers rather than append another set.
  RouteResourceLoad(editor.get(), fHost.get(), request, redirect, stream);
  RouteResourceLoad(editor.get(), fHost.get(), request, redirect, stream);
  const auto &items = request->Headers().Items();
  // One header of the request's own plus five from the service. The stale authorization entry is
  // gone, and the second call added nothing.
  ASSERT_EQ(items.size(), 6);
  EXPECT_EQ(items[0].first, QStringLiteral("X-Own"));
  const QStringList expected = {"Authorization=token-1", "product=varek_desktop_windows",
                                "productversion=6.1.2", "deviceid=machine-7", "channel=chan"};
  // Index 0 is X-Own, hence the offset of one. The token comes from MakeView, and the version,
  // machine and channel values come from ChromeTestApp.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(items[i + 1].first + '=' + items[i + 1].second, expected[i]);
}

TEST_F(Host, StreamAnswerReachesThePageThroughTheRedirectedLoad) {
  auto editor = MakeView<TChrome_Editor>();
  editor->OnGetStream = [](const QString &) { return BytesStream("held"); };
  QByteArray body;
  // The path has no file behind it, which is what makes the routing ask the owner for a stream.
  auto load = BrowserOf(*editor)->RequestResource(QStringLiteral("file:///gone/x.png"));
  ASSERT_TRUE(load.stream);
  EXPECT_TRUE(load.stream->ReadAll(body));
  EXPECT_EQ(body, QByteArray("held"));
  // An owner that throws gives no stream, and the load goes on.
  editor->OnGetStream = [](const QString &) -> std::unique_ptr<QIODevice> {
    // The exception is raised inside a resource callback, so it has to be absorbed there. The
    // request still returns, just without a stream.
    throw std::runtime_error("owner failed");
  };
  EXPECT_FALSE(BrowserOf(*editor)->RequestResource(QStringLiteral("file:///gone/x.png")).stream);
}

TEST_F(Host, TovikSchemeServesOnlyEditorPagesOfLiveEditors) {
  auto editor = MakeView<TChrome_Editor>();
  // The same class as the first editor but with another page file. The scheme is granted by page,
  // so this view must be refused even though it is an editor.
  auto sticky = MakeView<TChrome_Editor>(QStringLiteral("/opt/quivet/Editor/quickeditorc.html"));
  auto login = MakeView<TChrome_Login>(QStringLiteral("https://passport.example.test/"));
  // Large enough to expose a reader that stops after a first chunk, and the differing last byte
  // shows that the end of the data arrived in its place.
  QByteArray big(200000, 'x');
  big[199999] = 'y';
  QStringList asked;
  // Offers three kinds of answer: a file that is not open and does not exist, no stream at all,
  // and the large body. The first two must both end as a failed request.
  auto owner = [&](const QString &url) -> std::unique_ptr<QIODevice> {
    asked << url;
    if (url.endsWith(QLatin1String("broken")))
      return std::make_unique<QFile>(QStringLiteral("/nonexistent/file"));
    return url.contains(QLatin1String("none")) ? nullptr : BytesStream(big);
  };
  editor->OnGetStream = owner;
  // The sticky editor gets a willing owner too, so its refusal in the table comes from the page
  // check and not from a missing handler.
  sticky->OnGetStream = owner;
  const struct {
    TChrome *view;
    const char *url;
    bool ok;
  } cases[] = {
      {editor.get(), "tovik://attachment/pic.png", true},
      {editor.get(), "tovik://attachment/%E5%9B%BE.png", true},
      {editor.get(), "tovik://attachment/none.png", false},
      {editor.get(), "tovik://attachment/broken", false},
      {editor.get(), "tovik://other/pic.png", false},
      {editor.get(), "tovik://attachment/..", false},
      {editor.get(), "tovik://attachment/..%2F..%2Fetc%2Fpasswd", false},
      {sticky.get(), "tovik://attachment/pic.png", false},
      {login.get(), "tovik://attachment/pic.png", false},
  };
  for (const auto &c : cases) {
    // Each address is requested with the worker flag off and on, and the result must be the same
    // both ways.
    for (bool worker : {false, true}) {
      const auto r = BrowserOf(*c.view)->SchemeRequest(QLatin1String(c.url), worker);
      EXPECT_EQ(r.ok, c.ok) << c.url << " worker " << worker;
      if (c.ok) {
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.statusText, QStringLiteral("OK"));
        EXPECT_EQ(r.mimeType, QStringLiteral("application/octet-stream"));
        EXPECT_EQ(r.body, big);
      }
    }
  }
  // A failed request alone would not show where it stopped. This proves that the parent-directory
  // addresses were rejected before any owner was asked.
  EXPECT_FALSE(asked.join(' ').contains(QLatin1String("..")));
  // A destroyed editor's page gets nothing.
  TFakeBrowser *gone = BrowserOf(*editor);
  // Holds a reference of its own, because the raw pointer could dangle once the editor lets go of
  // its browser.
  CefRef<ICefBrowser> keep(gone);
  editor.reset();
  // Leaves the sign-in view as the one live view, so a lenient lookup would have no editor left to
  // fall back on.
  sticky.reset();
  EXPECT_FALSE(gone->SchemeRequest(QStringLiteral("tovik://attachment/pic.png")).ok);
}

// quivet.app.obj() functions with each argument type and count.
TEST_F(Host, BridgeCallsReachTheirEditorOnly) {
  // Two editors with the same handlers under different tags: a call that reaches the wrong one
  // shows up as "A:" instead of "B:".
  auto a = MakeView<TChrome_Editor>();
  auto b = MakeView<TChrome_Editor>();
  QStringList events;
  for (TChrome_Editor *e : {a.get(), b.get()}) {
    const QString tag = e == a.get() ? QStringLiteral("A:") : QStringLiteral("B:");
    e->OnDoContentSave = [&events, tag](const QString &html) { events << tag + "save " + html; };
    e->OnContentEditChange = [&events, tag] { events << tag + "change"; };
    e->OnContentLoaded = [&events, tag] { events << tag + "loaded"; };
    e->OnNotifyPopupMenu = [&events, tag](const QString &t) { events << tag + "menu " + t; };
    // Gives an address only when the flag is true as well, so the answer expected further down
    // also proves that the bridge passes true.
    e->OnDoAddLocalFile = [tag](const QString &path, bool skip) {
      return skip && path == QLatin1String("/ok.png") ? tag + "tovik://attachment/ok.png"
                                                      : QString();
    };
  }
  TFakeBrowser *page = BrowserOf(*b);
  ASSERT_TRUE(page->HasBridge());
  const QString idB = QString::number(b->EditorId());
  // Holds a NUL, a character outside the 16-bit range, a quote and a backslash. Text cut at a NUL
  // or pasted unescaped into script would come back changed.
  const QString html = Utf16Literal(u"<p>x\0y \U0001F600 '\\</p>");
  // The correct id as a number. The bridge accepts ids as strings, so calls using this must do
  // nothing.
  const auto num = ICefv8Value::CreateInt(b->EditorId());
  // Argument counts are part of the contract: saving needs exactly two and loaded exactly one,
  // while change tolerates extras but needs the id. For the menu, a second argument that is not a
  // string still produces the event, with empty text: 2.5 gives "B:menu ".
  const struct {
    const char *fn;
    TCefv8ValueArray args;
    QString event; // "" = nothing happens
  } cases[] = {
      {"notifyNoteContentSave", {Str(idB), Str(html)}, "B:save " + html},
      {"notifyNoteContentSave", {Str(b->EditorUrl()), Str("h")}, "B:save h"},
      {"notifyNoteContentSave", {Str(idB), Str("h"), Str("extra")}, ""},
      {"notifyNoteContentSave", {num, Str("h")}, ""},
      {"notifyNoteContentSave", {Str("999"), Str("h")}, ""},
      {"notifyContentChange", {Str(idB)}, "B:change"},
      {"notifyContentChange",
       {Str(idB), ICefv8Value::CreateBool(true), ICefv8Value::CreateNull()},
       "B:change"},
      {"notifyContentChange", {}, ""},
      {"notifyNoteContentLoaded", {Str(idB)}, "B:loaded"},
      {"notifyNoteContentLoaded", {Str(idB), Str("x")}, ""},
      {"notifyPopupMenu", {Str(idB), Str("字数:3")}, "B:menu 字数:3"},
      {"notifyPopupMenu", {Str(idB), ICefv8Value::CreateDouble(2.5)}, "B:menu "},
      {"notifyWordCount", {ICefv8Value::CreateUndefined()}, ""},
  };
  for (const auto &c : cases) {
    events.clear();
    page->CallAppFunction(QLatin1String(c.fn), c.args);
    EXPECT_EQ(events.join('|'), c.event) << c.fn;
  }
  // A scripted page answers the host's "saveNote();" through the bridge.
  page->OnScript = [&](TFakeFrame &, const QString &code) {
    // Calls back into the host while ExecuteScript is still running, so the save event is already
    // there when that call returns and no waiting is needed.
    if (code == QLatin1String("saveNote();"))
      page->CallAppFunction(QStringLiteral("notifyNoteContentSave"),
                            {Str(b->EditorUrl()), Str(html)});
  };
  events.clear();
  b->ExecuteScript(QStringLiteral("saveNote();"), QStringLiteral("about:blank"));
  EXPECT_EQ(events, QStringList{"B:save " + html});
  EXPECT_EQ(page->Main()->Scripts.last(), QStringLiteral("saveNote();"));
  // The callback refers to locals of this test by reference. Clearing it keeps later scripts,
  // including any run while the editors are torn down, from reaching them.
  page->OnScript = nullptr;

  // Answers given back to the page.
  const auto url =
      page->CallAppFunction(QStringLiteral("addLocalFile"), {Str(idB), Str("/ok.png")});
  ASSERT_TRUE(url && url->IsString());
  EXPECT_EQ(url->GetStringValue(), QStringLiteral("B:tovik://attachment/ok.png"));
  for (const TCefv8ValueArray &args :
       {TCefv8ValueArray{Str(idB), Str("/refused")}, TCefv8ValueArray{Str(idB)},
        TCefv8ValueArray{num, Str("/ok.png")}}) {
    // Refused, too few arguments and a numeric id all give an empty string value, not a missing
    // one. That differs from the unhandled functions below, which give no value at all.
    const auto none = page->CallAppFunction(QStringLiteral("addLocalFile"), args);
    ASSERT_TRUE(none && none->IsString());
    EXPECT_EQ(none->GetStringValue(), QString());
  }
  // The fixture's dialog returns this at once and records the filter, so the check covers both
  // directions of the call.
  DialogAnswer = QStringLiteral("/home/u/p.png");
  const auto chosen = page->CallAppFunction(QStringLiteral("getLocalFileDialog"), {});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->GetStringValue(), DialogAnswer);
  EXPECT_EQ(DialogFilters, QStringList{TQuivetChromeExtension::PictureFilter()});

  // Not handled: the page sees no answer.
  CefRef<ICefv8Value> retval;
  QString exception;
  EXPECT_FALSE(page->CallNative(QStringLiteral("GetAppParam"), {}, retval, exception));
  EXPECT_FALSE(page->CallAppFunction(QStringLiteral("notifyDialogShowing"), {Str(idB)}));
  // A fresh app object per call; its functions keep working.
  CefRef<ICefv8Value> first;
  CefRef<ICefv8Value> second;
  ASSERT_TRUE(page->CallNative(QStringLiteral("GetQuivetApp"), {}, first, exception));
  ASSERT_TRUE(page->CallNative(QStringLiteral("GetQuivetApp"), {}, second, exception));
  EXPECT_FALSE(first->IsSame(second));
  QStringList keys;
  first->GetKeys(keys);
  EXPECT_EQ(keys.size(), 16);
  events.clear();
  // Dropping one app object must not disturb the functions of the other, which still find editor b
  // through the id argument.
  second.reset();
  first->GetValueByKey(QStringLiteral("notifyContentChange"))->ExecuteFunction(first, {Str(idB)});
  EXPECT_EQ(events, QStringList{QStringLiteral("B:change")});
}

TEST_F(Host, OnlyEditorPagesGetTheBridge) {
  auto editor = MakeView<TChrome_Editor>();
  auto login = MakeView<TChrome_Login>(QStringLiteral("https://passport.example.test/"));
  auto plain = MakeView<TChrome>(QStringLiteral("https://www.example.test/"));
  EXPECT_TRUE(BrowserOf(*editor)->HasBridge());
  EXPECT_FALSE(BrowserOf(*login)->HasBridge());
  EXPECT_FALSE(BrowserOf(*plain)->HasBridge());
  // A valid id of a live editor is handed to the sign-in page, so the call fails for lack of a
  // bridge and not for a wrong id.
  QString id = QString::number(editor->EditorId());
  bool attached = false;
  editor->OnDoAddLocalFile = [&](const QString &, bool) {
    attached = true;
    return QStringLiteral("x");
  };
  EXPECT_FALSE(BrowserOf(*login)->CallAppFunction(QStringLiteral("addLocalFile"),
                                                  {Str(id), Str("/etc/passwd")}));
  EXPECT_FALSE(attached);
  // The editor view never leaves its page: a link goes to the system browser
  // (web addresses only), other navigations are refused.
  TFakeBrowser *page = BrowserOf(*editor);
  // All three navigations are refused, but they differ in what reaches the system browser: the web
  // link does, while the file link and the scripted navigation do not.
  EXPECT_FALSE(page->Navigate(QStringLiteral("https://evil.test/"), NAVTYPE_LINKCLICKED));
  EXPECT_FALSE(page->Navigate(QStringLiteral("file:///etc/passwd"), NAVTYPE_LINKCLICKED));
  EXPECT_FALSE(page->Navigate(QStringLiteral("https://evil.test/b"), NAVTYPE_OTHER));
  EXPECT_EQ(Opened, QStringList{QStringLiteral("https://evil.test/")});
  EXPECT_EQ(page->Main()->GetUrl(), editor->EditorUrl());
  // Reloading its own address is the navigation an editor must still accept, and the bridge has to
  // be there afterwards.
  EXPECT_TRUE(page->Navigate(editor->EditorUrl(), NAVTYPE_RELOAD));
  EXPECT_TRUE(page->HasBridge());
}

TEST_F(Host, PopupsOpenOnlyWebAddressesInTheSystemBrowser) {
  auto login = MakeView<TChrome_Login>(QStringLiteral("https://passport.example.test/"));
  TFakeBrowser *page = BrowserOf(*login);
  // True does not mean that a window was opened. The file, script, share and bare path addresses
  // return it as well, yet only the two web addresses end up in Opened.
  for (const char *url : {"https://example.test/a", "http://example.test/b", "file:///etc/passwd",
                          "javascript:alert(1)", "smb://host/share", "/usr/bin/xterm"})
    EXPECT_TRUE(page->OpenPopup(QLatin1String(url))) << url;
  EXPECT_FALSE(page->OpenPopup(QStringLiteral("chrome-devtools://devtools/x")));
  EXPECT_EQ(Opened, (QStringList{QStringLiteral("https://example.test/a"),
                                 QStringLiteral("http://example.test/b")}));
}

TEST_F(Host, EditorKeys) {
  auto editor = MakeView<TChrome_Editor>();
  TFakeBrowser *page = BrowserOf(*editor);
  QStringList calls;
  // Claims key 122 and declines the rest, which is why 122 counts as handled in the table and 27
  // is reported but not handled.
  editor->OnDoHandleKeyDown = [&](int key) {
    calls << QStringLiteral("down%1").arg(key);
    return key == 122;
  };
  editor->OnDoSync = [&](bool v) { calls << QStringLiteral("sync%1").arg(v); };
  // The comma expression records the call and then returns the flag. Find and fold claim their key
  // and paste declines it, so the table can tell being called from being handled.
  editor->OnDoCallFind = [&](bool) { return calls << "find", true; };
  editor->OnDoCallPaste = [&](bool) { return calls << "paste", false; };
  editor->OnDoCallFoldLeft = [&](bool) { return calls << "fold", true; };
  editor->OnContentEditChange = [&] { calls << "change"; };
  // Each row gives the event type, key code, modifiers, expected result and expected calls. The
  // type matters: key 68 with Ctrl does nothing as KEYDOWN, though its raw form inserts the date
  // further down. A typed character counts as a change when it comes without modifiers; Shift or
  // Ctrl suppresses it.
  const struct {
    int type, code, mods;
    bool handled;
    const char *calls;
  } cases[] = {
      {KEYEVENT_RAWKEYDOWN, 122, 0, true, "down122"},
      {KEYEVENT_RAWKEYDOWN, 27, 0, false, "down27"},
      {KEYEVENT_RAWKEYDOWN, 83, KEY_CTRL, true, ""}, // the sync is posted
      {KEYEVENT_RAWKEYDOWN, 83, 0, false, ""},
      {KEYEVENT_RAWKEYDOWN, 70, KEY_CTRL, true, "find"},
      {KEYEVENT_RAWKEYDOWN, 86, KEY_CTRL, false, "paste"},
      {KEYEVENT_RAWKEYDOWN, 88, KEY_CTRL, false, "change"},
      {KEYEVENT_RAWKEYDOWN, 46, 0, false, "change"},
      {KEYEVENT_RAWKEYDOWN, 68, 0, false, ""},
      {KEYEVENT_KEYDOWN, 68, KEY_CTRL, false, ""},
      {KEYEVENT_KEYUP, 120, 0, true, "fold"},
      {KEYEVENT_CHAR, 'a', 0, false, "change"},
      {KEYEVENT_CHAR, 'A', KEY_SHIFT, false, ""},
      {KEYEVENT_CHAR, 'a', KEY_CTRL, false, ""},
  };
  for (const auto &c : cases) {
    calls.clear();
    EXPECT_EQ(page->Key(c.type, c.code, c.mods), c.handled) << c.type << "/" << c.code;
    EXPECT_EQ(calls.join(','), QLatin1String(c.calls)) << c.type << "/" << c.code;
  }
  // The sync from the Ctrl+83 row is still queued, as the exact call lists of the later rows show,
  // so clearing here does not lose it. The wait then lets it run.
  calls.clear();
  ASSERT_TRUE(qvtest::waitUntil([&] { return calls.contains(QStringLiteral("sync1")); }));

  // Ctrl+D and Ctrl+T run insertHtml with the date and the escaped paragraphs.
  page->Main()->Scripts.clear();
  EXPECT_TRUE(page->Key(KEYEVENT_RAWKEYDOWN, 68, KEY_CTRL));
  ASSERT_EQ(page->Main()->Scripts.size(), 1);
  // The date depends on the clock, so only its shape is matched, anchored at both ends so that no
  // further script can hide in the text.
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^insertHtml\('\d{4}-\d\d-\d\d \d\d:\d\d'\);$)"))
                  .match(page->Main()->Scripts[0])
                  .hasMatch());
  // Covers the conversions in one text. CRLF and LF each end a paragraph, the line of two spaces
  // becomes a single &nbsp;, the tab becomes two, "<" becomes an entity, and the apostrophe gets a
  // backslash because the result sits inside a quoted script string.
  Clipboard = QStringLiteral("a<b\r\n  \nit's\tok");
  EXPECT_TRUE(page->Key(KEYEVENT_RAWKEYDOWN, 84, KEY_CTRL));
  EXPECT_EQ(page->Main()->Scripts.last(),
            QStringLiteral("insertHtml('<p>a&lt;b</p><p>&nbsp;</p><p>it\\'s&nbsp;&nbsp;ok</p>');"));

  // A sign-in page: only Escape goes to the owner.
  auto login = MakeView<TChrome_Login>(QStringLiteral("https://passport.example.test/"));
  bool escaped = false;
  // Stores the comparison in escaped and returns it, so Escape is both recorded and claimed.
  login->OnDoHandleKeyDown = [&](int key) { return escaped = key == 27; };
  EXPECT_TRUE(BrowserOf(*login)->Key(KEYEVENT_RAWKEYDOWN, 27));
  EXPECT_TRUE(escaped);
  EXPECT_FALSE(BrowserOf(*login)->Key(KEYEVENT_RAWKEYDOWN, 122));
}

TEST_F(Host, ContextMenuTooltipAndDrops) {
  auto editor = MakeView<TChrome_Editor>();
  auto login = MakeView<TChrome_Login>(QStringLiteral("https://passport.example.test/"));
  TFakeBrowser *page = BrowserOf(*editor);
  QStringList labels;
  ASSERT_TRUE(page->ContextMenu(labels));
  EXPECT_EQ(labels.join(','), QStringLiteral("撤销,重做,剪切,复制,粘贴,删除,全选"));
  QStringList none;
  EXPECT_FALSE(BrowserOf(*login)->ContextMenu(none));

  EXPECT_FALSE(page->MenuAction(MENU_ID_SELECTALL)); // no inner frame yet
  // Menu commands act on this inner frame rather than the main one, so select-all fails before it
  // exists and is recorded on it afterwards.
  TFakeFrame *inner = page->AddFrame(QStringLiteral("ueditor_0"));
  EXPECT_TRUE(page->MenuAction(MENU_ID_SELECTALL));
  EXPECT_EQ(inner->Commands, QStringList{QStringLiteral("selectall")});
  // False leaves the paste to the engine. With files on the clipboard the same command returns
  // true, which swallows it.
  EXPECT_FALSE(page->MenuAction(MENU_ID_PASTE));
  ClipboardFiles = true;
  EXPECT_TRUE(page->MenuAction(MENU_ID_PASTE)); // files are never pasted by the menu
  EXPECT_FALSE(page->MenuAction(MENU_ID_COPY));

  QString tip = QStringLiteral("  note title ");
  EXPECT_TRUE(page->Tooltip(tip));
  EXPECT_EQ(fApp.Hint(), QStringLiteral("note title"));
  QString spaces = QStringLiteral("   ");
  EXPECT_FALSE(page->Tooltip(spaces));
  EXPECT_EQ(fApp.Hint(), QString());
  // One message per tooltip: the last part is 1 for a text and 0 for the blank one that clears the
  // hint.
  EXPECT_EQ(fApp.Posted, (QStringList{QStringLiteral("1636/328/1"), QStringLiteral("1636/328/0")}));

  QStringList dropped;
  editor->OnDragDropFiles = [&](const QStringList &files) { dropped << files; };
  auto drag = CefNew<ICefDragData>();
  drag->FileNames = {QStringLiteral("/a.txt"), QStringLiteral("/b b.png")};
  EXPECT_FALSE(page->DragEnter(drag));
  // The drop names one address, but the owner receives both files, because the list comes from the
  // drag remembered at DragEnter.
  EXPECT_TRUE(page->Drop(QStringLiteral("file:///a.txt")));
  EXPECT_EQ(dropped, drag->FileNames);
  EXPECT_EQ(page->Main()->GetUrl(), editor->EditorUrl()); // no navigation
  dropped.clear();
  EXPECT_TRUE(page->Drop(QStringLiteral("file:///a.txt"))); // no new drag: nothing stale
  EXPECT_TRUE(dropped.isEmpty());
  bool changed = false;
  editor->OnContentEditChange = [&] { changed = true; };
  // A dragged piece of text, unlike files, already counts as a content change when it enters the
  // page.
  auto fragment = CefNew<ICefDragData>();
  fragment->FragmentText = QStringLiteral("text");
  page->DragEnter(fragment);
  EXPECT_TRUE(changed);
}

TEST_F(Host, SignInViewsSeeTheirNavigationsAndResponses) {
  auto login = MakeView<TChrome_Login>(QStringLiteral("https://passport.example.test/"));
  QStringList seen;
  // Returning true stops the navigation. The handler looks for lower-case "stop" although the page
  // asks for STOP, which works because the address arrives in lower case.
  login->OnBeforeBrowse = [&](int type, const QString &url) {
    seen << QStringLiteral("%1 %2").arg(type).arg(url);
    return url.contains(QLatin1String("stop"));
  };
  TFakeBrowser *page = BrowserOf(*login);
  EXPECT_FALSE(page->Navigate(QStringLiteral("https://passport.example.test/STOP"), NAVTYPE_OTHER));
  EXPECT_TRUE(
      page->Navigate(QStringLiteral("https://passport.example.test/go"), NAVTYPE_FORMSUBMITTED));
  // The link click goes through without the handler being asked, so seen stays at two entries, and
  // its trace is the log line checked below.
  EXPECT_TRUE(page->Navigate(QStringLiteral("https://x.test/"), NAVTYPE_LINKCLICKED));
  EXPECT_EQ(seen, (QStringList{QStringLiteral("5 https://passport.example.test/stop"),
                               QStringLiteral("1 https://passport.example.test/go")}));
  EXPECT_TRUE(fApp.Log.contains(
      QStringLiteral("TCustomRequestHandler.OnBeforeBrowse:[LINKCLICKED]https://x.test/")));

  // Two cookies the clearing must remove surround one it must leave, so deleting everything or
  // just the first would fail.
  fBackend.Cookies->Cookies = {{QStringLiteral("castgc"), {}, {}, {}},
                               {QStringLiteral("keep"), {}, {}, {}},
                               {QStringLiteral("krt_dw_track"), {}, {}, {}}};
  login->ClearKRTCookies();
  ASSERT_EQ(fBackend.Cookies->Cookies.size(), 1);
  EXPECT_EQ(fBackend.Cookies->Cookies[0].name, QStringLiteral("keep"));
  EXPECT_EQ(page->HistoryCleared, 1);
}

TEST_F(Host, ViewLifetimeAndPostedMessages) {
  auto view = MakeView<TChrome>(QStringLiteral("https://example.test/"));
  // A counted reference, so the fake's state can still be read after the view is destroyed.
  CefRef<TFakeBrowser> browser(BrowserOf(*view));
  view->SetSize(300, 200);
  EXPECT_EQ(browser->Width, 300);
  // Debug toggles the developer tools through a posted message: two calls cancel out, and the
  // third one opens them.
  view->Debug();
  view->Debug();
  ASSERT_TRUE(qvtest::waitUntil([&] { return !browser->DevTools && view->IsDebug() == false; }));
  view->Debug();
  ASSERT_TRUE(qvtest::waitUntil([&] { return browser->DevTools; }));
  // A fourth toggle is queued and its view destroyed before it can run. DevTools staying true
  // below shows that the message changed nothing.
  view->Debug();
  view.reset(); // the posted message finds no view
  // Delivers the queued message. Without this step the check would pass simply because nothing had
  // been processed yet.
  QCoreApplication::processEvents();
  EXPECT_TRUE(browser->DevTools);
  EXPECT_TRUE(browser->Closed);
  EXPECT_TRUE(browser->ParentClosing);
  EXPECT_EQ(fHost->ViewCount(), 0);
  // A late callback of the closed browser finds no view and does nothing.
  EXPECT_FALSE(browser->Key(KEYEVENT_RAWKEYDOWN, 27));
  browser->OpenPopup(QStringLiteral("https://example.test/late"));
  EXPECT_TRUE(Opened.isEmpty());
  EXPECT_FALSE(browser->RequestResource(QStringLiteral("file:///x")).stream);
}

TEST_F(Host, DomVisitChangesAndListenersReachThePage) {
  auto view = MakeView<TChrome>(QStringLiteral("https://example.test/"));
  TFakeFrame *frame = BrowserOf(*view)->Main();
  // A page snapshot: k is the DOM node type (9 document, 1 element), n the name, a the attribute
  // pairs and c the children. The visitor works on this copy, and its changes are sent back to the
  // page.
  frame->Document = QJsonDocument::fromJson(R"({"url":"https://example.test/","title":"t",
    "root":{"k":9,"n":"#document","c":[{"k":1,"n":"HTML","a":[],"c":[{"k":1,"n":"BODY","a":[],
    "c":[{"k":1,"n":"P","a":[["id","p"]],"c":[]}]}]}]}})")
                        .object();
  QStringList heard;
  view->Browser()->GetMainFrame()->VisitDomProc([&](const CefRef<ICefDomDocument> &doc) {
    doc->GetBody()->AddEventListenerProc(
        QStringLiteral("click"), false,
        [&](const CefRef<ICefDomEvent> &e) { heard << e->GetTarget()->GetElementAttribute("id"); });
    doc->GetElementById(QStringLiteral("p"))->SetElementAttribute(QStringLiteral("class"), "x");
  });
  // The listener and the attribute were set in one visit, so they are applied as one batch.
  EXPECT_EQ(frame->DomChangesApplied, 1);
  EXPECT_TRUE(frame->Scripts.last().contains(QLatin1String("setAttribute")));
  // The page's document now has the change, and a click on the paragraph
  // bubbles to the body's listener with the paragraph as target.
  EXPECT_EQ(frame->FireDomEvent(QStringLiteral("click"), {0, 0, 0}), 1);
  EXPECT_EQ(heard, QStringList{QStringLiteral("p")});
  EXPECT_EQ(frame->FireDomEvent(QStringLiteral("keyup"), {0, 0, 0}), 0);
  // Builds a new document from the stored snapshot, proving that the attribute reached the page
  // and not just the visitor's copy.
  auto doc = ICefDomDocument::FromSnapshot(frame->Document);
  EXPECT_EQ(doc->GetElementById(QStringLiteral("p"))->GetElementAttribute("class"),
            QStringLiteral("x"));
}

TEST(HostEscaping, ScriptTexts) {
  // Line breaks become the two-character escapes \r and \n, so the script string still contains
  // them when it runs.
  EXPECT_EQ(EscapeScriptText(QStringLiteral("a'b\\c\r\nd")), QStringLiteral("a\\'b\\\\c\\r\\nd"));
  // Here each real CR and LF stays and gets a backslash in front. Script reads that as a line
  // continuation, so the breaks vanish from the inserted markup. The input backslash is doubled
  // first, which gives three in a row before the CR.
  EXPECT_EQ(EscapeInsertHtml(QStringLiteral("<p a='1'>\\\r\n</p>")),
            QStringLiteral("<p a=\\'1\\'>\\\\\\\r\\\n</p>"));
  // Empty text still yields one paragraph, with the same &nbsp; filler that a blank line gets.
  EXPECT_EQ(PlainTextToParagraphs(QString()), QStringLiteral("<p>&nbsp;</p>"));
}

} // namespace
