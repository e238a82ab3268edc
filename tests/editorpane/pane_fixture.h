// The editor pane suites' fixture: the editor suites' account on a real
// local store and fake page (editor_fixture.h), plus a small window holding
// the pane's controls by their names, and helpers for the categories.
#pragma once

#include "editor_fixture.h"

#include "ui/editorpane/editorpanectrl.h"

#include <QWidget>

#include <memory>

class PaneTest : public EditorTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // A pane of AKind over the fixture's editor, on the fixture's controls.
  std::unique_ptr<TEditorPaneCtrl> MakePane(TEditorPaneKind AKind);
  template <class T> T *Find(const char *AName) const {
    return fWindow->findChild<T *>(QString::fromLatin1(AName));
  }
  PRT_Category MakeCategory(PRT_Category AParent, const QString &AName);

  std::unique_ptr<QWidget> fWindow;
};

// Wires a fake page to AEditor's view as the editor fixture does for its own
// editor: bodies are taken and reported shown, saves answered with *AHtml
// unless *AAnswer is false.
void PlayPage(TQVUIEditor *AEditor, QString *AHtml, bool *AAnswer);
