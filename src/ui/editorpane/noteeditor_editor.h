// The note window's editor pane: the pane controller over the window model's
// editor (editorpanectrl.h says where it differs from the main window's).
#pragma once

#include "ui/editorpane/editorpanectrl.h"

class TNoteEditorForm_Editor : public TEditorPaneCtrl {
public:
  TNoteEditorForm_Editor(TQVBaseApp *App, const TEditorPaneHost &AHost, TQVBaseQuivetUser *AUser,
                         TQVUIEditor *AEditor);
};
