// The main window's editor pane: the pane controller over the main model's
// editor (editorpanectrl.h says where it differs from the note window's).
#pragma once

#include "ui/editorpane/editorpanectrl.h"

class TMainForm_Editor : public TEditorPaneCtrl {
public:
  // AEditor: the main model's editor; when nullptr, the account's main UI
  // model's editor (UIMain()->UIEditor()).
  TMainForm_Editor(TQVBaseApp *App, const TEditorPaneHost &AHost, TQVBaseQuivetUser *AUser,
                   TQVUIEditor *AEditor = nullptr);
};
