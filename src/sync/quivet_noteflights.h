// Which notes are going up right now, so that one note is in flight at most
// once at a time across the run's work threads and the submit thread.
//
// Two uploads of one note that overlap would both carry the version from
// before either reply, and the second would be refused (412) for the
// version its own twin just moved.  So an upload takes the note's lease
// first: a second upload of the same note waits until the first has taken
// its reply, and then reads the version that reply brought.  The lease is
// per thread and nests: an upload that turns into a create or a conflict
// resolution of the same note keeps it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

class TNoteFlights {
public:
  class TLease {
  public:
    TLease(TNoteFlights &AFlights, int32_t ANoteLocalID);
    ~TLease();
    TLease(const TLease &) = delete;
    TLease &operator=(const TLease &) = delete;

  private:
    TNoteFlights &fFlights;
    int32_t fNoteLocalID;
  };

private:
  struct TFlight {
    std::thread::id Owner;
    int Depth = 0;
  };
  std::mutex fLock;
  std::condition_variable fLanded;
  std::unordered_map<int32_t, TFlight> fFlights;
};
