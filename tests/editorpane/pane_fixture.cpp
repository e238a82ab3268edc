// The editor pane suites' fixture (see pane_fixture.h).
#include "pane_fixture.h"

#include "ui/editorpane/mainform_editor.h"
#include "ui/editorpane/noteeditor_editor.h"
#include "ui/forms/juicontrols.h"

#include "base/store/tqvlocalcategorystore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

// Gives a pane everything it looks up by object name, and supplies the panes, the categories and
// the answers of a fake page. SetUp must run before MakePane, because the pane's lookup searches
// fWindow and the pane is built over fEditor. PlayPage needs an editor whose view and browser
// already exist, since it reaches the page through them.
void PaneTest::SetUp() {
  EditorTest::SetUp();
  fWindow = std::make_unique<QWidget>();
  fWindow->resize(800, 600);
  // Parenting hands each control to fWindow, or to the given parent, so nothing here is deleted by
  // hand. The result is a plain QWidget.
  const auto make = [this](QWidget *AControl, const char *AName, QWidget *AParent = nullptr) {
    AControl->setParent(AParent ? AParent : fWindow.get());
    AControl->setObjectName(QString::fromLatin1(AName));
    return AControl;
  };
  make(new TvgQVJuiTextBox, "edtNoteTitle");
  make(new QLineEdit, "edtNotePwd");
  make(new QLineEdit, "edtTagEdit");
  make(new QComboBox, "cmbNoteCategory");
  for (const char *name :
       {"txtStatus1", "txtStatus2", "txtStatus3", "lblAttachmentListInfo", "lblPwdHint"})
    make(new TvgQVJuiText, name);
  QWidget *panel = make(new QWidget, "pnlNoteAttachments");
  panel->setGeometry(0, 400, 800, 200);
  make(new QWidget, "vglytNoteAttachmentsHeader", panel)->setGeometry(0, 0, 800, 32);
  make(new QPushButton, "btnAttachmentExpand", panel);
  make(new QPushButton, "btnAttachmentCollapse", panel);
  make(new QWidget, "rtPassword")->setGeometry(0, 100, 800, 300);
  make(new QWidget, "ltPassword");
}

void PaneTest::TearDown() {
  fWindow.reset();
  EditorTest::TearDown();
}

std::unique_ptr<TEditorPaneCtrl> PaneTest::MakePane(TEditorPaneKind AKind) {
  TEditorPaneHost host;
  host.Form = fWindow.get();
  // Reads fWindow at each call, so a pane must not look up a control after TearDown has reset the
  // window. An unknown name yields null.
  host.FindControl = [this](const QString &AName) { return fWindow->findChild<QWidget *>(AName); };
  if (AKind == TEditorPaneKind::MainWindow)
    return std::make_unique<TMainForm_Editor>(&fApp, host, &fUser, fEditor.get());
  return std::make_unique<TNoteEditorForm_Editor>(&fApp, host, &fUser, fEditor.get());
}

PRT_Category PaneTest::MakeCategory(PRT_Category AParent, const QString &AName) {
  PRT_Category category = Store().Categories()->NewCategory(AParent);
  category->RemoteInfo.CategoryName = AName;
  return category;
}

void PlayPage(TQVUIEditor *AEditor, QString *AHtml, bool *AAnswer) {
  auto *page = static_cast<TFakeBrowser *>(AEditor->View()->Browser().get());
  page->AddFrame(QStringLiteral("ueditor_0"));
  const QString id = QString::number(AEditor->View()->EditorId());
  // Keeps the two pointers, not their values: a test can change the body or the answer between
  // saves, and both variables must outlive the page's use of them.
  page->OnScript = [page, id, AHtml, AAnswer](TFakeFrame &, const QString &code) {
    const auto str = [](const QString &s) { return ICefv8Value::CreateString(s); };
    // A save with *AAnswer false gets no reply at all. In the other branch, 16 is the length of
    // the opening setNoteContent(' and 3 that of the closing quote, bracket and semicolon, so a
    // script of 27 characters yields the 8 of <p>x</p>.
    if (code == QLatin1String("saveNote();")) {
      if (*AAnswer)
        page->CallAppFunction(QStringLiteral("notifyNoteContentSave"), {str(id), str(*AHtml)});
    } else if (code.startsWith(QLatin1String("setNoteContent('"))) {
      *AHtml = code.mid(16, code.size() - 16 - 3);
    }
  };
}
