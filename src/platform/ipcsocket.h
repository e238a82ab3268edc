// Small POSIX helpers shared by both ends of the message transport: making
// the address of a class's socket, connecting, writing and reading whole
// frames against a deadline, and asking who the peer is.  Every descriptor is
// made close-on-exec, so a started child (the indexer) inherits none, and
// writes never raise SIGPIPE.
#pragma once

#include "platform/ipcframe.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>

namespace qvplatform {

using IpcClock = std::chrono::steady_clock;

// The address of a socket path; nullopt when the path does not fit.
std::optional<sockaddr_un> ipcSocketAddress(const QString &path);

// A blocking stream socket connected to `path`, or -1.
int ipcConnect(const QString &path);

// True when the process at the other end of `fd` runs as this user.
bool ipcPeerIsSameUser(int fd);

// Writes all of `data`, waiting for room until `deadline`.
bool ipcWriteAll(int fd, const QByteArray &data, IpcClock::time_point deadline);

enum class IpcReadStatus { Frame, TimedOut, Broken };

// Reads the next whole frame from `fd` into `frame`; `buffer` keeps the bytes
// read past it.  Broken: end of stream, an error or malformed bytes.
IpcReadStatus ipcReadFrame(int fd, QByteArray &buffer, IpcClock::time_point deadline,
                           IpcFrame &frame);

} // namespace qvplatform
