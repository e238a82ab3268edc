// The notices of the sync to the account's main window: the category tree
// rebuilt (357) or updated in place (358), and the note list picked again
// and redrawn (378), as commands of QuivetMainFormCmd.
//
// Ideas a reader needs:
//   1. Every notice runs on the UI thread, and the window is looked up
//      there at that moment (the UI manager's MainForm); its message goes
//      through the window registry, which drops a message to a window that
//      is gone.  No handle is kept, so no notice reaches a closed window.
//   2. A sync thread waits for its notice (QVSync1) and never holds the
//      record lock or a store lock then: the UI thread's models take those
//      locks while they walk the stores.
//   3. A run throttles itself: an in-place update of the tree at most once a
//      second while notes come in, and a full refresh of the tree and the
//      note list once a second while note work is left.
//   4. Each wait for the UI thread wakes two threads, which on a busy
//      machine costs more than the notices themselves: notices that follow
//      one another are sent in one call (PlannedRefresh), and the last
//      refresh of a run rides with the run's end notification
//      (RefreshAllCall).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

class TQVBaseApp;
class TQVBaseQuivetUser;
class TQVBaseThread;

namespace qvplatform {
class TickClock;
}

// On the UI thread: the main window, when there is one, handles ACode of
// QuivetMainFormCmd at once.
void SendMainFormNotice(TQVBaseApp *AApp, int32_t ACode);

// Like SendMainFormNotice, but queued: the window handles it after the
// caller has returned.
void PostMainFormNotice(TQVBaseApp *AApp, int32_t ACode);

// On the UI thread: the main window's note list takes the notes of the
// focused category again (all notes when the focused node has none), then
// the window redraws it (378).
void SendNoteListNotice(TQVBaseApp *AApp, TQVBaseQuivetUser *AUser);

// The notices of one run, sent from the run's thread.
class TSyncRunNotices {
public:
  TSyncRunNotices(TQVBaseThread &ARun, TQVBaseQuivetUser *AUser,
                  const qvplatform::TickClock &AClock)
      : fRun(ARun), fUser(AUser), fClock(AClock) {}

  // The categories changed in place (358).
  void UpdateCategories();
  // The tree rebuilt (357) and the note list picked again (378).
  void RefreshAll();
  // After the planning: the categories changed in place (358), then
  // RefreshAll's two, in one call.
  void PlannedRefresh();
  // RefreshAll as a call for the UI thread, for a caller that runs it
  // there itself.
  std::function<void()> RefreshAllCall() const;
  // One cycle of the work: ADownloaded notes came in since the last cycle;
  // ANotesLeft while note tasks wait.
  void Cycle(int32_t ADownloaded, bool ANotesLeft);

private:
  void Send(std::initializer_list<int32_t> ACodes);
  std::function<void()> Call(std::initializer_list<int32_t> ACodes) const;

  TQVBaseThread &fRun;
  TQVBaseQuivetUser *fUser;
  const qvplatform::TickClock &fClock;
  bool fUpdated = false;     // a throttled 358 was sent
  uint32_t fUpdateTick = 0;  // of that 358
  uint32_t fRefreshTick = 0; // of the last refresh by Cycle
  bool fRefreshStarted = false;
};
