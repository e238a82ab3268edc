// The note editor controller with the real editor page in the Qt WebEngine
// engine, on a real local store: a stored note is opened, edited in the
// page, given a picture through the page's own road (the toolbar's picture
// button: the file dialog, then addLocalFile) and saved; the store then
// holds the edited body naming the new attachment, and the attachment's
// bytes.  The page is driven only as a person would (its editing commands,
// its toolbar and its context menu); the test waits for each answer of the
// page.
#include "editor_fakes.h"

#include "../pagewait.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"
#include "headrecorder.h"
#include "platform/uidispatcher.h"
#include "testenv.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/editor/qvui_editor.h"
#include "ui/editor/webview/tprintview.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QQuickWidget>
#include <QSGRendererInterface>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

QByteArray Png(int AWidth, int AHeight) {
  QImage image(AWidth, AHeight, QImage::Format_RGB32);
  image.fill(QColor(0x2e5e3a));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QString WriteFile(const QString &APath, const QByteArray &AData) {
  QFile f(APath);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  EXPECT_EQ(f.write(AData), AData.size());
  return APath;
}

// The page of the print control's own hidden view: the one whose profile
// is the control's.
QWebEnginePage *PageOf(const TPrintView &AView) {
  const auto *profile = AView.findChild<QWebEngineProfile *>();
  for (QWidget *window : QApplication::topLevelWidgets())
    if (auto *shown = qobject_cast<QWebEngineView *>(window);
        shown && profile && shown->page() && shown->page()->profile() == profile)
      return shown->page();
  return nullptr;
}

// Starts a step that reports its outcome later, and waits for it.
bool Await(const std::function<void(std::function<void(bool)>)> &AStart) {
  std::optional<bool> outcome;
  AStart([&outcome](bool AOk) { outcome = AOk; });
  EXPECT_TRUE(WaitForPage([&outcome] { return outcome.has_value(); }));
  return outcome.value_or(false);
}

QString JsString(const QString &AText) {
  return QString::fromUtf8(QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact))
      .mid(1)
      .chopped(1);
}

class ControllerOnThePage : public ::testing::Test {
protected:
  // One engine for the suite: the browser library starts once a process.
  static void SetUpTestSuite() {
    sDispatcher = new qvplatform::UiDispatcher;
    sHost = new TChromeApp(nullptr, QString());
    CefLibrary().LibraryFile = QStringLiteral(QVBROWSER_PATH);
    sHost->Initialize(QStringLiteral(QVBROWSER_PATH));
  }
  static void TearDownTestSuite() {
    delete sHost;
    delete sDispatcher;
  }

  void SetUp() override {
    fApp.BaseAppData().UIMgr = &fUI;
    fUser.SetQuivetUserID(4242);
    fUser.SetQuivetUserIDStr(QStringLiteral("4242"));
    fUser.SetFakeSyncAgent(&fAgent);
    fUser.OpenStore(&fApp, qvtest::makeTempDir(QStringLiteral("acct")) + QLatin1Char('/'));
    sHost->SetApp(&fApp);
    fWindow.resize(960, 680);
    fWindow.show();

    fEditor = std::make_unique<TQVUIEditor>(&fApp, &fUser, nullptr);
    fEditor->EditCore()->Data().RootParentWindow = &fWindow;
    fEditor->EditCore()->InitializeHtmlEditor(&fApp,
                                              QStringLiteral(QVTEST_EDITOR_DIR "/editorc.html"),
                                              QStringLiteral("token-1"), nullptr, &fWindow);
    fEditor->SetSize(960, 680);
    ASSERT_TRUE(WaitForPage([this] {
      return fEditor->View() && fEditor->View()->Browser() && fEditor->View()->UrlLoaded() &&
             Eval(QStringLiteral("typeof saveNote")) == QLatin1String("function");
    }));
  }

  void TearDown() override {
    fEditor.reset();
    sHost->SetApp(nullptr);
    sHost->OpenFileDialog = nullptr;
    fUser.CloseStore();
  }

  TQVLocalNoteStore &Notes() { return *fUser.Store->NoteStore(); }
  TQVLocalAttachStore &Attachs() {
    return *static_cast<TQVLocalAttachStore *>(fUser.Store->Attachs());
  }

