// The notepad's main window (see qvnotepadform.h).
#include "notepad/qvnotepadform.h"

#include "notepad/tqveditortext.h"
#include "notepad/tqvnotepadapp.h"

#include "platform/registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace {

// Builds the notepad's window around one plain text editor, with its menus, status panels,
// settings, file commands, find and replace, and the hand-over of a saved file to the cloud. The
// editor alone holds the text; fDocument keeps what is needed to write it back, such as encoding
// and line break, and FFileName is an absolute path or kUntitled. Opening, dropping, starting anew
// and closing first pass ConfirmSaveChanges, which depends on the document's modified flag and may
// save through FileSave and SaveTo. Most settings go to the registry when they change, the
// window's geometry when the form is destroyed.
const QString kUntitled = QStringLiteral("未命名");
const QString kAppTitle = QStringLiteral("记事本");
const QString kSettingsKey = QStringLiteral("Applications\\quivetpad.exe");
const QString kTextFilter = QStringLiteral("文本文件 (*.TXT *.txt)");
constexpr qint64 kReplaceAllLimitMs = 10000;

// A missing value and one that is not a number both give nothing, so callers can supply their
// default with value_or; a stored "0" is a real value and comes back as 0.
std::optional<int> ReadInt(const qvplatform::Registry &ARegistry, const char *AName) {
  const auto value = ARegistry.read(kSettingsKey, QString::fromLatin1(AName));
  bool ok = false;
  const int number = value ? value->toInt(&ok) : 0;
  return ok ? std::optional<int>(number) : std::nullopt;
}

void WriteValue(const char *AName, const QString &AValue) {
  qvplatform::Registry().write(qvplatform::Registry::Scope::User, kSettingsKey,
                               QString::fromLatin1(AName), AValue);
}

// Runs a file dialog with a check box below its fields: the chosen file, or
// nothing when cancelled; *AChecked gives the box's state and takes it back.
std::optional<QString> ExecWithCheckBox(QFileDialog &ADialog, const QString &ACaption,
                                        bool *AChecked) {
  // The check box needs a Qt layout to sit in, which the platform's native dialog does not offer.
  ADialog.setOption(QFileDialog::DontUseNativeDialog);
  auto *box = new QCheckBox(ACaption, &ADialog);
  box->setChecked(*AChecked);
  if (ADialog.layout())
    ADialog.layout()->addWidget(box);
  // A cancelled dialog returns before *AChecked is written, so the caller's value stays as it was.
  if (ADialog.exec() != QDialog::Accepted || ADialog.selectedFiles().isEmpty())
    return std::nullopt;
  *AChecked = box->isChecked();
  return ADialog.selectedFiles().first();
}

} // namespace

TMainForm::TMainForm(TQVNotepadApp *AApp)
    : fApp(AApp), fEditor(new QPlainTextEdit(this)), fPositionPanel(new QLabel(this)),
      fModifiedPanel(new QLabel(this)) {
  TQVEditorText::Install(fEditor);
  setCentralWidget(fEditor);
  // The Tab key types a tab into the text instead of moving the focus.
  fEditor->setTabChangesFocus(false);
  fEditor->document()->setDocumentMargin(6);
  fEditor->setFont(QFont(QStringLiteral("宋体"), 11));
  fPositionPanel->setMinimumWidth(120);
  fModifiedPanel->setMinimumWidth(60);
  fModifiedPanel->setAlignment(Qt::AlignCenter);
  auto *empty = new QLabel(this);
  empty->setMinimumWidth(50);
  // The panels stand from the left; a hint shown in the bar takes their
  // place while it lasts.
  statusBar()->addWidget(fPositionPanel);
  statusBar()->addWidget(fModifiedPanel);
  statusBar()->addWidget(empty);
  CreateMenus();
  connect(fEditor, &QPlainTextEdit::cursorPositionChanged, this, &TMainForm::ShowCaretPosition);
  connect(fEditor->document(), &QTextDocument::modificationChanged, this, &TMainForm::ShowModified);
  setAcceptDrops(true);
  // With drops refused by the editor, a dragged file reaches the form, whose dropEvent opens it.
  // Otherwise the editor would handle the drop itself as text to insert.
  fEditor->setAcceptDrops(false);
  // Must come after CreateMenus, because it sets the check marks of fWordWrap and
  // fStatusBarVisible, which are created there.
  LoadSettings();
  AssignDocumentName(kUntitled);
  // Setting the margin changes the document's root frame, which the
  // document counts as an edit: the new, empty text is not modified and
  // has no step to undo (undoing it would mark the untouched text modified).
  fEditor->document()->clearUndoRedoStacks();
  fEditor->document()->setModified(false);
  ShowCaretPosition();
  ShowModified();
  fEditor->setFocus();
}

