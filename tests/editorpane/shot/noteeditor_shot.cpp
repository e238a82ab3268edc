// The note window with a real note in the real editor page (Qt WebEngine),
// on the shipped theme: its picture is kept as build/test/artefacts/
// noteeditor-window.png for a person to look at.  It also checks that the
// page shows the note the window was given.
#include "editor_fakes.h"

#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/settings/tusersettings.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalnotestore.h"
#include "platform/uidispatcher.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/editor/qvui_editor.h"
#include "ui/editorpane/noteeditor_editor.h"
#include "ui/editorpane/noteeditorform.h"
#include "ui/forms/juicontrols.h"
#include "ui/theme/tdatamodulenote.h"

#include "testenv.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// Runs the real browser, page, theme and window together, and leaves a picture as the result.
// SetUp opens an account in a temporary folder, starts the browser host and applies the theme; the
// test then stores a note, opens its window and waits in stages for the script, the text, the
// fonts and the pixels. Each stage relies on the one before, since a note can only be shown by a
// page whose script is ready, and a picture is only worth keeping once the text is drawn.
class NoteWindowShot : public ::testing::Test {
protected:
  void SetUp() override {
    fApp.BaseAppData().UIMgr = &fUI;
    fUser.SetQuivetUserID(4242);
    fUser.SetQuivetUserIDStr(QStringLiteral("4242"));
    fUser.SetFakeSyncAgent(&fAgent);
    fUser.OpenStore(&fApp, qvtest::makeTempDir(QStringLiteral("acct")) + QLatin1Char('/'));
    fHost = std::make_unique<TChromeApp>(&fApp, QString());
    // The library path is set before Initialize, which starts the browser.
    CefLibrary().LibraryFile = QStringLiteral(QVBROWSER_PATH);
    fHost->Initialize(QStringLiteral(QVBROWSER_PATH));
    // The client's look: the default theme, as the client applies it.
    fTheme = std::make_unique<TDataModuleNote>(nullptr);
    fTheme->SetThemesPath(QStringLiteral(QVTEST_THEMES));
    // Freshly constructed settings supply the default theme's name. The themes path has to be
    // known before a theme is chosen by name.
    fTheme->SetTheme(TUserSettings().Theme);
  }
  void TearDown() override {
    // The window goes before the browser host and the account it uses, and the theme goes last. If
    // the test stopped before making a window, the pointer is null and the delete does nothing.
    delete fForm.data();
    fHost.reset();
    fUser.CloseStore();
    fTheme.reset();
  }

  QString Eval(TQVUIEditor *AEditor, const QString &ACode) {
    auto context = AEditor->View()->Browser()->GetMainFrame()->GetV8Context();
    CefRef<ICefv8Value> value;
    CefRef<ICefV8Exception> exception;
    // A script that fails gives "!", and one without a result gives an empty string. Neither
    // matches what the waits look for, so they simply try again.
    if (!context->Eval(ACode, value, exception))
      return QStringLiteral("!");
    return value ? value->GetStringValue() : QString();
  }

  // Members are destroyed in reverse order, so the dispatcher outlives the others, and fUI and
  // fAgent go before the fApp and fUser they point to.
  qvplatform::UiDispatcher fDispatcher;
  EditorTestApp fApp;
  EditorUIMgr fUI{&fApp};
  EditorUser fUser;
  CountingAgent fAgent{&fUser};
  std::unique_ptr<TChromeApp> fHost;
  QPointer<TfrmNoteEditor> fForm;
  std::unique_ptr<TDataModuleNote> fTheme;
};