  // Runs code in the page's main frame; its value as text, or "!" and the error.
  QString Eval(const QString &ACode) {
    auto context = fEditor->View()->Browser()->GetMainFrame()->GetV8Context();
    CefRef<ICefv8Value> value;
    CefRef<ICefV8Exception> exception;
    if (!context->Eval(ACode, value, exception))
      return QStringLiteral("!") + (exception ? exception->GetMessage() : QString());
    return value ? value->GetStringValue() : QString();
  }

  PRT_Note MakeNote(const QString &ATitle, const QString &ABody) {
    PRT_Note note = Notes().NewNote(fUser.Store->Categories()->DefaultPrivate());
    note->RemoteInfo.NoteTitle = ATitle;
    EnsureNoteContentAccess(note->RemoteInfo, note);
    note->RemoteInfo.ContentAccess->NoteContent = ABody;
    MarkNoteContentChanged(note);
    Notes().SaveNoteContent(note, true, int32_t(ABody.size()));
    Notes().SaveChange(nullptr, note, true);
    return note;
  }

  QString StoredBody(PRT_Note ANote) {
    Notes().UnLoadNoteContent(ANote);
    if (!Notes().LoadNoteContent(ANote) || !ANote->RemoteInfo.ContentAccess)
      return QStringLiteral("<none>");
    const QString body = ANote->RemoteInfo.ContentAccess->NoteContent;
    Notes().UnLoadNoteContent(ANote);
    return body;
  }

  // Shows ANote and waits until the page reports it shown.
  bool Show(PRT_Note ANote) {
    fEditor->SetNote(ANote);
    return WaitForPage([this] { return fEditor->Data().EditorSession.IsContentLoaded; });
  }

  static qvplatform::UiDispatcher *sDispatcher;
  static TChromeApp *sHost;
  EditorTestApp fApp;
  EditorUIMgr fUI{&fApp};
  EditorUser fUser;
  CountingAgent fAgent{&fUser};
  QWidget fWindow;
  std::unique_ptr<TQVUIEditor> fEditor;
};

qvplatform::UiDispatcher *ControllerOnThePage::sDispatcher = nullptr;
TChromeApp *ControllerOnThePage::sHost = nullptr;

