// The model of a stand-alone note window: it owns the window's note editor
// controller and passes the sync's notices on to it.
//
// The window registers the editor in the account's list of note editors
// (the UI manager walks that list when the sync state changes), so a window
// whose note the sync replaced hears of it: a clean page reloads; a page
// holding an edit keeps it and the newer version is kept as a copy
// (TQVUIEditor::NotifySyncStatusChange).
#pragma once

#include "base/bases/tqvuibaseeditor.h"

#include <memory>

class TQVUIEditor;

class TQVUINoteEditor : public TQVUIBaseFormNoteEditor {
public:
  TQVUINoteEditor(TQVBaseApp *App, TQVBaseQuivetUser *AUser);
  ~TQVUINoteEditor() override;

  TQVUIEditor *Editor() const { return fEditor.get(); }
  void NotifySyncStatusChange() override;

private:
  std::unique_ptr<TQVUIEditor> fEditor;
};
