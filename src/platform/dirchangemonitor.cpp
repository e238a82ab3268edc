/*
 * Reports changes in a directory, or in a whole tree, as a list of added, removed, renamed and
 * modified paths built from inotify records. Since inotify watches single directories, a tree is
 * covered by one watch per directory, and a map from watch id to relative path is kept in step as
 * directories come, go and move. One thread blocks in wait(), which reads the queued records and
 * translates them under the mutex. Other threads may change the watch meanwhile or end the wait
 * with wake().
 */
#include "platform/dirchangemonitor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace qvplatform {

namespace {

constexpr uint32_t NameRecords = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t WriteRecords = IN_MODIFY | IN_CLOSE_WRITE;
constexpr size_t ReadChunk = 64 * 1024;

void closeIfOpen(int &AFd) {
  if (AFd >= 0)
    ::close(AFd);
  AFd = -1;
}

} // namespace

// Both descriptors are non-blocking so that reading can stop once the queue is empty. If either
// could not be made, wait() returns Failed.
DirChangeMonitor::DirChangeMonitor()
    : m_inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      m_wakeup(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// No thread may still be in wait() here, as it polls these descriptors.
DirChangeMonitor::~DirChangeMonitor() {
  closeIfOpen(m_wakeup);
  closeIfOpen(m_inotify);
}

uint32_t DirChangeMonitor::inotifyMask() const {
  uint32_t mask = IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
  // A tree needs name records even if the caller did not ask for them, because they tell of new
  // and moved directories. reports() keeps the unwanted ones from the caller.
  if ((m_flags & (DirChangeFileName | DirChangeDirName)) || m_subTree)
    mask |= NameRecords;
  if (m_flags & (DirChangeSize | DirChangeLastWrite))
    mask |= WriteRecords;
  if (m_flags & (DirChangeAttributes | DirChangeCreation | DirChangeSecurity))
    mask |= IN_ATTRIB;
  if (m_flags & DirChangeLastAccess)
    mask |= IN_ACCESS;
  return mask;
}

bool DirChangeMonitor::watch(const QString &ADir, bool ASubTree, uint32_t AFlags) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Comes before the checks, so a failed call leaves the earlier directory unwatched too.
  unwatchLocked();
  const QFileInfo info(ADir);
  if (m_inotify < 0 || ADir.isEmpty() || !info.isDir())
    return false;
  m_root = QDir::cleanPath(info.absoluteFilePath());
  // The root ends in exactly one slash, "/" itself included, so that relative paths can be
  // appended and cut off by length.
  if (!m_root.endsWith(u'/'))
    m_root += u'/';
  m_subTree = ASubTree;
  m_flags = AFlags;
  if (m_subTree)
    addTreeLocked(QString());
  else
    addWatchLocked(QString());
  if (m_dirs.empty())
    m_root.clear();
  return !m_dirs.empty();
}

void DirChangeMonitor::unwatch() {
  std::lock_guard<std::mutex> lock(m_mutex);
  unwatchLocked();
}

bool DirChangeMonitor::isWatching() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_dirs.empty();
}

// Records of these watches may still be queued; handleRecord drops them because their ids are no
// longer in the map.
void DirChangeMonitor::unwatchLocked() {
  for (const auto &entry : m_dirs)
    inotify_rm_watch(m_inotify, entry.first);
  m_dirs.clear();
  m_root.clear();
}

void DirChangeMonitor::addWatchLocked(const QString &ARelativeDir) {
  const QByteArray path = QFile::encodeName(m_root + ARelativeDir);
  const int watchId = inotify_add_watch(m_inotify, path.constData(), inotifyMask());
  // The root is stored as an empty string and others with a closing slash, as "a/b/", so a file
  // name can simply be appended. A directory that cannot be watched is left out.
  if (watchId >= 0)
    m_dirs[watchId] = ARelativeDir.isEmpty() ? QString() : ARelativeDir + u'/';
}