TEST_F(ControllerOnThePage, AnEditAndAPictureFromThePageAreSavedIntoTheStore) {
  const QString kept =
      QStringLiteral("<ul><li>one</li><li>two <span style=\"color:red\">red</span></li></ul>"
                     "<table border=\"1\"><tbody><tr><td>a</td><td>中文</td></tr></tbody></table>");
  PRT_Note note = MakeNote(QStringLiteral("Trip"), QStringLiteral("<p>First line</p>") + kept);
  ASSERT_TRUE(Show(note));

  // Typing at the end of the first paragraph.
  EXPECT_EQ(
      Eval(QStringLiteral("var d = qvEditor.frameDoc(); qvEditor.focus(); var r = d.createRange();"
                          "r.selectNodeContents(d.body.querySelector('p')); r.collapse(false);"
                          "d.getSelection().removeAllRanges(); d.getSelection().addRange(r);"
                          "String(d.execCommand('insertText', false, ' edited'))")),
      QStringLiteral("true"));
  ASSERT_TRUE(WaitForPage([this] { return fEditor->IsContentChange(); }));

  // The page may not have a file read that the person did not choose.
  const QString folder = qvtest::makeTempDir(QStringLiteral("pics"));
  const QString outside = WriteFile(folder + QStringLiteral("/secret.png"), Png(8, 8));
  EXPECT_EQ(Eval(QStringLiteral("String(qvEditor.host('addLocalFile', %1))")
                     .arg(JsString(QUrl::fromLocalFile(outside).toString()))),
            QString());

  // The toolbar's picture: the dialog's choice becomes an attachment, and
  // the page shows it through the attachment's address.
  const QByteArray png = Png(40, 30);
  const QString picture = WriteFile(folder + QStringLiteral("/海边.png"), png);
  QStringList dialogs;
  sHost->OpenFileDialog = [&](const QString &AFilter) {
    dialogs << AFilter;
    return picture;
  };
  Eval(QStringLiteral("document.querySelector('[data-qv-control=picture]').click(); 'ok'"));
  EXPECT_EQ(dialogs.size(), 1);
  ASSERT_NE(fEditor->NoteAttachs().FirstAttach, nullptr);
  const QString url = fEditor->AttachUrl(fEditor->NoteAttachs().FirstAttach->Attach);
  EXPECT_TRUE(url.startsWith(QLatin1String("https://files.example.test/"))) << url.toStdString();
  const QString shown = QStringLiteral("(function(){var i = qvEditor.frameDoc().querySelector("
                                       "'img'); return i ? i.getAttribute('src') + ' ' + "
                                       "i.naturalWidth : 'none';})()");
  EXPECT_TRUE(WaitForPage([&] { return Eval(shown) == url + QStringLiteral(" 40"); }))
      << Eval(shown).toStdString();

  // Saved: the body holds the edit, the picture's address and every part
  // that was not touched; the store lists the one attachment with its bytes.
  fEditor->SaveCurrentNote(false);
  EXPECT_FALSE(fEditor->IsContentChange());
  const QString body = StoredBody(note);
  EXPECT_TRUE(body.contains(QLatin1String("<p>First line edited"))) << body.toStdString();
  EXPECT_TRUE(body.contains(QStringLiteral("src=\"%1\"").arg(url))) << body.toStdString();
  EXPECT_TRUE(body.contains(kept)) << body.toStdString();
  EXPECT_TRUE(note->LocalInfo.IsHasEmbedAttach);
  TAttachNodeList list;
  Attachs().LoadNoteValidAttachs(note, &list);
  ASSERT_EQ(list.NodeCount, 1);
  PRT_Attach stored = list.FirstAttach->Attach;
  EXPECT_EQ(stored->RemoteInfo.AttachName, QStringLiteral("海边.png"));
  QByteArray data;
  ASSERT_TRUE(Attachs().ReadAttachData(stored->BaseObj.ObjMemID, data));
  EXPECT_EQ(data, png);
  ClearAttachNodeList(list, true);

  // Opened again: the stored body, its picture served from the store.
  ASSERT_TRUE(Show(nullptr));
  ASSERT_TRUE(Show(note));
  EXPECT_TRUE(WaitForPage([&] { return Eval(shown) == url + QStringLiteral(" 40"); }))
      << Eval(shown).toStdString();
  EXPECT_TRUE(QFile::exists(outside));
}

} // namespace

// Printing lays the note out as the engine shows pages: the PDF of a note
// with a picture holds it as an image object; the same note without the
// picture holds none.
TEST_F(ControllerOnThePage, APrintedNoteKeepsItsPicture) {
  PRT_Note note = MakeNote(QStringLiteral("Printed"), QStringLiteral("<p>words</p>"));
  ASSERT_TRUE(Show(note));
  QByteArray page;
  fEditor->OnPrintDocument = [&page](const QByteArray &AHtml) {
    page = AHtml;
    return std::unique_ptr<QObject>();
  };
  const auto printed = [&page, this] {
    page.clear();
    fEditor->PrintNoteEvent(nullptr);
    TPrintView view(&fWindow);
    EXPECT_TRUE(Await([&](std::function<void(bool)> ADone) { view.Load(page, ADone); }));
    const QString file = qvtest::makeTempDir(QStringLiteral("print")) + QStringLiteral("/n.pdf");
    EXPECT_TRUE(Await([&](std::function<void(bool)> ADone) { view.PrintToPdf(file, ADone); }));
    QFile pdf(file);
    return pdf.open(QIODevice::ReadOnly) ? pdf.readAll() : QByteArray();
  };

  // The picture's image object names its own size.
  const auto holdsPicture = [](const QByteArray &APdf) {
    return APdf.contains("/Width 120") && APdf.contains("/Height 80");
  };
  const QByteArray plain = printed();
  EXPECT_TRUE(plain.startsWith("%PDF-"));
  EXPECT_FALSE(holdsPicture(plain));

  QImage image = QImage::fromData(Png(120, 80));
  ASSERT_TRUE(fEditor->DoInsertImageAttach(note, image, QStringLiteral("海边.png")));
  ASSERT_TRUE(WaitForPage([this] { return fEditor->IsContentChange(); }));
  fEditor->SaveCurrentNote(false);
  ASSERT_TRUE(StoredBody(note).contains(QLatin1String("<img"))) << StoredBody(note).toStdString();
  const QByteArray pictured = printed();
  EXPECT_TRUE(holdsPicture(pictured)) << pictured.left(4000).toStdString();
}

