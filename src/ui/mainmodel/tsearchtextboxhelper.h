// The behaviour of a search box, without the box: the grey hint while it
// is empty and unfocused, the clear button while it holds a keyword, the
// busy indicator while a search runs, Enter and Esc, and a delayed search
// notice after every change of its text.
//
// The view binds a text box to it: it forwards the box's text changes,
// focus changes and key presses, shows the hint, clear button and indicator
// as the helper says (StateChanged), selects the box's text on
// SelectAllRequested and shows TextReplaced's text (with its own change
// notice blocked).  The owner connects SearchStarted and runs the search
// itself; it sets IsSearching while its search runs.
//
// Delays: every change of the text (and Enter) adds its own one-shot task
// of SearchDelayMs to the application's timer; tasks are not merged, so
// each change leads to its own SearchStarted.  DropPendingSearches voids
// the tasks added before it: the owner calls it when the person picks
// another list, which a search asked for earlier must not take back.  A
// task that fires after the helper is gone finds it gone (it holds a
// QPointer) and does nothing.
//
// UI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class TQVBaseApp;

class TSearchTextBoxHelper : public QObject {
  Q_OBJECT

public:
  static constexpr int32_t SearchDelayMs = 350;
  static constexpr uint16_t KeyEnter = 13;
  static constexpr uint16_t KeyEsc = 27;

  explicit TSearchTextBoxHelper(TQVBaseApp *App, QObject *AParent = nullptr);

  const QString &Text() const { return fText; }
  bool HasSearchKeyword() const { return !fText.isEmpty(); }
  bool IsSearching() const { return fIsSearching; }
  void SetIsSearching(bool AValue) { fIsSearching = AValue; }

  // What the box shows now.
  bool IsHintVisible() const { return fIsHintVisible; }
  bool IsClearButtonVisible() const { return HasSearchKeyword(); }
  bool IsIndicatorVisible() const { return HasSearchKeyword() && fIsSearching; }

  // Events of the box.
  void TextChanged(const QString &AText);
  // True when the helper handled the key (Enter, Esc); other keys pass.
  bool KeyDown(uint16_t AKey);
  void EnterFocus();
  void KillFocus();
  // Tells the view to show the clear button and indicator anew.
  void UpdateSearchTextBoxState();
  // The searches asked for until now do not start.
  void DropPendingSearches() { ++fAskedBefore; }

signals:
  void StateChanged();
  void SelectAllRequested();
  void TextReplaced(const QString &AText);
  void SearchStarted();

private:
  void ScheduleSearch();

  TQVBaseApp *fApp;
  QString fText;
  bool fIsSearching = false;
  bool fIsHintVisible = true;
  uint64_t fAskedBefore = 0; // moves on when the searches asked are dropped
};
