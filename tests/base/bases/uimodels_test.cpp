// View callback bindings: a view's model callbacks are cleared when it goes.
#include "base/bases/tqvcallbackbindings.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/bases/tqvuibaseformmain.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class FakeEditor : public TQVUIBaseEditor {
public:
  FakeEditor() : TQVUIBaseEditor(nullptr, nullptr, nullptr) {}
  void SetNote(PRT_Note AValue) override { fUIBaseEditorData.EditorSession.EditorNote = AValue; }
  bool InsertImage(PRT_Note, const QImage &, const QString &) override { return false; }
  bool InsertImageFile(PRT_Note, const QString &, const QString &) override { return false; }
  int32_t AddFilesAsNoteAttach(const QStringList &, bool) override { return 0; }
  void SaveCurrentNote(bool) override {}
};

// A view that fills callbacks of two models while it lives.
struct FakeView {
  FakeView(TQVUIBaseFormMain &AMain, TQVUIBaseEditor &AEditor) {
    fBindings.Bind(AMain.UIDoUpdateBookmark, [this] { ++BookmarkUpdates; });
    fBindings.Bind(AEditor.Data().UIDoGetNoteTitle, [] { return QStringLiteral("title"); });
  }
  int BookmarkUpdates = 0;
  TQVCallbackBindings fBindings;
};

} // namespace

TEST(UIModels, ViewCallbacksAreClearedWhenTheViewGoes) {
  TQVUIBaseFormMain main(nullptr, nullptr);
  FakeEditor editor;
  auto view = std::make_unique<FakeView>(main, editor);
  main.UIDoUpdateBookmark();
  EXPECT_EQ(view->BookmarkUpdates, 1);
  EXPECT_EQ(editor.Data().UIDoGetNoteTitle(), QStringLiteral("title"));

  view.reset();
  EXPECT_FALSE(main.UIDoUpdateBookmark); // a model now sees "no view"
  EXPECT_FALSE(editor.Data().UIDoGetNoteTitle);
}
