// The thread that makes the thumbnail of one image attachment.
//
// The attachment store starts one such thread per request and returns at
// once; the thread waits half a second (so the attachment's file is complete
// and the user interface is not slowed by it), then calls the store's
// CreateThumbForImageAttach on its own thread and swallows any error.
//
// The thread works on its own copy of the attachment record, taken when it
// is made: the caller's record may be freed at once (the copy holds no link
// to the note or the attachment list, whose records may go with it).  The
// store must outlive the thread: it keeps its threads and joins them in its
// Finalize (see tqvbaselocalattachstore.h).  A stop request cuts the wait
// short and skips the thumbnail.
#pragma once

#include "base/model/qvbase_classtype.h"
#include "base/model/tqvbasethread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class TQVBaseLocalAttachStore;

class TCreateThumbThread : public TQVBaseThread {
public:
  static constexpr std::chrono::milliseconds StartDelay{500};

  // AOnMade, when set, is posted to the application's thread once the
  // thumbnail is written.
  TCreateThumbThread(TQVBaseApp *App, TQVBaseLocalAttachStore *AStore, const TRT_Attach &AAttach,
                     std::function<void()> AOnMade = {});

  void NotifyTerminate() override;

protected:
  void Execute() override;

private:
  // Waits StartDelay; false when a stop request came first.
  bool WaitStartDelay();

  TQVBaseLocalAttachStore *fStore;
  TRT_Attach fAttach;
  std::function<void()> fOnMade;
  std::mutex fWaitLock;
  std::condition_variable fWakeUp;
};