TMainForm::~TMainForm() {
  SaveGeometry();
}

// Returns the action so that the caller can chain a status tip or keep the pointer. An empty key
// sequence leaves the item without a shortcut.
QAction *TMainForm::AddAction(QMenu *AMenu, const QString &ACaption, const QKeySequence &AKey,
                              void (TMainForm::*AHandler)()) {
  QAction *action = AMenu->addAction(ACaption);
  action->setShortcut(AKey);
  connect(action, &QAction::triggered, this, AHandler);
  return action;
}

void TMainForm::CreateMenus() {
  QMenu *file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
  AddAction(file, QStringLiteral("新建(&N)"), QKeySequence(Qt::CTRL | Qt::Key_N),
            &TMainForm::FileNew)
      ->setStatusTip(QStringLiteral("生成新的文本文件"));
  AddAction(file, QStringLiteral("打开(&O)..."), QKeySequence(Qt::CTRL | Qt::Key_O),
            &TMainForm::FileOpen)
      ->setStatusTip(QStringLiteral("打开已存在的文件"));
  AddAction(file, QStringLiteral("保存(&S)"), QKeySequence(Qt::CTRL | Qt::Key_S),
            &TMainForm::FileSaveCommand)
      ->setStatusTip(QStringLiteral("保存当前文件"));
  AddAction(file, QStringLiteral("另存为(&A)..."), {}, &TMainForm::FileSaveAsCommand)
      ->setStatusTip(QStringLiteral("将当前文件保存为新文件"));
  file->addSeparator();
  AddAction(file, QStringLiteral("打印(&P)"), QKeySequence(Qt::CTRL | Qt::Key_P),
            &TMainForm::FilePrint)
      ->setStatusTip(QStringLiteral("打印当前文件"));
  file->addSeparator();
  AddAction(file, QStringLiteral("退出(&X)"), QKeySequence(Qt::ALT | Qt::Key_X),
            &TMainForm::FileExit)
      ->setStatusTip(QStringLiteral("退出应用程序"));

  QMenu *edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
  QAction *undo = edit->addAction(QStringLiteral("撤销(&U)"), QKeySequence(Qt::CTRL | Qt::Key_Z),
                                  fEditor, &QPlainTextEdit::undo);
  undo->setStatusTip(QStringLiteral("撤销最后一次操作"));
  edit->addSeparator();
  QAction *cut = edit->addAction(QStringLiteral("剪切(&T)"), QKeySequence(Qt::CTRL | Qt::Key_X),
                                 fEditor, &QPlainTextEdit::cut);
  cut->setStatusTip(QStringLiteral("删除剪切文本"));
  QAction *copy = edit->addAction(QStringLiteral("复制(&C)"), QKeySequence(Qt::CTRL | Qt::Key_C),
                                  fEditor, &QPlainTextEdit::copy);
  copy->setStatusTip(QStringLiteral("复制选中文本到剪贴板"));
  // Paste keeps no shortcut of its own: the editor's Ctrl+V pastes plain text.
  QAction *paste = edit->addAction(QStringLiteral("粘贴(&P)"), fEditor, &QPlainTextEdit::paste);
  paste->setStatusTip(QStringLiteral("从剪切板粘贴文本"));
  QAction *remove =
      AddAction(edit, QStringLiteral("删除"), QKeySequence(Qt::Key_Delete), &TMainForm::EditDelete);
  // The shortcut is limited to the menu that owns the action, so the item shows the key, while
  // Delete pressed in the editor is handled by the editor itself.
  remove->setShortcutContext(Qt::WidgetShortcut);
  edit->addSeparator();
  AddAction(edit, QStringLiteral("查找(&F)..."), QKeySequence(Qt::CTRL | Qt::Key_F),
            &TMainForm::EditFindText)
      ->setStatusTip(QStringLiteral("查找特定的文字"));
  AddAction(edit, QStringLiteral("查找下一个(&N)"), QKeySequence(Qt::Key_F3),
            &TMainForm::EditFindTextNext)
      ->setStatusTip(QStringLiteral("重复查找上一次查找文本"));
  AddAction(edit, QStringLiteral("替换(&R)"), QKeySequence(Qt::CTRL | Qt::Key_H),
            &TMainForm::EditReplaceText)
      ->setStatusTip(QStringLiteral("替换特定的文本"));
  edit->addSeparator();
  QAction *selectAll = edit->addAction(QStringLiteral("全选"), QKeySequence(Qt::CTRL | Qt::Key_A),
                                       fEditor, &QPlainTextEdit::selectAll);
  QAction *dateTime = AddAction(edit, QStringLiteral("时间/日期"), QKeySequence(Qt::Key_F5),
                                &TMainForm::EditInsertDateTime);
  CreateEditorMenu(
      {undo, nullptr, cut, copy, paste, remove, nullptr, selectAll, nullptr, dateTime});
  connect(fEditor, &QPlainTextEdit::undoAvailable, undo, &QAction::setEnabled);
  connect(fEditor, &QPlainTextEdit::copyAvailable, cut, &QAction::setEnabled);
  connect(fEditor, &QPlainTextEdit::copyAvailable, copy, &QAction::setEnabled);
  // The signals above report changes only, so the starting state of an empty text without a
  // selection is set by hand.
  undo->setEnabled(false);
  cut->setEnabled(false);
  copy->setEnabled(false);

  QMenu *format = menuBar()->addMenu(QStringLiteral("格式(&O)"));
  fWordWrap = AddAction(format, QStringLiteral("自动换行(&W)"), {}, &TMainForm::FormatAutoWrap);
  fWordWrap->setCheckable(true);
  AddAction(format, QStringLiteral("字体(&F)"), {}, &TMainForm::SelectFont);

  QMenu *view = menuBar()->addMenu(QStringLiteral("查看(&V)"));
  fStatusBarVisible = AddAction(view, QStringLiteral("状态栏"), {}, &TMainForm::ViewStatusBar);
  fStatusBarVisible->setCheckable(true);

  QMenu *cloud = menuBar()->addMenu(QStringLiteral("云端(&Y)"));
  fSaveToCloud = AddAction(cloud, QStringLiteral("保存到云端(&I)"),
                           QKeySequence(Qt::ALT | Qt::Key_S), &TMainForm::SaveDocumentToQuivet);
  AddAction(cloud, QStringLiteral("阅读云端资料(&M)"), {}, &TMainForm::ShowNotes);
}

