// The desktop's services for the client's views; see clientviews.h.
#include "app/clientviews.h"

#include "app/tqvdesktop.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/files/quivet_utils.h"
#include "desktop/notehotkeymgr.h"
#include "platform/pickerfolder.h"
#include "ui/dialogs/tappsettingjuictrl.h"
#include "ui/editor/qvui_editor.h"
#include "ui/editor/webview/tprintview.h"
#include "ui/mainmodel/qvui_main.h"
#include "ui/mainmodel/qvui_main_category.h"
#include "ui/mainmodel/qvui_main_notelist.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>

namespace {

// Null when no window of the application is active; the dialogs and the menu below then open
// without a parent.
QWidget *ActiveWindow() {
  return QApplication::activeWindow();
}

void CopyText(const QString &AText) {
  QGuiApplication::clipboard()->setText(AText);
}

// A folder given by the caller wins over the remembered start folder. A cancelled dialog returns
// an empty string, so callers must read empty as no choice.
QString ChooseFolder(const QString &ATitle, const QString &AInitial) {
  const QString folder = QFileDialog::getExistingDirectory(
      ActiveWindow(), ATitle, AInitial.isEmpty() ? qvplatform::PickerStartFolder() : AInitial);
  qvplatform::RememberPickedFolder(folder);
  return folder;
}

// An empty AFilter comes back from PickerNameFilters as one empty entry, and the dialog then shows
// files of all types.
QStringList ChooseFiles(const QString &ATitle, const QString &AFilter) {
  const QStringList files =
      QFileDialog::getOpenFileNames(ActiveWindow(), ATitle, qvplatform::PickerStartFolder(),
                                    PickerNameFilters(AFilter).join(QStringLiteral(";;")));
  // value(0) gives an empty string for a cancelled dialog, where indexing the empty list would
  // fail.
  qvplatform::RememberPickedFile(files.value(0));
  return files;
}

// ".html" of "Web page (*.html)": the first pattern's extension; empty when
// the pattern names no single extension ("*", "*.*").
QString ExtensionOfNameFilter(const QString &AFilter) {
  // Without a bracket lastIndexOf gives -1, so mid(0) keeps the whole text and a bare "*.txt"
  // still yields ".txt".
  const qsizetype open = AFilter.lastIndexOf(u'(');
  const QString pattern =
      AFilter.mid(open + 1).section(u')', 0, 0).split(u' ', Qt::SkipEmptyParts).value(0);
  // mid(1) drops the star and keeps the dot: "*.html" becomes ".html". "*.*" becomes ".*", which
  // the wildcard test below turns into empty.
  const QString extension = pattern.startsWith(QLatin1String("*.")) ? pattern.mid(1) : QString();
  return extension.contains(u'*') || extension.contains(u'?') || extension.size() < 2 ? QString()
                                                                                      : extension;
}

// AFilterIndex (from 1) picks the filter shown first.  A name chosen
// without an extension takes the extension of the filter the person chose
// (ADefExt when that names none), so the type chosen is the type written.
QString ChooseSaveFile(const QString &AFilter, int32_t AFilterIndex, const QString &ADefExt,
                       const QString &AProposed) {
  const QStringList filters = PickerNameFilters(AFilter);
  // An index outside the list gives an empty string, which leaves the first choice of filter to
  // the dialog.
  QString selected = filters.value(AFilterIndex - 1);
  // The dialog writes the filter in use at the end back into selected, which the extension below
  // is derived from.
  QString file = QFileDialog::getSaveFileName(ActiveWindow(), QStringLiteral("导出"),
                                              qvplatform::PickerStartFile(AProposed),
                                              filters.join(QStringLiteral(";;")), &selected);
  if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty()) {
    const QString chosen = ExtensionOfNameFilter(selected);
    // ADefExt is appended as it stands, so it must bring its own dot.
    file += chosen.isEmpty() ? ADefExt : chosen;
  }
  qvplatform::RememberPickedFile(file);
  return file;
}

