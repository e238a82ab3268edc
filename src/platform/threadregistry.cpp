/*
 * Holds running worker threads in a list under a mutex and joins them either one by one, as each
 * reports its end through the UI dispatcher, or all together at shutdown. Both paths move threads
 * out of the list first and join without the lock.
 */
#include "platform/threadregistry.h"

#include "platform/uidispatcher.h"
#include "platform/workerthread.h"

namespace qvplatform {

ThreadRegistry::ThreadRegistry(UiDispatcher &ui)
    : m_ui(ui), m_self(std::make_shared<ThreadRegistry *>(this)) {}

ThreadRegistry::~ThreadRegistry() {
  stopAndJoinAll();
}

WorkerThread *ThreadRegistry::startOwned(std::unique_ptr<WorkerThread> thread) {
  WorkerThread *raw = thread.get();
  UiDispatcher *ui = &m_ui;
  std::weak_ptr<ThreadRegistry *> self = m_self;
  raw->setFinishedCallback([ui, self] {
    ui->post([self] {
      if (auto registry = self.lock())
        (*registry)->freeFinished();
    });
  });
  // Held across start and insertion: a thread that ends at once cannot have its clean-up scan the
  // list before it is in there.
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (!raw->start())
    return nullptr;
  m_threads.push_back(std::move(thread));
  return raw;
}

void ThreadRegistry::freeFinished() {
  std::vector<std::unique_ptr<WorkerThread>> finished;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_threads.begin(); it != m_threads.end();) {
      if ((*it)->isFinished()) {
        finished.push_back(std::move(*it));
        it = m_threads.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto &thread : finished)
    thread->join();
}

void ThreadRegistry::stopAndJoinAll() {
  for (;;) {
    std::vector<std::unique_ptr<WorkerThread>> threads;
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      // Joining with the mutex held would block a stopping thread that calls startOwned().
      threads.swap(m_threads);
    }
    if (threads.empty())
      return;
    for (auto &thread : threads)
      thread->requestStop();
    // A stopping thread may still start another one; the loop catches it.
    for (auto &thread : threads)
      thread->joinPumping(m_ui);
  }
}

std::size_t ThreadRegistry::size() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_threads.size();
}

} // namespace qvplatform
