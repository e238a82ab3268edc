// The floating toolbar's search pop-up: a search box over the account's
// note search engine and the notes it finds.
//
// Ideas a reader needs:
//   1. The box lives in the pop-up and goes with it; its state machine is a
//      TSearchTextBoxHelper, whose SearchStarted comes 350 ms after each
//      change of the text.
//   2. The engine reports through the task's callbacks on the UI thread:
//      clear, add note (at most MaxResults kept), end update (entries made
//      for the new results), search end.  The results are kept by local id
//      and the note pointer of the engine's own list, which stays valid
//      while the search's note list holds it; the pop-up names notes by id.
//   3. Trashed and locally deleted notes are not offered to the engine.
#pragma once

#include "base/bases/tqvbasesearchnoteengine.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QLineEdit;
class QWidget;
class TQVBaseApp;
class TSearchTextBoxHelper;
class TfrmFloatingToolbar;
#include "ui/controls/tvgmenus.h"

class TFloatBar_Bar_Search {
public:
  static constexpr int MaxResults = 11;
  static constexpr int SearchTaskId = 2;
  static constexpr int PopupHeight = 475;

  TFloatBar_Bar_Search(TQVBaseApp *App, TfrmFloatingToolbar *AFloatBarForm);
  ~TFloatBar_Bar_Search();

  // The button's click: the pop-up with the search box, focused.
  void ShowPopup();
  TvgMenuPopup *Popup() const { return fPopup; }
  QLineEdit *SearchEdit() const { return fEdit; }
  TSearchTextBoxHelper *SearchTextBoxHelper() const { return fHelper.get(); }
  const QString &HighLightWords() const { return fHighLightWords; }
  // The notes found by the last search, in arrival order.
  const std::vector<PRT_Note> &Results() const { return fResults; }
  int EntryCount() const { return int(fEntries.size()); }

  void OnSearchStarted();

private:
  void BindTask();
  void ClearResults();
  void MakeEntries();
  void SearchEnded();

  TQVBaseApp *fApp;
  TfrmFloatingToolbar *fFloatBarForm;
  QString fHighLightWords;
  std::unique_ptr<TSearchTextBoxHelper> fHelper;
  TQVSearchTask fTask;
  std::vector<PRT_Note> fResults;
  std::vector<QPointer<QWidget>> fEntries;
  QPointer<TvgMenuPopup> fPopup;
  QPointer<QLineEdit> fEdit;
};
