// The editor pane controller: the part of a window that shows one note
// (title box, category drop-down, tag box, password prompt, attachment
// panel, status texts, share button, and the browser that holds the editor
// page), wired to a note editor controller (TQVUIEditor).
//
// The main window's pane (TMainForm_Editor, mainform_editor.h) and the note
// window's pane (TNoteEditorForm_Editor, noteeditor_editor.h) are twins: this
// one class does the work, and TEditorPaneKind says where they differ:
//
//   what                      main window                 note window
//   no note                   product mark, new-note      (never without one)
//   untitled note's title     "未命名笔记" shown as the     box left empty
//                             box's hint, nothing changed
//   size under 1 KB           "1 KB"                      "0 KB"
//   attachment panel          held while rebuilt          the list held
//   title refresh             the note list's row         tag box's note, and
//                                                         the main pane's title
//   full screen               the main model's answer     window maximised
//   caption                   -                           the note's title
//
// The editor controller reaches the pane only through the callbacks of its
// data record; the pane fills them when it is made and clears every one of
// them when it is freed (the editor outlives the pane).  Controls are found
// by name through the host's lookup; a control the window lacks is skipped.
//
// Records: the pane keeps no note record of its own beyond the editor's
// current note, and the tag box's note always follows it: when the editor
// shows no note (or the pane goes) the tag box is given nullptr, so no
// freed record is ever kept.  Menus hold attachment ids, never records.
//
// Attachment names from outside (sync, import, mail) never choose where a
// file goes: "save all" puts each file inside the chosen folder under a
// sanitised name and never overwrites an existing file (" (n)" is added).
#pragma once

#include "base/bases/qvbase_uievents.h"
#include "base/model/qvbase_classtype.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
#include <QListWidget>
class QListWidgetItem;
class QWidget;
class TEditorPaneEvents;
class TNoteCategoryComboCtrl;
class TQVBaseApp;
class TQVBaseQuivetUser;
class TQVUIEditor;
class TvgTagTextBoxController;
struct TEditorMenuItem;

enum class TEditorPaneKind { MainWindow, NoteWindow };

// The pane's controls, found by name ("edtNoteTitle", "cmbNoteCategory"...);
// nullptr for a control the window does not have.
using TFindPaneControl = std::function<QWidget *(const QString &AName)>;

struct TEditorPaneHost {
  QWidget *Form = nullptr;           // the window; parent of dialogs and pop-ups
  TFindPaneControl FindControl;      // the pane's controls by name
  QListWidget *AttachList = nullptr; // made inside "pnlNoteAttachments" when not given
  QWidget *BrowserControl = nullptr; // laid over "rtPassword"; holds the browser's window
};

// The texts of the status line.
QString PaneCreatedText(double ATime);
QString PaneUpdatedText(double ATime);
// "大小 N KB": N = ASize / 1000 rounded; at least 1 when AAtLeastOne.
QString PaneSizeText(int64_t ASize, bool AAtLeastOne);
// "共 N 个附件 (size)".
QString PaneAttachListInfo(int ACount, int64_t ATotalSize);
// Height of the attachment panel (see UpdateAttachPanelLayout).
int PaneAttachPanelHeight(int AHeaderHeight, int ACount, int AColumns, int AItemHeight,
                          bool AExpanded);

class TEditorPaneCtrl {
public:
  TEditorPaneCtrl(TEditorPaneKind AKind, TQVBaseApp *App, const TEditorPaneHost &AHost,
                  TQVBaseQuivetUser *AUser, TQVUIEditor *AEditor);
  virtual ~TEditorPaneCtrl();
  TEditorPaneCtrl(const TEditorPaneCtrl &) = delete;
  TEditorPaneCtrl &operator=(const TEditorPaneCtrl &) = delete;

  TEditorPaneKind Kind() const { return fKind; }
  TQVBaseApp *App() const { return fApp; }
  TQVBaseQuivetUser *User() const { return fUser; }
  TQVUIEditor *Editor() const { return fEditor; }
  QWidget *Form() const { return fHost.Form; }
  QWidget *Control(const QString &AName) const;
  TvgTagTextBoxController *TagCtrl() const { return fTagCtrl.get(); }
  TNoteCategoryComboCtrl *NoteCategoryComboCtrl() const { return fNoteCategoryComboCtrl.get(); }
  QListWidget *AttachList() const { return fAttachList; }
  int AttachListCount() const { return fAttachListCount; }
  int64_t AttachTotalSize() const { return fAttachTotalSize; }