TEST_F(NoteWindowShot, ARealNoteInItsWindow) {
  TQVLocalNoteStore &notes = *fUser.Store->NoteStore();
  PRT_Category category =
      fUser.Store->Categories()->NewCategory(fUser.Store->Categories()->PrivateRoot());
  category->RemoteInfo.CategoryName = QStringLiteral("旅行计划");
  PRT_Note note = notes.NewNote(category);
  note->RemoteInfo.NoteTitle = QStringLiteral("海边周末的行程");
  note->RemoteInfo.Tags = QStringLiteral("旅行,周末,清单");
  const QString body = QStringLiteral(
      "<h2>周六</h2><p>早上八点出发，中午到海边小镇。下午沿着海岸步道走到灯塔，"
      "傍晚在码头边吃海鲜。</p><ul><li>带上防晒霜和帽子</li><li>相机充好电</li>"
      "<li>订好民宿（已付定金）</li></ul><h2>周日</h2><p>上午去早市，下午两点返程。</p>"
      "<table border=\"1\"><tbody><tr><td>项目</td><td>预算</td></tr><tr><td>住宿</td>"
      "<td>380 元</td></tr><tr><td>餐饮</td><td>300 元</td></tr></tbody></table>");
  // Makes sure the content object exists before the body is written through it on the next line.
  EnsureNoteContentAccess(note->RemoteInfo, note);
  note->RemoteInfo.ContentAccess->NoteContent = body;
  MarkNoteContentChanged(note);
  notes.SaveNoteContent(note, true, int32_t(body.size()));
  notes.SaveChange(nullptr, note, true);

  fForm = new TfrmNoteEditor(nullptr, &fApp, &fUser,
                             QStringLiteral(QVTEST_THEMES) +
                                 QStringLiteral("default/zh_cn/NoteEditor.jui"));
  fForm->resize(900, 640);
  fForm->move(40, 40);
  TQVUIEditor *editor = fForm->Editor();
  QWidget *panel = fForm->Browser()->HostPanel();
  // Set before the editor is initialized, so that the editor has its parent window from the start.
  editor->EditCore()->Data().RootParentWindow = panel;
  ASSERT_TRUE(editor->EditCore()->InitializeHtmlEditor(
      &fApp, QStringLiteral(QVTEST_EDITOR_DIR "/editorc.html"), QStringLiteral("token-1"), fForm,
      panel));
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        // The tests run from left to right, so Eval is reached only when there is a view with a
        // loaded browser. The presence of saveNote shows that the page's script has run.
        return editor->View() && editor->View()->Browser() && editor->View()->UrlLoaded() &&
               Eval(editor, QStringLiteral("typeof saveNote")) == QLatin1String("function");
      },
      std::chrono::seconds(60)));
  fForm->Execute(note);
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        // Looks for a word that occurs in the body but not in the title, so it proves that the
        // text itself arrived in the editing frame.
        return editor->Note() == note &&
               Eval(editor, QStringLiteral("qvEditor.frameDoc().body.innerText"))
                   .contains(QStringLiteral("灯塔"));
      },
      std::chrono::seconds(60)));
  ASSERT_TRUE(qvtest::waitUntil([&] {
    return Eval(editor, QStringLiteral("document.fonts.status")) == QLatin1String("loaded");
  }));

  // Waits until the page's text is on the screen: dark pixels in the
  // browser's place.
  QScreen *screen = QGuiApplication::primaryScreen();
  const QRect frame = fForm->frameGeometry();
  QImage shot;
  const QRect page(fForm->Browser()->mapTo(fForm, QPoint(0, 0)), fForm->Browser()->size());
  // Not fatal: if the text never shows, the last picture is still saved and can be looked at.
  EXPECT_TRUE(qvtest::waitUntil([&] {
    // Grabs from the screen, not from the widget, so the picture includes what the browser has
    // really drawn there. Each try replaces the one before, and the last is the one kept.
    shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    // Samples every third pixel both ways. The whole window of 900 by 640 would give about 64,000
    // samples, so more than 200 dark ones is a low bar that a blank page should not reach.
    int dark = 0;
    for (int y = page.top(); y < page.bottom(); y += 3)
      for (int x = page.left(); x < page.right(); x += 3)
        dark += qGray(shot.pixel(x, y)) < 96 ? 1 : 0;
    return dark > 200;
  }));
  const QString folder = QStringLiteral(QVTEST_ARTEFACTS);
  QDir().mkpath(folder);
  ASSERT_TRUE(shot.save(folder + QStringLiteral("/noteeditor-window.png")));
  EXPECT_EQ(fForm->windowTitle(), QStringLiteral("海边周末的行程"));
}

} // namespace
