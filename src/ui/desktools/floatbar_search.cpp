// The toolbar's search pop-up (see floatbar_search.h).
#include "ui/desktools/floatbar_search.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "ui/controls/tvgmenus.h"
#include "ui/desktools/floatbar_notelist.h"
#include "ui/mainmodel/tsearchtextboxhelper.h"

#include <QLineEdit>

namespace {

// Searches the account's notes from a box in a pop-up and lists the hits below it. Typed text goes
// to fHelper, whose signal leads to OnSearchStarted; that gathers the candidate notes in fTask and
// passes its address to the engine. The engine answers through the callbacks BindTask has set,
// which collect fResults, have MakeEntries turn them into rows and finally reset the searching
// state. The callbacks hold this, so the destructor cancels a running search before it frees the
// lists.
constexpr int SearchEditHeight = 40;

} // namespace

TFloatBar_Bar_Search::TFloatBar_Bar_Search(TQVBaseApp *App, TfrmFloatingToolbar *AFloatBarForm)
    : fApp(App), fFloatBarForm(AFloatBarForm),
      fHelper(std::make_unique<TSearchTextBoxHelper>(App)) {
  QObject::connect(fHelper.get(), &TSearchTextBoxHelper::SearchStarted, fHelper.get(),
                   [this] { OnSearchStarted(); });
  BindTask();
}

TFloatBar_Bar_Search::~TFloatBar_Bar_Search() {
  TQVBaseQuivetUser *user = SignedInUser(fApp);
  if (fTask.IsRunning && user && user->NoteSearchEngine())
    user->NoteSearchEngine()->NotifyCancelLastSearch(&fTask);
  ClearResults();
  ClearNoteNodeList(fTask.CacheSearchNoteList);
}

void TFloatBar_Bar_Search::BindTask() {
  fTask.SearchTaskID = SearchTaskId;
  fTask.DoOnClearSearchNoteList = [this] { ClearResults(); };
  fTask.DoOnBeginUpdateSearchNoteList = [] {};
  fTask.DoOnAddSearchNote = [this](PRT_Note ANote) {
    // Further hits are dropped without notice. Eleven rows of 32 below the 40 high box area end at
    // 392, inside the pop-up's 475.
    if (ANote && int(fResults.size()) < MaxResults)
      fResults.push_back(ANote);
  };
  fTask.DoOnEndUpdateSearchNoteList = [this] { MakeEntries(); };
  fTask.DoOnSearchEnd = [this](PQVSearchTask) { SearchEnded(); };
}

void TFloatBar_Bar_Search::ShowPopup() {
  TvgMenuPopup *popup = NewNotePopup(fApp, fFloatBarForm);
  if (!popup)
    return;
  fPopup = popup;
  // The lists are emptied without deleting the rows, which belonged to the pop-up NewNotePopup has
  // just closed.
  fEntries.clear();
  fResults.clear();
  // A search the closed pop-up's box asked for would fill this one's
  // empty box with notes of words it does not hold.
  fHelper->DropPendingSearches();
  popup->resize(NotePopupWidth, PopupHeight);
  popup->PlacementRectangle.setSize(popup->size());
  auto *edit = new QLineEdit(popup);
  edit->setObjectName(QStringLiteral("edtSearch"));
  edit->setPlaceholderText(QStringLiteral("搜索笔记"));
  // The box is 314 wide and spans 8 to 36, which leaves a gap of 4 above the first row.
  edit->setGeometry(10, 8, NotePopupWidth - 20, SearchEditHeight - 12);
  // The pop-up belongs to the UI manager and may outlive this object; with the helper as context,
  // the connection ends when the helper is destroyed.
  QObject::connect(edit, &QLineEdit::textChanged, fHelper.get(),
                   [this](const QString &AText) { fHelper->TextChanged(AText); });
  fEdit = edit;
  // A menu pop-up never takes the keyboard; this one holds a box to type
  // in, so it opens as a pop-up window that has the keyboard while it is
  // open (and closes at a click outside it, as the menus do).
  popup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  popup->setAttribute(Qt::WA_ShowWithoutActivating, false);
  popup->Popup();
  edit->setFocus(Qt::PopupFocusReason);
}

void TFloatBar_Bar_Search::OnSearchStarted() {
  TQVBaseQuivetUser *user = SignedInUser(fApp);
  if (!user)
    return;
  const QString text = fHelper->Text();
  TQVBaseSearchNoteEngine *engine = user->NoteSearchEngine();
  // Text of blanks only is not searched; it cancels the last search instead. This comes before the
  // engine test, so the highlight words are cleared even without an engine.
  if (text.trimmed().isEmpty()) {
    fHighLightWords.clear();
    if (engine)
      engine->NotifyCancelLastSearch(&fTask);
    return;
  }
  if (!engine)
    return;
  // The results point to notes held by the task's list, so they are dropped before that list is
  // cleared and refilled.
  ClearResults();
  fHighLightWords = text;
  ClearNoteNodeList(fTask.CacheSearchNoteList);
  TQVBaseLocalObjectsStore *store = user->LocalStore();
  TQVBaseLocalNoteStore *notes = store ? store->Notes() : nullptr;
  for (int32_t i = 0; notes && i < notes->NoteCount(); ++i) {
    PRT_Note note = notes->GetNote(i);
    if (note && !note->RemoteInfo.IsDeleted && note->LocalInfo.SyncOp != soLocalDelete)
      AddNoteNode(fTask.CacheSearchNoteList, note);
  }
  // The box shows a running search only if the engine accepts the task; SearchEnded turns that
  // state off.
  if (engine->Search(&fTask, text)) {
    fHelper->SetIsSearching(true);
    fHelper->UpdateSearchTextBoxState();
  }
}

void TFloatBar_Bar_Search::ClearResults() {
  fResults.clear();
  // A row may already be gone with its pop-up; its QPointer is then null and the delete does
  // nothing.
  for (QPointer<QWidget> &entry : fEntries)
    delete entry.data();
  fEntries.clear();
}

void TFloatBar_Bar_Search::MakeEntries() {
  if (!fPopup)
    return;
  // Rows already made are kept: with 4 rows and 7 results, only indices 4 to 6 are added, at 168,
  // 200 and 232. This relies on both lists being cleared together.
  for (size_t i = fEntries.size(); i < fResults.size(); ++i)
    fEntries.emplace_back(
        AddNoteMenuEntry(fApp, fPopup, fResults[i], SearchEditHeight + int(i) * NoteEntryHeight));
}

void TFloatBar_Bar_Search::SearchEnded() {
  fHelper->SetIsSearching(false);
  fHelper->UpdateSearchTextBoxState();
  // With the flag down, the destructor does not try to cancel a search that has finished.
  fTask.IsRunning = false;
}