  // The note window's note: the tag box's note follows it.
  PRT_Note Note() const { return fNote; }
  void SetNote(PRT_Note AValue);

  // --- the editor controller's callbacks ---
  void DoUILoadNote(PRT_Note ANote);
  void DoUIShowEditor(QObject *Sender);
  QString DoUIGetNoteTitle() const;
  QString DoUIGetNoteOriginPwdInput() const;
  void DoUIRefreshNoteTitle(PRT_Note ANote);
  void DoUIRefreshNoteTag(PRT_Note ANote);
  void DoUIRefreshNoteCategory(PRT_Note ANote);
  void DoUIUpdateAttachs(PRT_Note ANote);
  bool DoUIGetIsFullScreen();
  PRT_Attach DoUIGetSelectAttach();
  bool DoUIGetSelectAttachs(PAttachNodeList AList);
  void DoUISetFocusContent(QObject *Sender);

  // --- placement of the browser's window over "rtPassword" ---
  void UpdateChromeRect();
  void ShowChrome();
  void HideChrome();
  void Debug();

  // --- attachments ---
  void UpdateAttachPanelLayout();
  int ShownAttachColumns(int AWidth) const;
  void AttachListExpandClick(QObject *Sender);
  // The attachment menu's and the share menu's items.
  QList<TEditorMenuItem> AttachMenuItems();
  QList<TEditorMenuItem> ShareMenuItems();
  void SaveSelectedAttach();
  // Saves every listed attachment of the note into a chosen folder; the
  // number of files written.
  int SaveAllAttachsClick(QObject *Sender);
  void DeleteSelectedAttachs();
  // Files dropped on the list: the existing regular files become attachments.
  void AttachListDragDrop(const QStringList &AFiles);

  // --- title, tags, category ---
  void NoteTitleExit();
  bool TagUpdateEvent();
  // The user picked row AIndex of the drop-down: the note moves there.
  void NoteCategoryChangeTracking(int AIndex);
  // Editor window's sync button: save, then sync.
  void SyncButtonClick(QObject *Sender);

  // Desktop services; the defaults use the platform, tests replace them.
  std::function<QString(const QString &AProposed)> UIDoChooseSaveFile;
  std::function<QString()> UIDoChooseFolder;
  std::function<void(const QList<TEditorMenuItem> &AItems, QPoint AGlobalPos)> UIDoPopupMenu;
  // Note window only: the window model's full-screen switch.
  TNotifyEvent UIDoFullScreenSwitch;

private:
  friend class TEditorPaneEvents;
  void WireEditor();
  void UnwireEditor();
  void WireControls();
  void LoadNoNote();
  void LoadLocked(PRT_Note ANote);
  void LoadOpen(PRT_Note ANote);
  void FillTags(PRT_Note ANote);
  void FillStatus(PRT_Note ANote);
  void SetCategoryText(PRT_Note ANote);
  void SetWindowCaption(const QString &ATitle);
  void SetVisible(const QString &AName, bool AVisible);
  void SetEnabled(const QString &AName, bool AEnabled);
  void SetReadOnly(const QString &AName, bool AReadOnly);
  QLineEdit *TitleBox() const;
  void ShowTitle(QLineEdit *ABox, const QString &ATitle);
  QWidget *ChromeHost() const;
  QWidget *BrowserControl() const;
  QWidget *AttachPanel() const;
  void MakeAttachItem(PRT_Attach AAttach);
  QList<PRT_Attach> SelectedAttachs() const;
  PRT_Attach AttachOfItem(QListWidgetItem *AItem) const;
  void PopupMenu(const QList<TEditorMenuItem> &AItems, QPoint AGlobalPos);
  QString ChooseFolderDefault();

  TEditorPaneKind fKind;
  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
  TQVUIEditor *fEditor;
  TEditorPaneHost fHost;
  QPointer<QListWidget> fAttachList;
  QPointer<QWidget> fBrowserControl;
  int fAttachListCount = 0;
  int64_t fAttachTotalSize = 0;
  PRT_Note fNote = nullptr;
  bool fSettingTitle = false; // the pane, not the user, fills the title box
  std::unique_ptr<TNoteCategoryComboCtrl> fNoteCategoryComboCtrl;
  std::unique_ptr<TvgTagTextBoxController> fTagCtrl;
  std::unique_ptr<TEditorPaneEvents> fEvents; // Qt connections and event filters
};
