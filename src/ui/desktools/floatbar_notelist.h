// The floating toolbar's note pop-ups: the recent-notes list, and the menu
// entry both pop-ups make for a note.
//
// Ideas a reader needs:
//   1. A pop-up names its notes by local id, never by pointer: choosing an
//      entry posts QuivetAppOpenNoteForm with the note's id, and the small
//      "open in the main window" button posts the main window's open-note
//      command with the id, so a note deleted or replaced by a sync before
//      the message is handled is simply not found.
//   2. The main window may take longer than a moment to appear the first
//      time; the open-note command waits for it (a short timer task, at
//      most OpenNoteWaitMs) instead of giving up.
//   3. The recent list is the ten notes with the latest update time among
//      those not in the trash, not deleted locally and not invalid; it is
//      made anew each time its pop-up opens.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QPointer>
#include <QString>

#include <vector>

class QWidget;
class TQVBaseApp;
class TQVBaseQuivetUser;
#include "ui/controls/tvgmenus.h"
class TfrmFloatingToolbar;

// The pop-up's width, and the height of one entry.
constexpr int NotePopupWidth = 334;
constexpr int NoteEntryHeight = 32;

// The account signed in to App, or null while none is; the toolbar and
// its pop-ups act only for it.
TQVBaseQuivetUser *SignedInUser(TQVBaseApp *App);
// The newest notes of the account's store (at most AMax), newest first.
std::vector<PRT_Note> RecentNotes(TQVBaseQuivetUser *AUser, int AMax = 10);
// The entry for a note at AY in the pop-up; its open button shows while
// the pointer is over it.
QWidget *AddNoteMenuEntry(TQVBaseApp *App, TvgMenuPopup *APopup, PRT_Note ANote, int AY);
// Opens the note of that local id in the main window of the signed-in
// account, showing the window first when needed.
void OpenNoteInMainForm(TQVBaseApp *App, int32_t ANoteID);
// A new pop-up for the toolbar's note lists, kept by the UI manager as its
// VGPopMenu; nullptr when nobody is signed in, the store is locked or
// there is no theme.
TvgMenuPopup *NewNotePopup(TQVBaseApp *App, TfrmFloatingToolbar *ABar);

class TFloatBar_Bar_RecentNotes {
public:
  TFloatBar_Bar_RecentNotes(TQVBaseApp *App, TfrmFloatingToolbar *AFloatBarForm);

  // The button's click: the pop-up with the recent notes, without focus.
  void ShowPopup();
  TvgMenuPopup *Popup() const { return fPopup; }

private:
  void FillPopup(TvgMenuPopup *APopup);

  TQVBaseApp *fApp;
  TfrmFloatingToolbar *fFloatBarForm;
  QPointer<TvgMenuPopup> fPopup;
};
