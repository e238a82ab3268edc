// The Qt WebEngine engine with real pages: the editor page served under its
// address with the id, the bridge both ways, private schemes, routing,
// keys, pop-ups, the DOM and script evaluation.  One engine serves every
// test; each test waits for page events with a generous time-out.
#include "base/bases/tqvbaseapp.h"
#include "base/settings/tqvbasenet.h"
#include "headrecorder.h"
#include "platform/uidispatcher.h"
#include "testenv.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/tchrome.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/editor/chrome/tcustomclienthandler.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Tests the engine through views that load pages from a temporary folder. One host, window and
// recording HTTP server serve the whole suite, while each test opens its own views. Scripts go to
// the page through ExecuteScript; answers return over the bridge as notifyNoteContentSave and land
// in fSaved, with report() sending any value as JSON along that path. Page events arrive later, so
// the tests wait for them with waitUntil. The page uses its own address as the id in bridge calls,
// and load() reports a picture's width, or -1 when it fails.
const char kEditorPage[] =
    R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>editor</title></head>
<body><div id="ed" contenteditable="true"></div><img id="pic"><img id="web">
<iframe name="ueditor_0" srcdoc="<body contenteditable>inner</body>"></iframe>
<script>
var id = location.href, keys = [];
document.addEventListener('keydown', function(e){ keys.push(e.key); }, true);
function app(){ return quivet.app.obj(); }
function ed(){ return document.getElementById('ed'); }
function reset(){ ed().textContent = ''; }
function setNoteContent(t){ ed().textContent = t; app().notifyNoteContentLoaded(id); }
function insertHtml(h){ ed().insertAdjacentHTML('beforeend', h); }
function saveNote(){ app().notifyNoteContentSave(id, ed().textContent); }
function report(x){ app().notifyNoteContentSave(id, JSON.stringify(x)); }
function load(img, src){ var i = document.getElementById(img); i.onload = function(){ report({w: i.naturalWidth}); };
  i.onerror = function(){ report({w: -1}); }; i.src = src; }
</script></body></html>)";

// Looks for the bridge in three ways: the quivet object, the internal bridge object, and a direct
// prompt in the bridge's message form. The findings become the page's text, where the test reads
// them, as this page has no other way to report.
const char kForeignPage[] = R"(<!DOCTYPE html><html><body><script>
var r = [typeof quivet, typeof window.__qvBridge];
try { r.push(String(window.prompt('\u0001qvbridge', '{"n":"GetQuivetApp","a":[]}'))); } catch (e) { r.push('threw'); }
document.body.textContent = r.join(',');
</script></body></html>)";