// The editor's pop-up menu holds the edit menu's own items (a null entry is
// a separator), so it follows their enabled states and handlers.
void TMainForm::CreateEditorMenu(const QList<QAction *> &AItems) {
  auto *menu = new QMenu(this);
  for (QAction *item : AItems) {
    if (item)
      menu->addAction(item);
    else
      menu->addSeparator();
  }
  // Makes the editor emit a signal instead of showing its built-in pop-up menu.
  fEditor->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports the request in its viewport's coordinates.
  connect(fEditor, &QWidget::customContextMenuRequested, menu, [this, menu](const QPoint &APos) {
    menu->popup(fEditor->viewport()->mapToGlobal(APos));
  });
}

void TMainForm::LoadSettings() {
  const qvplatform::Registry registry;
  const auto width = ReadInt(registry, "form.width");
  const auto height = ReadInt(registry, "form.height");
  // The size is set before the place, because PlaceOnScreen starts from size().
  resize(width.value_or(640), height.value_or(480));
  const auto left = ReadInt(registry, "form.left");
  const auto top = ReadInt(registry, "form.top");
  // A place counts only when both coordinates are stored; with one missing the window is centred.
  PlaceOnScreen(left && top ? std::optional<QPoint>(QPoint(*left, *top)) : std::nullopt);
  ApplyWordWrap(ReadInt(registry, "editor.wordwrap").value_or(1) != 0);
  const bool statusVisible = ReadInt(registry, "statusbar.visible").value_or(1) != 0;
  statusBar()->setVisible(statusVisible);
  fStatusBarVisible->setChecked(statusVisible);
  fIsSaveCheckedImportToQuivet = ReadInt(registry, "saveoption.saveimportquivet").value_or(1) != 0;
  LoadFontFromRegistry();
}