// A printed note loads nothing from anywhere: none of its remote pictures,
// styles, frames and refresh reaches a host, its page prints, and the page
// follows no navigation.
TEST_F(ControllerOnThePage, APrintedNoteLoadsNothing) {
  qvtest::HeadRecorder listener("text/html", "<p>remote page</p>");
  QString body = QStringLiteral(
      "<p>words</p><img src=\"%1/img\"><div style=\"background:url(%1/css-url);width:9px;"
      "height:9px\"></div><style>@import url(\"%1/import\");</style><iframe src=\"%1/iframe\">"
      "</iframe><link rel=\"stylesheet\" href=\"%1/link\"><meta http-equiv=\"refresh\" "
      "content=\"0;url=%1/refresh\">");
  body.replace(QLatin1String("%1"),
               QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort()));
  QByteArray page;
  fEditor->OnPrintDocument = [&page](const QByteArray &AHtml) {
    page = AHtml;
    return std::unique_ptr<QObject>();
  };
  ASSERT_TRUE(Show(MakeNote(QStringLiteral("Remote"), body)));
  fEditor->PrintNoteEvent(nullptr);
  ASSERT_FALSE(page.isEmpty());
  TPrintView view(&fWindow);
  ASSERT_TRUE(Await([&](std::function<void(bool)> ADone) { view.Load(page, ADone); }));
  const QString file = qvtest::makeTempDir(QStringLiteral("print")) + QStringLiteral("/r.pdf");
  ASSERT_TRUE(Await([&](std::function<void(bool)> ADone) { view.PrintToPdf(file, ADone); }));
  EXPECT_TRUE(QFileInfo(file).size() > 0);
  EXPECT_EQ(listener.Heads.size(), 0) << listener.Heads.value(0).toStdString();

  // The written page sent to an address the request filter lets through
  // (a blob: document, made by a script of the application world): the
  // page's navigation guard refuses it, and the note stays.
  QWebEnginePage *printed = PageOf(view);
  ASSERT_NE(printed, nullptr);
  std::optional<bool> navigated;
  QObject listening;
  QObject::connect(printed, &QWebEnginePage::loadFinished, &listening,
                   [&navigated](bool AOk) { navigated = AOk; });
  printed->runJavaScript(QStringLiteral("location.href = URL.createObjectURL(new Blob("
                                        "['<p>elsewhere</p>'], {type: 'text/html'})); 'ok'"),
                         QWebEngineScript::ApplicationWorld);
  ASSERT_TRUE(WaitForPage([&navigated] { return navigated.has_value(); }))
      << "the navigation ended neither way";
  EXPECT_FALSE(*navigated) << "the printed page followed a navigation";
  std::optional<QString> shown;
  printed->runJavaScript(QStringLiteral("document.body ? document.body.textContent : ''"),
                         QWebEngineScript::ApplicationWorld,
                         [&shown](const QVariant &AText) { shown = AText.toString(); });
  ASSERT_TRUE(WaitForPage([&shown] { return shown.has_value(); }));
  EXPECT_TRUE(shown->startsWith(QLatin1String("words"))) << shown->toStdString();
}