// The width tells where a picture came from: the tests use 7 for the owner's stream and 5 for the
// HTTP server.
QByteArray Png(int width) {
  QImage image(width, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

std::unique_ptr<QIODevice> Stream(const QByteArray &bytes) {
  auto b = std::make_unique<QBuffer>();
  // The data must be set before opening, because QBuffer ignores setData while it is open.
  b->setData(bytes);
  b->open(QIODevice::ReadOnly);
  return b;
}

// Points the service addresses at the local recording server, so that requests to the files host
// can be counted and their headers read. The network object is a member and is published by
// pointer in BaseAppData, so it lives exactly as long as the application object.
class TestApp : public TQVBaseApp {
public:
  explicit TestApp(quint16 port) : fNet(this) {
    TServiceEndpoints e = TServiceEndpoints::Defaults();
    e.ApiProto = QStringLiteral("http://"); // the service these tests play speaks http
    e.FilesSite = QStringLiteral("127.0.0.1:%1").arg(port);
    // Names under .invalid are reserved and never resolve, so nothing can be reached by this
    // address.
    e.PassportSite = QStringLiteral("passport.invalid");
    fNet.SetEndpoints(e);
    BaseAppData().Network = &fNet;
  }
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
  QString GetLocalMachineID() override { return QStringLiteral("machine-7"); }

private:
  TQVBaseNet fNet;
};

class QtEngine : public ::testing::Test {
protected:
  // The order follows the dependencies: the application needs the server's port, the host needs
  // the application, and the library path is set before the host starts the engine.
  // TearDownTestSuite deletes in exactly the reverse order.
  static void SetUpTestSuite() {
    sDispatcher = new qvplatform::UiDispatcher;
    sServer = new qvtest::HeadRecorder("image/png", Png(5));
    sApp = new TestApp(sServer->serverPort());
    sHost = new TChromeApp(sApp, QString());
    // Pop-up addresses are recorded here instead of opening the real system browser during a test
    // run.
    sHost->OpenInSystemBrowser = [](const QUrl &u) { sOpened << u.toString(); };
    CefLibrary().LibraryFile = QStringLiteral(QVBROWSER_PATH);
    sHost->Initialize(QStringLiteral(QVBROWSER_PATH));
    sDir = qvtest::makeTempDir(QStringLiteral("pages"));
    // Both names get the same page, so its script cannot explain a difference between the editor
    // and the sticky view.
    for (const char *name : {"editorc.html", "quickeditorc.html"}) {
      QFile f(sDir + QLatin1Char('/') + QLatin1String(name));
      if (f.open(QIODevice::WriteOnly))
        f.write(kEditorPage);
    }
    QFile foreign(sDir + QStringLiteral("/foreign.html"));
    if (foreign.open(QIODevice::WriteOnly))
      foreign.write(kForeignPage);
    sWindow = new QWidget;
    sWindow->resize(640, 480);
    sWindow->show();
  }
  static void TearDownTestSuite() {
    delete sWindow;
    delete sHost;
    delete sApp;
    delete sServer;
    delete sDispatcher;
  }

  // An editor view on a page file of the test folder, loaded and ready.
  std::unique_ptr<TChrome_Editor> Editor(const char *page = "editorc.html") {
    auto view = std::make_unique<TChrome_Editor>(sApp, nullptr);
    view->SetParent(sWindow);
    view->SetSize(600, 400);
    view->SetEditorFileUrl(sDir + QLatin1Char('/') + QLatin1String(page));
    // The handlers capture the fixture, so a view must not outlive the test that asked for it.
    view->OnDoContentSave = [this](const QString &html) { fSaved << html; };
    view->OnContentLoaded = [this] { ++fLoaded; };
    // These are EXPECT checks because the fatal ASSERT forms cannot be used in a function that
    // returns a value. The token is the one looked for later in the Authorization header.
    EXPECT_TRUE(view->Initialize(sApp, QStringLiteral("token-9"), QString()));
    EXPECT_TRUE(qvtest::waitUntil([&] { return view->UrlLoaded(); }));
    return view;
  }
  // Runs a page script and waits for the page's report.
  QJsonObject Report(TChrome &view, const QString &script) {
    // Counting first keeps an earlier answer from being taken for this one. The last saved text is
    // then read, so a script should report once. On a time-out the result is an empty object,
    // whose missing "w" reads as 0 and matches none of the expected widths.
    const int before = int(fSaved.size());
    view.ExecuteScript(script, QStringLiteral("about:blank"));
    if (!qvtest::waitUntil([&] { return fSaved.size() > before; }))
      return {};
    return QJsonDocument::fromJson(fSaved.last().toUtf8()).object();
  }

  static qvplatform::UiDispatcher *sDispatcher;
  static qvtest::HeadRecorder *sServer;
  static TestApp *sApp;
  static TChromeApp *sHost;
  static QString sDir;
  static QWidget *sWindow;
  // Static, unlike fSaved, because the hook that fills it is installed once for the suite; a test
  // has to clear it before use.
  static QStringList sOpened;
  QStringList fSaved;
  int fLoaded = 0;
};

qvplatform::UiDispatcher *QtEngine::sDispatcher = nullptr;
qvtest::HeadRecorder *QtEngine::sServer = nullptr;
TestApp *QtEngine::sApp = nullptr;
TChromeApp *QtEngine::sHost = nullptr;
QString QtEngine::sDir;
QWidget *QtEngine::sWindow = nullptr;
QStringList QtEngine::sOpened;

TEST_F(QtEngine, EngineLoadedFromItsLibraryFile) {
  // Prints the loader's own reason, which the time-outs of the other tests would not show.
  ASSERT_TRUE(sHost->Initialized()) << CefLibraryLoadError().toStdString();
}

TEST_F(QtEngine, EditorPageKeepsItsIdAndRoundTripsABody) {
  auto view = Editor();
  EXPECT_EQ(view->Browser()->GetMainFrame()->GetUrl(), view->EditorUrl());
  // Mixes what could break a single-quoted script literal or its transport: a quote, a backslash,
  // a line break, a character outside the basic plane, Chinese text and a closing script tag. The
  // page stores it as textContent, so the tag stays plain text and the body can come back
  // unchanged.
  const QString body = QString::fromUtf16(u"it's a \\ test\r\nline \U0001F600 汉字 </script>");
  view->ExecuteScript(QStringLiteral("reset();"), QStringLiteral("about:blank"));
  view->ExecuteScript(QStringLiteral("setNoteContent('%1');").arg(EscapeScriptText(body)),
                      QStringLiteral("about:blank"));
  // The loaded notice shows that the body is in place and that the page's id was accepted, so the
  // save below reads the new text.
  ASSERT_TRUE(qvtest::waitUntil([&] { return fLoaded == 1; }));
  view->ExecuteScript(QStringLiteral("saveNote();"), QStringLiteral("about:blank"));
  ASSERT_TRUE(qvtest::waitUntil([&] { return !fSaved.isEmpty(); }));
  EXPECT_EQ(fSaved.last(), body);
}

TEST_F(QtEngine, BridgeCallsWithEachArgumentType) {
  auto view = Editor();
  QStringList changes;
  view->OnContentEditChange = [&] { changes << QStringLiteral("change"); };
  view->OnDoAddLocalFile = [](const QString &path, bool) {
    return path == QLatin1String("/ok.png") ? QStringLiteral("tovik://attachment/ok.png")
                                            : QString();
  };
  // Runs all the calls in one script and gathers the outcomes in a single report. The change
  // notice carries numbers, null, objects, a date and a function as extra arguments and must still
  // arrive once. A wrong id, 7 instead of the page's address, is refused even with a path the
  // handler accepts. Calls the host does not handle must throw in the page, which the catch blocks
  // turn into text.
  const QJsonObject r = Report(*view, QStringLiteral(R"(
    var a = app(), out = {};
    a.notifyContentChange(id, 1, 2.5, true, null, undefined, {k: [1]}, [2], new Date(0), function(){});
    out.added = a.addLocalFile(id, '/ok.png');
    out.refused = a.addLocalFile(id, '/etc/passwd');
    out.numericId = a.addLocalFile(7, '/ok.png');
    out.fresh = quivet.app.obj() !== quivet.app.obj();
    try { a.notifyDialogShowing(id); out.dialog = 'answered'; } catch (e) { out.dialog = 'not handled'; }
    try { out.param = String(quivet.app.app_param); } catch (e) { out.param = 'not handled'; }
    report(out);)"));
  EXPECT_EQ(changes.size(), 1);
  EXPECT_EQ(r.value("added").toString(), QStringLiteral("tovik://attachment/ok.png"));
  EXPECT_EQ(r.value("refused").toString(), QString());
  EXPECT_EQ(r.value("numericId").toString(), QString());
  EXPECT_TRUE(r.value("fresh").toBool());
  EXPECT_EQ(r.value("dialog").toString(), QStringLiteral("not handled"));
  EXPECT_EQ(r.value("param").toString(), QStringLiteral("not handled"));
}

TEST_F(QtEngine, PicturesFromThePrivateSchemeAndTheFilesHost) {
  auto editor = Editor();
  auto sticky = Editor("quickeditorc.html");
  QStringList asked;
  // Offers a picture for any address containing "held" and notes what it was asked. Where such an
  // address still gives -1 below, the refusal therefore came from the engine's routing and not
  // from this function.
  auto owner = [&](const QString &url) -> std::unique_ptr<QIODevice> {
    asked << url;
    return url.contains(QLatin1String("held")) ? Stream(Png(7)) : nullptr;
  };
  editor->OnGetStream = owner;
  sticky->OnGetStream = owner;
  editor->OnIsOwnResource = [](const QString &url) { return url.contains(QLatin1String("/web/")); };
  const QString files = QStringLiteral("http://127.0.0.1:%1").arg(sServer->serverPort());
  // The expected width names the source. The owner's stream gives 7, also for file addresses and
  // for the files host; "/web/" has no stream but counts as the note's own, so the server answers
  // with 5; the rest fail with -1. The localhost row uses the server's port under another host
  // name, so the name itself has to match.
  const struct {
    TChrome_Editor *view;
    QString src;
    int width;
  } cases[] = {
      {editor.get(), QStringLiteral("tovik://attachment/held.png"), 7},
      {editor.get(), QStringLiteral("tovik://attachment/none.png"), -1},
      {editor.get(), QStringLiteral("tovik://attachment/..%2Fheld.png"), -1},
      {sticky.get(), QStringLiteral("tovik://attachment/held.png"), -1},
      {editor.get(), QStringLiteral("file:///nowhere/held.png"), 7},
      {editor.get(), files + QStringLiteral("/held/1.png"), 7},
      {editor.get(), files + QStringLiteral("/web/1.png"), 5},
      {editor.get(), files + QStringLiteral("/else/1.png"), -1},
      {editor.get(), QStringLiteral("http://localhost:%1/other.png").arg(sServer->serverPort()),
       -1},
  };
  for (const auto &c : cases) {
    const QJsonObject r = Report(*c.view, QStringLiteral("load('pic', '%1');").arg(c.src));
    EXPECT_EQ(r.value("w").toInt(), c.width) << c.src.toStdString();
  }
  // Only the note's own resource reached the files host, with the headers;
  // nothing reached another host.
  ASSERT_EQ(sServer->Heads.size(), 1);
  EXPECT_TRUE(sServer->Heads[0].contains("Authorization: token-9"));
  EXPECT_TRUE(sServer->Heads[0].contains("deviceid: machine-7"));
  for (const QString &url : asked)
    EXPECT_FALSE(url.contains(QLatin1String("qvbrowser"))) << url.toStdString(); // tag removed
}

TEST_F(QtEngine, ForeignPagesGetNoBridge) {
  TChrome view(sApp, nullptr);
  view.SetParent(sWindow);
  view.SetUrl(QUrl::fromLocalFile(sDir + QStringLiteral("/foreign.html")).toString());
  ASSERT_TRUE(view.Initialize(sApp, QString(), QString()));
  ASSERT_TRUE(qvtest::waitUntil([&] { return view.UrlLoaded(); }));
  // The first two words are typeof results. The last is String(null): the page's prompt was
  // answered with null and not with a bridge value.
  EXPECT_EQ(view.Browser()->GetMainFrame()->GetText(), QStringLiteral("undefined,undefined,null"));
}

TEST_F(QtEngine, KeysPopupsDomAndScriptValues) {
  auto view = Editor();
  bool synced = false;
  view->OnDoSync = [&](bool) { synced = true; };
  view->SetFocus();
  // Key events go to the focus proxy, the inner widget that takes input on behalf of the view's
  // window.
  QWidget *target = view->CefWindow()->focusProxy();
  ASSERT_TRUE(target);
  for (auto [key, mods] :
       {std::pair{Qt::Key_S, Qt::ControlModifier}, std::pair{Qt::Key_D, Qt::ControlModifier},
        std::pair{Qt::Key_B, Qt::NoModifier}}) {
    // Just the plain key carries text; the two Ctrl combinations are sent as bare shortcuts.
    QKeyEvent press(QEvent::KeyPress, key, mods, mods ? QString() : QStringLiteral("b"));
    QApplication::sendEvent(target, &press);
  }
  ASSERT_TRUE(qvtest::waitUntil([&] { return synced; }));
  // Input reaches the page's process on its own channel: ask until it arrived.
  QJsonObject r;
  ASSERT_TRUE(qvtest::waitUntil([&] {
    r = Report(*view, QStringLiteral("report({keys: keys, text: ed().textContent});"));
    return !r.value("keys").toArray().isEmpty();
  }));
  // Ctrl+S and Ctrl+D were swallowed; the date went in by script.
  EXPECT_EQ(r.value("keys").toArray(), QJsonArray{QStringLiteral("b")});
  // The pattern covers the whole text, for example "2024-01-31 09:05", so a stray letter in the
  // editor would fail it too.
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d$)"))
                  .match(r.value("text").toString())
                  .hasMatch())
      << r.value("text").toString().toStdString();

  // The list is shared by the suite, so entries from earlier tests have to go first.
  sOpened.clear();
  view->ExecuteScript(QStringLiteral("window.open('https://example.test/x'); "
                                     "window.open('file:///etc/passwd'); report({});"),
                      QStringLiteral("about:blank"));
  ASSERT_TRUE(qvtest::waitUntil([&] { return !sOpened.isEmpty(); }));
  // Both window.open calls ran, yet just the https address was passed on; the file address was
  // dropped.
  EXPECT_EQ(sOpened, QStringList{QStringLiteral("https://example.test/x")});

  bool visited = false;
  QStringList clicks;
  view->Browser()->GetMainFrame()->VisitDomProc([&](const CefRef<ICefDomDocument> &doc) {
    // Set before the checks, because a failed ASSERT leaves this function early and the wait below
    // would otherwise run into its time-out.
    visited = true;
    auto ed = doc->GetElementById(QStringLiteral("ed"));
    ASSERT_TRUE(ed);
    EXPECT_EQ(doc->GetTitle(), QStringLiteral("editor"));
    ed->SetElementAttribute(QStringLiteral("data-seen"), QStringLiteral("yes"));
    // The listener stays on the page after the visit ends and is called by the click that a later
    // script makes.
    doc->GetBody()->AddEventListenerProc(
        QStringLiteral("click"), false, [&](const CefRef<ICefDomEvent> &e) {
          // Reading the attribute through the event's target shows that the change made during the
          // visit is seen by later events, giving "click yes".
          clicks << e->GetType() + ' ' + e->GetTarget()->GetElementAttribute("data-seen");
        });
  });
  ASSERT_TRUE(qvtest::waitUntil([&] { return visited; }));
  view->ExecuteScript(QStringLiteral("ed().click();"), QStringLiteral("about:blank"));
  ASSERT_TRUE(qvtest::waitUntil([&] { return !clicks.isEmpty(); }));
  EXPECT_EQ(clicks, QStringList{QStringLiteral("click yes")});
  // Asks the page's own script as well, so the attribute is known to be in the real document.
  EXPECT_EQ(Report(*view, QStringLiteral("report({a: ed().getAttribute('data-seen')});"))
                .value("a")
                .toString(),
            QStringLiteral("yes"));

  auto context = view->Browser()->GetMainFrame()->GetV8Context();
  CefRef<ICefv8Value> value;
  CefRef<ICefV8Exception> exception;
  ASSERT_TRUE(context->Eval(QStringLiteral("[40 + 2, 'x\\u0000y']"), value, exception));
  EXPECT_EQ(value->GetValueByIndex(0)->GetIntValue(), 42);
  // The length of 3 is needed because the string holds a NUL in the middle, where fromUtf16 would
  // otherwise stop.
  EXPECT_EQ(value->GetValueByIndex(1)->GetStringValue(), QString::fromUtf16(u"x\0y", 3));
  // A script that throws makes Eval return false and hand back the error's message instead of a
  // value.
  EXPECT_FALSE(context->Eval(QStringLiteral("throw new Error('bad')"), value, exception));
  ASSERT_TRUE(exception);
  EXPECT_EQ(exception->GetMessage(), QStringLiteral("bad"));

  // The frame is found by the name given to the iframe in the editor page; an unknown name gives
  // null.
  EXPECT_TRUE(view->Browser()->GetFrame(QStringLiteral("ueditor_0")));
  EXPECT_FALSE(view->Browser()->GetFrame(QStringLiteral("nope")));
  // Saves a picture of the view when the variable names a file; ordinary runs skip this.
  const QString shot = qEnvironmentVariable("QVTEST_SCREENSHOT");
  if (!shot.isEmpty())
    view->CefWindow()->grab().save(shot);
}

} // namespace