void DirChangeMonitor::addTreeLocked(const QString &ARelativeDir) {
  // Watched before it is listed, so a subdirectory made in between is not missed. One met twice
  // gets the same id again and just overwrites its entry.
  addWatchLocked(ARelativeDir);
  const QString top = m_root + ARelativeDir;
  // Links are skipped, which keeps the walk inside the tree and out of loops.
  QDirIterator it(top, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    addWatchLocked(it.next().mid(m_root.size()));
}

// The closing slash limits the match to the directory and what lies below it: removing "a" drops
// "a/" and "a/b/" but keeps "ab/".
void DirChangeMonitor::removeTreeLocked(const QString &ARelativeDir) {
  const QString prefix = ARelativeDir + u'/';
  for (auto it = m_dirs.begin(); it != m_dirs.end();) {
    if (it->second.startsWith(prefix)) {
      // A directory moved out of the tree keeps its watch, so without this its changes would still
      // arrive, under a stale path.
      inotify_rm_watch(m_inotify, it->first);
      it = m_dirs.erase(it);
    } else {
      ++it;
    }
  }
}

// Watches follow a directory through a rename, so only the stored paths change: with "old" renamed
// to "new", "old/x/" becomes "new/x/".
void DirChangeMonitor::renameTreeLocked(const QString &AOldRelative, const QString &ANewRelative) {
  const QString oldPrefix = AOldRelative + u'/';
  const QString newPrefix = ANewRelative + u'/';
  for (auto &entry : m_dirs)
    if (entry.second.startsWith(oldPrefix))
      entry.second = newPrefix + entry.second.mid(oldPrefix.size());
}

// Matches a record against the caller's flags. Flags that share a record type cannot be told
// apart: asking for the size alone also reports writes that leave it unchanged.
bool DirChangeMonitor::reports(uint32_t AMask, bool AIsDir) const {
  if (AMask & NameRecords)
    return m_flags & (AIsDir ? DirChangeDirName : DirChangeFileName);
  if ((AMask & WriteRecords) && !AIsDir)
    return m_flags & (DirChangeSize | DirChangeLastWrite);
  if (AMask & IN_ATTRIB)
    return m_flags & (DirChangeAttributes | DirChangeCreation | DirChangeSecurity);
  if (AMask & IN_ACCESS)
    return m_flags & DirChangeLastAccess;
  return false;
}

// Settles a move whose second half did not follow: the entry has left the watched area and counts
// as removed. A cookie of 0 means that no move is pending.
void DirChangeMonitor::flushMove(PendingMove &AMove, std::vector<DirChange> &AOut) {
  if (AMove.Cookie == 0)
    return;
  if (AMove.IsDir && m_subTree)
    removeTreeLocked(AMove.Path.mid(m_root.size()));
  if (AMove.Reported)
    AOut.push_back({DirChangeAction::Removed, AMove.Path});
  AMove = PendingMove{};
}

void DirChangeMonitor::handleRecord(int AWatch, uint32_t AMask, uint32_t ACookie,
                                    const QString &AName, std::vector<DirChange> &AOut,
                                    PendingMove &AMove) {
  const auto dir = m_dirs.find(AWatch);
  // The kernel has dropped the watch, for example because the directory was deleted, so its id
  // must leave the map.
  if (AMask & IN_IGNORED) {
    if (dir != m_dirs.end())
      m_dirs.erase(dir);
    return;
  }
  // A record without a name concerns the watched directory itself, not an entry in it.
  if (dir == m_dirs.end() || AName.isEmpty())
    return;
  const bool isDir = AMask & IN_ISDIR;
  const bool reported = reports(AMask, isDir);
  const QString relative = dir->second + AName;
  const QString path = m_root + relative;
  // The two halves of a rename share a cookie.
  if ((AMask & IN_MOVED_TO) && AMove.Cookie != 0 && AMove.Cookie == ACookie) {
    if (AMove.IsDir && m_subTree)
      renameTreeLocked(AMove.Path.mid(m_root.size()), relative);
    if (reported) {
      AOut.push_back({DirChangeAction::RenamedOldName, AMove.Path});
      AOut.push_back({DirChangeAction::RenamedNewName, path});
    }
    AMove = PendingMove{};
    return;
  }
  // Another record in between breaks the pair. Moved-from a, create x, moved-to b gives Removed a,
  // Added x, Added b, if names are reported.
  flushMove(AMove, AOut);
  if (AMask & IN_MOVED_FROM) {
    AMove = PendingMove{ACookie, path, isDir, reported};
    return;
  }
  // Also for a directory moved in from outside, which may bring subdirectories along.
  if ((AMask & (IN_CREATE | IN_MOVED_TO)) && isDir && m_subTree)
    addTreeLocked(relative);
  if (!reported)
    return;
  if (AMask & (IN_CREATE | IN_MOVED_TO))
    AOut.push_back({DirChangeAction::Added, path});
  else if (AMask & IN_DELETE)
    AOut.push_back({DirChangeAction::Removed, path});
  else
    AOut.push_back({DirChangeAction::Modified, path});
}

// Collects the whole queue before parsing, so a rename split over two reads is still paired. The
// mutex is taken only for the parsing.
bool DirChangeMonitor::readRecords(std::vector<DirChange> &AOut) {
  QByteArray records;
  char chunk[ReadChunk];
  for (;;) {
    const ssize_t got = ::read(m_inotify, chunk, sizeof chunk);
    if (got > 0) {
      records.append(chunk, got);
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return false;
    break;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  PendingMove move;
  qsizetype offset = 0;
  while (offset + static_cast<qsizetype>(sizeof(inotify_event)) <= records.size()) {
    inotify_event record{};
    // Copied out because a record in the byte buffer need not be aligned for the struct.
    std::memcpy(&record, records.constData() + offset, sizeof record);
    const qsizetype nameAt = offset + static_cast<qsizetype>(sizeof record);
    if (nameAt + static_cast<qsizetype>(record.len) > records.size())
      break;
    const char *name = records.constData() + nameAt;
    // The kernel pads names with NULs, so the text ends at the first one while the offset moves by
    // the full length. "a.txt" takes 16 bytes after the 16-byte header, and the next record starts
    // 32 bytes on.
    const QString fileName = QFile::decodeName(QByteArray(name, strnlen(name, record.len)));
    handleRecord(record.wd, record.mask, record.cookie, fileName, AOut, move);
    offset = nameAt + static_cast<qsizetype>(record.len);
  }
  // A move still open at the end of the queue is not carried over to the next call.
  flushMove(move, AOut);
  return true;
}

// Appends to AOut without clearing it. Changes can come back with nothing added when the records
// were filtered out.
DirChangeMonitor::WaitResult DirChangeMonitor::wait(std::vector<DirChange> &AOut) {
  if (m_inotify < 0 || m_wakeup < 0)
    return WaitResult::Failed;
  pollfd fds[2] = {{m_wakeup, POLLIN, 0}, {m_inotify, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0)
    if (errno != EINTR)
      return WaitResult::Failed;
  // A wake-up goes first; changes that are ready as well stay queued for the next call.
  if (fds[0].revents & POLLIN) {
    uint64_t count = 0;
    // Reading resets the counter, so several wake() calls before this point end one wait.
    while (::read(m_wakeup, &count, sizeof count) < 0 && errno == EINTR) {
    }
    return WaitResult::Woken;
  }
  if (fds[1].revents & POLLIN)
    return readRecords(AOut) ? WaitResult::Changes : WaitResult::Failed;
  return (fds[0].revents | fds[1].revents) & (POLLERR | POLLNVAL) ? WaitResult::Failed
                                                                  : WaitResult::Changes;
}

// The counter keeps its value until it is read, so a call made before wait() starts still ends
// that wait.
void DirChangeMonitor::wake() {
  const uint64_t one = 1;
  while (::write(m_wakeup, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

} // namespace qvplatform