// A page that lost the note it showed (its editing frame gone) answers no
// save: the stored body stays as it was, never empty, the page is loaded
// afresh with it, and the person is told.
TEST_F(ControllerOnThePage, APageThatLostItsNoteNeverSavesOverIt) {
  const QString body = QStringLiteral("<p>kept body</p>");
  PRT_Note note = MakeNote(QStringLiteral("Lost"), body);
  ASSERT_TRUE(Show(note));
  Eval(QStringLiteral("var d = qvEditor.frameDoc(); qvEditor.focus();"
                      "d.execCommand('insertText', false, 'typed'); 'ok'"));
  ASSERT_TRUE(WaitForPage([this] { return fEditor->IsContentChange(); }));
  Eval(QStringLiteral("var f = document.getElementById('ueditor_0'); f.parentNode.removeChild(f);"
                      "'ok'"));
  fEditor->SaveCurrentNote(false);
  EXPECT_EQ(StoredBody(note), body);
  EXPECT_FALSE(fApp.Hint().isEmpty());
  EXPECT_FALSE(fEditor->IsContentChange());
  ASSERT_TRUE(WaitForPage([this] {
    return Eval(QStringLiteral("String(window.noteHeld && noteHeld() && "
                               "qvEditor.frameDoc().body.textContent)")) == "kept body";
  }));
  // The page works again: an edit after it is saved.
  Eval(QStringLiteral("var d = qvEditor.frameDoc(); qvEditor.focus();"
                      "d.execCommand('insertText', false, ' again'); 'ok'"));
  ASSERT_TRUE(WaitForPage([this] { return fEditor->IsContentChange(); }));
  fEditor->SaveCurrentNote(false);
  EXPECT_TRUE(StoredBody(note).contains(QLatin1String("again"))) << StoredBody(note).toStdString();
}

// The context menu's 粘贴 pastes what the clipboard holds where the caret
// is, as the keyboard's paste does, and the note keeps it.
TEST_F(ControllerOnThePage, TheMenusPasteLandsInTheNote) {
  PRT_Note note = MakeNote(QStringLiteral("Paste"), QStringLiteral("<p>into here</p>"));
  ASSERT_TRUE(Show(note));
  QList<TEditorMenuItem> menu;
  fEditor->UIDoShowPopupMenu = [&menu](const QList<TEditorMenuItem> &AItems) { menu = AItems; };
  auto *data = new QMimeData;
  data->setHtml(QStringLiteral("<b>pasted</b>"));
  data->setText(QStringLiteral("pasted"));
  QGuiApplication::clipboard()->setMimeData(data);

  Eval(QStringLiteral("var d = qvEditor.frameDoc(); qvEditor.focus(); var r = d.createRange();"
                      "r.selectNodeContents(d.body.querySelector('p')); r.collapse(false);"
                      "d.getSelection().removeAllRanges(); d.getSelection().addRange(r);"
                      "d.body.firstChild.dispatchEvent(new MouseEvent('contextmenu',"
                      "{bubbles: true, cancelable: true})); 'ok'"));
  ASSERT_TRUE(WaitForPage([&menu] { return !menu.isEmpty(); })) << "no menu";
  const auto paste = std::find_if(menu.begin(), menu.end(), [](const TEditorMenuItem &AItem) {
    return AItem.Caption == QStringLiteral("粘贴");
  });
  ASSERT_NE(paste, menu.end());
  paste->Action();
  ASSERT_TRUE(WaitForPage([this] {
    return Eval(QStringLiteral("qvEditor.frameDoc().body.innerHTML")).contains(u"<b>pasted</b>");
  })) << Eval(QStringLiteral("qvEditor.frameDoc().body.innerHTML")).toStdString();
  fEditor->SaveCurrentNote(false);
  EXPECT_TRUE(StoredBody(note).contains(QLatin1String("into here<b>pasted</b>")))
      << StoredBody(note).toStdString();
}

// The engine draws in software, so a shown page's view is composed into its
// window in software too, with no OpenGL driver in the process: a software
// driver and its buffers are tens of megabytes that would stay there.
TEST_F(ControllerOnThePage, AShownPageIsComposedWithoutOpenGL) {
  ASSERT_TRUE(Show(MakeNote(QStringLiteral("Drawn"), QStringLiteral("<p>drawn</p>"))));
  const QList<QQuickWidget *> views = fWindow.findChildren<QQuickWidget *>();
  ASSERT_FALSE(views.isEmpty()) << "the page's view is in the window";
  for (QQuickWidget *view : views) {
    QSGRendererInterface *renderer = view->quickWindow()->rendererInterface();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->graphicsApi(), QSGRendererInterface::Software);
  }
  QFile maps(QStringLiteral("/proc/self/maps"));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  QStringList drivers;
  for (const QByteArray &line : maps.readAll().split('\n'))
    if (line.contains("/dri/") || line.contains("libLLVM") || line.contains("libGLX_mesa"))
      drivers << QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1));
  drivers.removeDuplicates();
  EXPECT_TRUE(drivers.isEmpty()) << drivers.join(u' ').toStdString();
}
