// Notes in flight (see quivet_noteflights.h).
#include "sync/quivet_noteflights.h"

// Blocks until no other thread holds an entry for the note, then claims it or deepens this
// thread's claim; the destructor undoes one level.
TNoteFlights::TLease::TLease(TNoteFlights &AFlights, int32_t ANoteLocalID)
    : fFlights(AFlights), fNoteLocalID(ANoteLocalID) {
  std::unique_lock<std::mutex> lock(fFlights.fLock);
  const std::thread::id self = std::this_thread::get_id();
  fFlights.fLanded.wait(lock, [&] {
    auto found = fFlights.fFlights.find(ANoteLocalID);
    return found == fFlights.fFlights.end() || found->second.Owner == self;
  });
  TFlight &flight = fFlights.fFlights[ANoteLocalID];
  flight.Owner = self;
  ++flight.Depth;
}

TNoteFlights::TLease::~TLease() {
  {
    std::lock_guard<std::mutex> lock(fFlights.fLock);
    auto found = fFlights.fFlights.find(fNoteLocalID);
    if (found == fFlights.fFlights.end() || --found->second.Depth > 0)
      return;
    fFlights.fFlights.erase(found);
  }
  // All waiters share one condition whatever their note, so waking just one could pick a thread
  // whose note is still taken.
  fFlights.fLanded.notify_all();
}
