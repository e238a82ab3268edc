// Owner of the background threads that nobody else keeps (the one-shot
// threads that sign in, check for updates, import, export...).
//
// A thread handed over with startOwned() belongs to the registry from then
// on.  When its run() returns it asks the UI loop to free it; the registry
// joins it there, so a thread never frees itself and is never freed while it
// still runs.  At shutdown stopAndJoinAll() asks every thread to stop and
// joins each while serving their synchronised calls (see uidispatcher.h);
// the destructor does the same.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace qvplatform {

class UiDispatcher;
class WorkerThread;

class ThreadRegistry {
public:
  explicit ThreadRegistry(UiDispatcher &ui);
  ~ThreadRegistry();
  ThreadRegistry(const ThreadRegistry &) = delete;
  ThreadRegistry &operator=(const ThreadRegistry &) = delete;

  // Takes the thread and starts it; a non-owning pointer to it, or nullptr
  // when it could not start (it is then freed).  The pointer is valid until
  // the thread has finished and the UI loop has run.
  WorkerThread *startOwned(std::unique_ptr<WorkerThread> thread);
  void stopAndJoinAll();
  // Threads not yet freed.
  std::size_t size() const;

private:
  void freeFinished();

  UiDispatcher &m_ui;
  mutable std::mutex m_mutex;
  std::vector<std::unique_ptr<WorkerThread>> m_threads;
  // Posted clean-ups hold a weak reference: they do nothing once the
  // registry is gone.
  std::shared_ptr<ThreadRegistry *> m_self;
};

} // namespace qvplatform
