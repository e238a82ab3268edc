// The note window's model: owner of the window's editor controller.
#include "ui/editorpane/qvui_noteeditor.h"

#include "ui/editor/qvui_editor.h"

TQVUINoteEditor::TQVUINoteEditor(TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : TQVUIBaseFormNoteEditor(App, AUser),
      fEditor(std::make_unique<TQVUIEditor>(App, AUser, nullptr)) {
  fEditorCtrl = fEditor.get();
}

TQVUINoteEditor::~TQVUINoteEditor() {
  fEditorCtrl = nullptr;
  std::unique_ptr<TQVUIEditor> editor = std::move(fEditor);
  try {
    editor.reset();
  } catch (...) {
    // A failing free must not stop the window's teardown.
  }
}

void TQVUINoteEditor::NotifySyncStatusChange() {
  if (fEditor)
    fEditor->NotifySyncStatusChange();
}