// A stored place may come from a larger or another screen, and a place
// left to the window manager may hang below the screen's foot: the window
// is fitted into the available area of the screen it is meant for.
void TMainForm::PlaceOnScreen(std::optional<QPoint> AStored) {
  // screenAt gives null when the point lies on no present screen, for instance after a monitor was
  // removed; the primary screen then takes over.
  QScreen *screen = AStored ? QGuiApplication::screenAt(*AStored) : nullptr;
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect area = screen->availableGeometry();
  // Cutting the size to the area also keeps the clamps below valid: std::clamp requires a lower
  // bound that does not exceed the upper one.
  QRect window(QPoint(), size().boundedTo(area.size()));
  if (AStored)
    window.moveTopLeft(*AStored);
  else
    window.moveCenter(area.center());
  // QRect's right() is left + width - 1, hence the + 1. On an area of 1920 x 1040 at 0,0, a 640 x
  // 480 window stored at 1800,900 moves to 1920 - 640 = 1280 and 1040 - 480 = 560.
  window.moveLeft(std::clamp(window.left(), area.left(), area.right() + 1 - window.width()));
  window.moveTop(std::clamp(window.top(), area.top(), area.bottom() + 1 - window.height()));
  resize(window.size());
  move(window.topLeft());
}

void TMainForm::SaveGeometry() {
  // A maximized window has the screen's size, not the user's, so the values stored earlier are
  // kept.
  if (isMaximized())
    return;
  WriteValue("form.width", QString::number(width()));
  WriteValue("form.height", QString::number(height()));
  // x() and y() give the corner of the window frame, the same point move() sets, so the place does
  // not drift from one start to the next.
  WriteValue("form.left", QString::number(x()));
  WriteValue("form.top", QString::number(y()));
}

void TMainForm::LoadFontFromRegistry() {
  const qvplatform::Registry registry;
  // Starts from the editor's present font, so a value that is missing or unusable leaves that
  // property unchanged.
  QFont font = fEditor->font();
  const QString name = registry.read(kSettingsKey, QStringLiteral("font.name")).value_or(QString());
  if (!name.isEmpty())
    font.setFamily(name);
  // setPointSize needs a positive number. A font sized in pixels reports -1, which may have been
  // stored and is passed over here.
  if (const auto size = ReadInt(registry, "font.size"); size && *size > 0)
    font.setPointSize(*size);
  fEditor->setFont(font);
  // A stored 0 counts as no colour, and the palette keeps its own text colour. fromRgb ignores the
  // alpha bits, so the value stored without them still gives an opaque colour.
  if (const auto color = ReadInt(registry, "font.color"); color && *color != 0) {
    QPalette palette = fEditor->palette();
    palette.setColor(QPalette::Text, QColor::fromRgb(QRgb(*color)));
    fEditor->setPalette(palette);
  }
}

void TMainForm::SaveFontToRegistry() {
  const QFont font = fEditor->font();
  WriteValue("font.name", font.family());
  WriteValue("font.size", QString::number(font.pointSize()));
  // The mask drops the alpha byte. Opaque white would otherwise be written as 4294967295, which
  // does not fit an int, and ReadInt would reject it; masked it is 16777215.
  WriteValue("font.color",
             QString::number(fEditor->palette().color(QPalette::Text).rgb() & 0xFFFFFF));
  // Qt chooses the script of each character itself; the stored charset is
  // the Chinese one the notepad has always written.
  WriteValue("font.charset", QStringLiteral("134"));
}