// The menu lives until it closes; "-" is a separator, an item without an
// action is shown disabled (the word count).
void ShowEditorMenu(const QList<TEditorMenuItem> &AItems) {
  // The menu is on the heap because popup returns at once, before an item is chosen; closing it
  // frees it.
  auto *menu = new QMenu(ActiveWindow());
  menu->setObjectName(QStringLiteral("EditorPopupMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const TEditorMenuItem &item : AItems) {
    if (item.Caption == QLatin1String("-")) {
      menu->addSeparator();
      continue;
    }
    QAction *action = menu->addAction(item.Caption);
    if (!item.Hint.isEmpty())
      action->setShortcut(QKeySequence(item.Hint));
    // An empty callback converts to false. The connection keeps its own copy of the callback, so
    // AItems may be gone by the time an item is clicked, and it ends together with the menu.
    action->setEnabled(bool(item.Action));
    if (item.Action)
      QObject::connect(action, &QAction::triggered, menu, item.Action);
  }
  menu->popup(QCursor::pos());
}

} // namespace

// Splits at "|" and joins the parts in pairs: "Web page (*.html)|*.html;*.htm|All|*.*" gives "Web
// page (*.html *.htm)" and "All (*.*)".
QStringList PickerNameFilters(const QString &AFilter) {
  const QStringList parts = AFilter.split(u'|');
  if (parts.size() < 2)
    return {AFilter};
  QStringList filters;
  // The bound i + 1 drops a last part that has no partner, such as the empty one after a closing
  // "|".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    QString description = parts[i];
    // A description that already names its patterns keeps them once.
    if (const qsizetype open = description.indexOf(u'('); open > 0)
      description = description.left(open).trimmed();
    filters << description + QStringLiteral(" (") + patterns + u')';
  }
  return filters;
}

// Either model can be absent; its callbacks are then skipped and the other model is still
// connected.
void ConnectMainModel(TQVUIMain &AModel) {
  if (TQVUIMain_Category *category = AModel.Category()) {
    category->UIDoChooseImportFiles = [](const QString &AFilter) {
      return ChooseFiles(QStringLiteral("导入"), AFilter);
    };
    category->UIDoChooseFolder = ChooseFolder;
    category->OpenUrl = ShellOpen;
    category->SetClipboardText = CopyText;
  }
  if (TQVUIMain_NoteList *list = AModel.NoteList()) {
    list->UIDoChooseFolder = ChooseFolder;
    list->UIDoChooseSaveFile = ChooseSaveFile;
  }
}

// The print callback refers to the editor that stores it, so it must not be copied out and called
// after that editor is gone.
void ConnectEditor(TQVUIEditor &AEditor) {
  AEditor.UIDoShowPopupMenu = ShowEditorMenu;
  AEditor.UIDoChooseAttachFiles = [] { return ChooseFiles(QStringLiteral("添加附件"), QString()); };
  AEditor.UIDoChooseFolder = [] { return ChooseFolder(QString(), QString()); };
  AEditor.SetClipboardText = CopyText;
  AEditor.OpenUrl = ShellOpen;
  // The preview is a window of the editor's own window and ends with it.
  AEditor.OnPrintDocument = [&AEditor](const QByteArray &AHtml) {
    // The owner form is asked for at print time, not at connection time. A form that is no widget
    // casts to null, and the preview then gets no owner.
    return ShowPrintPreview(AHtml, dynamic_cast<QWidget *>(AEditor.OwnerForm()));
  };
}

// ADesktop is copied into the callbacks and need not outlive this call. AHotKeys is kept as a bare
// pointer and must live as long as the callbacks can be called.
void ConnectSettings(TAppSettingJuiCtrl &ACtrl, TNoteHotKeyMgr *AHotKeys,
                     const TQVDesktop &ADesktop) {
  ACtrl.IsNotepadTextDefault = [ADesktop] { return ADesktop.IsNotepadTxtDefault(); };
  // The named capture makes a copy without const; capturing ADesktop directly would keep the const
  // of the parameter, and mutable could not lift it for the setter.
  ACtrl.SetNotepadTextDefault = [desktop = ADesktop](bool AAsDefault) mutable {
    return desktop.SetNotepadTxtDefault(AAsDefault);
  };
  ACtrl.BrowseForFolder = [](const QString &AStart) { return ChooseFolder(QString(), AStart); };
  // Without a manager there is nothing to check against, and each key is accepted.
  ACtrl.CanRegisterHotKey = [AHotKeys](const QString &AHotKey) {
    return !AHotKeys || AHotKeys->CanRegister(AHotKey);
  };
}