void TMainForm::ApplyWordWrap(bool AValue) {
  fEditor->setLineWrapMode(AValue ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  fEditor->setHorizontalScrollBarPolicy(AValue ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  // setChecked does not emit triggered, so this does not call FormatAutoWrap again.
  fWordWrap->setChecked(AValue);
  TQVEditorText::UpdateCaretBlink(fEditor);
}

QString TMainForm::EditorText() const {
  return TQVEditorText::Text(fEditor->document());
}

void TMainForm::AssignDocumentName(const QString &AName) {
  FFileName = AName;
  // The title shows the name without its folder. Both values go into one arg call, which replaces
  // them in a single pass, so a "%2" inside a file name stays as it is.
  const QString title = QStringLiteral("%1 - %2").arg(QFileInfo(AName).fileName(), kAppTitle);
  setWindowTitle(title);
}

void TMainForm::SetDocument(TTextDocument ADocument) {
  // Each new text starts out editable; FileOpen applies the user's read-only choice afterwards.
  fEditor->setReadOnly(false);
  TQVEditorText::SetText(fEditor, ADocument.Text);
  TQVEditorText::UpdateCaretBlink(fEditor);
  fDocument = std::move(ADocument);
  // The editor has the text by now, so the copy is released and only the document's other
  // properties stay.
  fDocument.Text.clear();
  fEditor->document()->setModified(false);
  // Replacing the whole text can report the document modified and then
  // clear the flag without a notice, so the mark is shown from the flag.
  ShowModified();
  fIsCurrentVersionImportQuivet = false;
}

// Loads before it touches the editor: when loading fails, the present text, name and modified flag
// stay as they were.
bool TMainForm::OpenDocument(const QString &AName) {
  QString error;
  auto document = TQVTextFile::Load(AName, &error);
  if (!document) {
    ShowError(QStringLiteral("无法打开文件 %1: %2").arg(AName, error));
    return false;
  }
  // Read before the move in the next line, after which the contents of *document can no longer be
  // relied on.
  const bool guessed = document->Guessed;
  SetDocument(std::move(*document));
  // Stored as an absolute path, so a later change of the working directory does not redirect a
  // save, and a real file cannot be taken for kUntitled.
  AssignDocumentName(QFileInfo(AName).absoluteFilePath());
  fEditor->setFocus();
  if (guessed)
    statusBar()->showMessage(QStringLiteral("未能识别文件的编码，已按 ISO-8859-1 打开"));
  return true;
}

// True means the caller may go on: nothing was modified, the changes were saved, or the user gave
// them up. Cancel, a failed save and a cancelled file dialog all give false, and the caller must
// then leave the text alone.
bool TMainForm::ConfirmSaveChanges() {
  if (!fEditor->document()->isModified())
    return true;
  // A modified text is no longer the version that was handed to the cloud.
  fIsCurrentVersionImportQuivet = false;
  switch (AskSaveChanges()) {
  case TAnswer::Yes:
    return FileSave();
  case TAnswer::No:
    return true;
  case TAnswer::Cancel:
    return false;
  }
  return false;
}

void TMainForm::FileNew() {
  if (!ConfirmSaveChanges())
    return;
  AssignDocumentName(kUntitled);
  // The default document also resets the encoding and the line break, so nothing of the previous
  // file's format carries over to the new text.
  SetDocument({});
}

void TMainForm::FileOpen() {
  if (!ConfirmSaveChanges())
    return;
  // The read-only state has to be set after OpenDocument, since SetDocument switches it off.
  if (const auto choice = AskOpenFileName(); choice && OpenDocument(choice->FileName))
    fEditor->setReadOnly(choice->ReadOnly);
}

// An untitled text is passed to FileSaveAs to get a name. A named one is written only when
// modified; an unmodified one counts as saved.
bool TMainForm::FileSave() {
  if (FFileName.isEmpty() || FFileName == kUntitled)
    return FileSaveAs();
  return !fEditor->document()->isModified() || SaveTo(FFileName);
}

void TMainForm::FileSaveCommand() {
  FileSave();
}
void TMainForm::FileSaveAsCommand() {
  FileSaveAs();
}

// Encodes the whole text before the file is opened for writing, so a text that cannot be encoded
// leaves the file on disk untouched.
bool TMainForm::SaveTo(const QString &AName) {
  const QString text = EditorText();
  TTextEncoding encoding = fDocument.Encoding;
  TTextEncodeError encodeError;
  auto bytes = TQVTextFile::Encode(text, encoding, fDocument.LineBreak, &encodeError);
  if (!bytes) {
    if (!AskSaveInUtf8(encodeError.Message))
      return false;
    // Only the local copy changes here. fDocument takes the new encoding after the write has
    // succeeded, so a failed save keeps the old one.
    encoding = TTextEncoding::Utf8();
    bytes = TQVTextFile::Encode(text, encoding, fDocument.LineBreak, &encodeError);
  }
  QString error;
  if (!bytes || !TQVTextFile::Write(AName, *bytes, &error)) {
    ShowError(QStringLiteral("无法保存文件 %1: %2").arg(AName, error));
    return false;
  }
  fDocument.Encoding = encoding;
  fDocument.Guessed = false;
  fEditor->document()->setModified(false);
  // What was just written has not been handed over yet; FileSaveAs may do that next.
  fIsCurrentVersionImportQuivet = false;
  return true;
}

QString TMainForm::ProposedSaveName(const QString &ADocumentName) {
  if (ADocumentName.isEmpty() || ADocumentName == kUntitled)
    return {};
  QString name = QFileInfo(ADocumentName).fileName();
  if (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
    name.chop(4);
  return name;
}

bool TMainForm::FileSaveAs() {
  bool import = fIsSaveCheckedImportToQuivet;
  const auto name = AskSaveFileName(ProposedSaveName(FFileName), &import);
  if (!name)
    return false;
  // Asked here because AskSaveFileName turns off the dialog's own question.
  if (QFileInfo::exists(*name) && AskOverwrite(*name) != TAnswer::Yes)
    return false;
  if (import != fIsSaveCheckedImportToQuivet) {
    // The choice is remembered even if the save below fails, and written to the registry only when
    // it changed.
    fIsSaveCheckedImportToQuivet = import;
    WriteValue("saveoption.saveimportquivet", import ? QStringLiteral("1") : QStringLiteral("0"));
  }
  if (!SaveTo(*name))
    return false;
  // The name changes only after a successful write, so a failed attempt leaves the form on its
  // former file. It must be set before the hand-over, which sends FFileName.
  AssignDocumentName(QFileInfo(*name).absoluteFilePath());
  if (import)
    SaveDocumentToQuivet();
  return true;
}

void TMainForm::SaveDocumentToQuivet() {
  // The cloud gets the file on disk, not the editor's text, so pending changes are offered for
  // saving first. That save may go through FileSaveAs and hand the file over from there; once its
  // notice has set fIsCurrentVersionImportQuivet, the check below prevents a second hand-over.
  if (!ConfirmSaveChanges())
    return;
  if (FFileName.isEmpty() || FFileName == kUntitled || fIsCurrentVersionImportQuivet ||
      fApp->IsHandingOver())
    return;
  fApp->OnNotifySaveFileToQuivet = [this](const QString &APath) {
    // The notice counts only when it is about the file shown now; the form may have moved on to
    // another one.
    if (APath == FFileName)
      fIsCurrentVersionImportQuivet = true;
  };
  // Disabled for the length of the call, so the command cannot be chosen again while it runs.
  fSaveToCloud->setEnabled(false);
  fApp->SaveFileToQuivet(FFileName);
  fSaveToCloud->setEnabled(true);
}

void TMainForm::ShowNotes() {
  fApp->ShowNotes();
}

void TMainForm::FilePrint() {
  QPrinter printer;
  printer.setDocName(FFileName);
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() == QDialog::Accepted)
    fEditor->print(&printer);
}

void TMainForm::FileExit() {
  // Goes through closeEvent, which asks about unsaved changes and may keep the window open.
  close();
}

void TMainForm::ShowCaretPosition() {
  const QTextCursor cursor = fEditor->textCursor();
  QTextCursor start(fEditor->document());
  start.setPosition(cursor.selectionStart());
  fPositionPanel->setText(
      QString::asprintf("行: %3d   列: %3d", start.blockNumber() + 1, start.positionInBlock() + 1));
}

void TMainForm::ShowModified() {
  fModifiedPanel->setText(fEditor->document()->isModified() ? QStringLiteral("已修改") : QString());
}

void TMainForm::EditDelete() {
  // Edits made through a QTextCursor are not stopped by the editor's read-only state, so it is
  // checked here.
  if (fEditor->isReadOnly())
    return;
  QTextCursor cursor = fEditor->textCursor();
  // Without a selection the next character is selected and removed. At the end of the text the
  // cursor cannot move, the selection stays empty and nothing is deleted.
  if (!cursor.hasSelection())
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

void TMainForm::EditInsertDateTime() {
  if (fEditor->isReadOnly())
    return;
  // insertText replaces the selection, if there is one.
  fEditor->textCursor().insertText(
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void TMainForm::SelectFont() {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, fEditor->font(), this);
  if (ok)
    fEditor->setFont(font);
  SaveFontToRegistry();
}

void TMainForm::FormatAutoWrap() {
  SaveFontToRegistry();
  // The new state is derived from the editor, not from the menu item, whose check mark the click
  // has already toggled; ApplyWordWrap then sets the mark to match.
  const bool wrap = fEditor->lineWrapMode() == QPlainTextEdit::NoWrap;
  ApplyWordWrap(wrap);
  WriteValue("editor.wordwrap", wrap ? QStringLiteral("1") : QStringLiteral("0"));
  LoadFontFromRegistry();
}

void TMainForm::ViewStatusBar() {
  const bool visible = !statusBar()->isVisible();
  statusBar()->setVisible(visible);
  fStatusBarVisible->setChecked(visible);
  WriteValue("statusbar.visible", visible ? QStringLiteral("1") : QStringLiteral("0"));
}

void TMainForm::ShowFindDialog(TQVFindDialog::TKind AKind) {
  // A dialog of the other kind is replaced by a new one. The test that follows counts on
  // FFindDialog reading as null once its object is deleted.
  if (FFindDialog && FFindDialog->Kind() != AKind)
    delete FFindDialog;
  if (!FFindDialog) {
    FFindDialog = new TQVFindDialog(AKind, this);
    FFindDialog->OnFind = [this] { Search(); };
    FFindDialog->OnReplace = [this](bool AAll) {
      RunReplace(FFindDialog->FindWhat(), FFindDialog->ReplaceWith(), FFindDialog->Options(), AAll);
    };
    if (AKind == TQVFindDialog::TKind::Replace)
      FFindFirst = false;
  }
  FFindDialog->show();
  FFindDialog->raise();
}

void TMainForm::EditFindText() {
  ShowFindDialog(TQVFindDialog::TKind::Find);
}
void TMainForm::EditReplaceText() {
  ShowFindDialog(TQVFindDialog::TKind::Replace);
}

void TMainForm::Search() {
  // Runs from the dialog's own OnFind, so FFindDialog is set. An empty search text finds nothing
  // and is reported like any other miss.
  const QString what = FFindDialog->FindWhat();
  if (!FindInEditor(what, FFindDialog->Options(), false))
    ShowMessage(QStringLiteral("文本 %1 未找到").arg(what));
}

void TMainForm::EditFindTextNext() {
  // Repeats the search with the dialog's present text and options. Without a dialog, or without a
  // further match, nothing happens and no message appears.
  if (FFindDialog)
    FindInEditor(FFindDialog->FindWhat(), FFindDialog->Options(), false);
}

bool TMainForm::FindInEditor(const QString &AText, const TFindOptions &AOptions, bool AFromStart) {
  if (AText.isEmpty())
    return false;
  const QTextCursor cursor = fEditor->textCursor();
  const qsizetype selStart = AFromStart ? 0 : cursor.selectionStart();
  const qsizetype selLength = cursor.selectionEnd() - cursor.selectionStart();
  // Downward the search starts behind the selection, so the match already selected is not found
  // again. Upward it starts one search length before it: with "abc" selected at 3 to 6, that is 3
  // - 3 = 0. Near the beginning the value can be negative, such as 1 - 3 = -2, and FindText
  // receives it as it is.
  const qsizetype from = AOptions.Down ? selStart + selLength : selStart - AText.size();
  const qsizetype at = FindText(EditorText(), AText, from, AOptions);
  if (at < 0)
    return false;
  QTextCursor match(fEditor->document());
  // Offsets in EditorText() are used as document positions, so that text must keep one character
  // for each position; a two-character line break would shift every match after it. The anchor
  // goes to the match's start and the caret to its end.
  match.setPosition(int(at));
  match.setPosition(int(at + AText.size()), QTextCursor::KeepAnchor);
  fEditor->setTextCursor(match);
  return true;
}

int TMainForm::RunReplace(const QString &AFind, const QString &AReplace, TFindOptions AOptions,
                          bool AAll) {
  if (fEditor->isReadOnly())
    return 0;
  // When the two texts differ only in case, such as "abc" and "ABC", a search that ignores case
  // would also find what has been replaced already. Case matching is therefore forced, and the
  // dialog is told so that it shows this.
  if (AFind.compare(AReplace, Qt::CaseInsensitive) == 0) {
    AOptions.MatchCase = true;
    if (FFindDialog)
      FFindDialog->SetMatchCase(true);
  }
  if (AFind == AReplace)
    return 0;
  AOptions.Down = true;
  int count = 0;
  QTextCursor selection = fEditor->textCursor();
  const Qt::CaseSensitivity cs = AAll ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // A selection that already is the searched text is replaced at once, and the next match is
  // selected for the following click. Replacing "a" by "x" in "a b a" with the first "a" selected
  // gives "x b a" and selects the "a" at position 4.
  if (selection.hasSelection() && selection.selectedText().compare(AFind, cs) == 0) {
    selection.insertText(AReplace);
    fEditor->setTextCursor(selection);
    ++count;
    FindInEditor(AFind, AOptions, false);
    if (!AAll)
      return count;
  }
  QElapsedTimer clock;
  clock.start();
  // Replace All covers the whole text, wherever the caret or a selection
  // stands; only the single replacement goes on from the selection.
  if (AAll)
    fEditor->moveCursor(QTextCursor::Start);
  QTextCursor block(fEditor->document());
  // An edit block applies to the whole document, so all replacements in the loop become a single
  // undo step. It needs the matching endEditBlock, which is why the loop is left by break and not
  // by return.
  block.beginEditBlock();
  for (;;) {
    // The flag is used up by the first search; later rounds continue from the caret.
    const bool fromStart = std::exchange(FFindFirst, false);
    if (!FindInEditor(AFind, AOptions, fromStart))
      break;
    QTextCursor match = fEditor->textCursor();
    // The caret ends up behind the inserted text, so a replacement that contains the searched text
    // is not matched again. Replacing "a" by "aa" in "aba" gives "aaba" with the caret at 2, then
    // finds the "a" at 3 and ends with "aabaa" and a count of 2.
    match.insertText(AReplace);
    fEditor->setTextCursor(match);
    ++count;
    // Each search fetches the whole text anew, so many matches in a long text take time. After 10
    // seconds the loop stops; the replacements made so far stay and are counted, and the rest of
    // the text is left unchanged.
    if (!AAll || clock.elapsed() > kReplaceAllLimitMs)
      break;
  }
  block.endEditBlock();
  if (count == 0)
    ShowMessage(QStringLiteral("文本 %1 未找到").arg(AFind));
  return count;
}

TMainForm::TAnswer TMainForm::AskSaveChanges() {
  const auto answer = QMessageBox::question(
      this, QStringLiteral("确认"), QStringLiteral("是否保存修改 %1?").arg(FFileName),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // Anything but Yes and No counts as Cancel, so dismissing the box never discards changes.
  return answer == QMessageBox::Yes  ? TAnswer::Yes
         : answer == QMessageBox::No ? TAnswer::No
                                     : TAnswer::Cancel;
}

TMainForm::TAnswer TMainForm::AskOverwrite(const QString &AName) {
  const auto answer = QMessageBox::question(
      this, QStringLiteral("确认"), QStringLiteral("是否确认覆盖 %1").arg(AName),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // No and Cancel have the same effect here, as the caller only tests for Yes.
  return answer == QMessageBox::Yes ? TAnswer::Yes : TAnswer::Cancel;
}

bool TMainForm::AskSaveInUtf8(const QString &AReason) {
  return QMessageBox::question(this, QStringLiteral("确认"),
                               QStringLiteral("%1。是否改用 UTF-8 编码保存?").arg(AReason),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> TMainForm::AskSaveFileName(const QString &AProposal, bool *AImport) {
  // The dialog opens in the folder of the current file. kUntitled has no folder, so its
  // absolutePath() is the working directory.
  QFileDialog dialog(this, QString(), QFileInfo(FFileName).absolutePath(), kTextFilter);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog completes a name typed without an extension, so the existence check in FileSaveAs
  // sees the final file name.
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.selectFile(AProposal);
  return ExecWithCheckBox(dialog, QStringLiteral("同时保存到云端"), AImport);
}

std::optional<TMainForm::TOpenChoice> TMainForm::AskOpenFileName() {
  QFileDialog dialog(this, QString(), QFileInfo(FFileName).absolutePath(), kTextFilter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The box starts unticked each time; the read-only choice is not remembered between calls.
  bool readOnly = false;
  const auto name = ExecWithCheckBox(dialog, QStringLiteral("以只读方式打开"), &readOnly);
  if (!name)
    return std::nullopt;
  return TOpenChoice{*name, readOnly};
}

void TMainForm::ShowMessage(const QString &AText) {
  QMessageBox::information(this, QStringLiteral("确认"), AText);
}

void TMainForm::ShowError(const QString &AText) {
  QMessageBox::warning(this, kAppTitle, AText);
}

void TMainForm::closeEvent(QCloseEvent *AEvent) {
  if (ConfirmSaveChanges())
    AEvent->accept();
  else
    AEvent->ignore();
}

void TMainForm::dragEnterEvent(QDragEnterEvent *AEvent) {
  // Only the presence of URLs is checked while dragging; dropEvent decides whether the first one
  // can be opened.
  if (AEvent->mimeData()->hasUrls())
    AEvent->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *AEvent) {
  const QList<QUrl> urls = AEvent->mimeData()->urls();
  // Only the first item is used, and it must be a local file; a dropped web link is left
  // unaccepted.
  if (urls.isEmpty() || !urls.first().isLocalFile())
    return;
  AEvent->acceptProposedAction();
  if (ConfirmSaveChanges())
    OpenDocument(urls.first().toLocalFile());
}
