// The display going under a signed-in client, as at the end of a desktop
// session whose X server ends before the client is told: the toolkit ends
// the process by exit() from inside its loop.  A sync is in flight (held at
// the note service) and the open note holds an edit not yet saved.  What
// the person gets afterwards: the edit in the note's body file, and a
// process that ended without using anything after it was freed (no
// sanitizer's report in its output).
//
// The client runs in a process of its own, this program again in the role
// of DisplayGoneClient, on a virtual X server that the test starts and
// ends; its editor page is the in-process fake the test plays, and it says
// on its output where its account's folder is once the sync is held.
#include "quitfixture.h"

#include "base/bases/tqvbasequivetsyncagent.h"

#include <QFile>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kReadyMark = "display-gone-ready ";
const QString kTyped = QStringLiteral("typed just before the display went");

// The client's role: a person at an edited note while a sync waits for the
// service, until the display goes; the process then ends inside the loop.
class DisplayGoneClient : public QuitWhileEditingEndToEnd {};

TEST_F(DisplayGoneClient, DISABLED_ServesUntilItsDisplayGoes) {
  ASSERT_NO_FATAL_FAILURE(TypeIntoAnEarlierNote(QStringLiteral("<p>显示器断开</p>")));
  fService.AddFault({{"hang", true}});
  PostClick(Main()->Control(QStringLiteral("btnSync")));
  ASSERT_TRUE(qvtest::waitUntil(
      [this] {
        TQVBaseQuivetSyncAgent *agent = User()->SyncAgent();
        return agent && agent->SyncMainThread() && fService.HungCount() > 0;
      },
      kWait))
      << "a sync request held at the service";
  // Typed after the sync button saved the note: only the end can keep it.
  TypeBody(QStringLiteral("<p>显示器断开</p><p>") + kTyped + QStringLiteral("</p>"));
  std::printf("%s%s\t%d\n", kReadyMark, qPrintable(fStore->DataPath()), fNote);
  std::fflush(stdout);
  ServeUntil([] { return false; });
  ADD_FAILURE() << "the client outlived its display";
}

// A program started with AArgs, in this one's environment with AEnv's
// settings in place of its own; its standard output goes to AOut and its
// standard error to AErr where they are given, and the descriptor AKeep
// stays open in it.  Everything is made before the fork: the child of a
// program with threads may only exec.
pid_t StartProgram(const std::vector<std::string> &AArgs, const std::vector<std::string> &AEnv, int AOut,
            int AErr, int AKeep = -1) {
  std::vector<std::string> settings = AEnv;
  for (char **entry = environ; *entry; ++entry) {
    const std::string setting = *entry;
    const std::string name = setting.substr(0, setting.find('=') + 1);
    if (std::none_of(AEnv.begin(), AEnv.end(),
                     [&name](const std::string &own) { return own.rfind(name, 0) == 0; }))
      settings.push_back(setting);
  }
  std::vector<char *> argv;
  std::vector<char *> envp;
  for (const std::string &arg : AArgs)
    argv.push_back(const_cast<char *>(arg.c_str()));
  for (const std::string &setting : settings)
    envp.push_back(const_cast<char *>(setting.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0)
    return pid;
  if ((AOut >= 0 && dup2(AOut, STDOUT_FILENO) < 0) || (AErr >= 0 && dup2(AErr, STDERR_FILENO) < 0) ||
      (AKeep >= 0 && fcntl(AKeep, F_SETFD, 0) != 0))
    _exit(127);
  execvpe(argv[0], argv.data(), envp.data());
  _exit(127);
}

// The sanitizer's settings of this program, with no leak check at the end:
// a process that ends by exit() from inside its loop leaves the toolkit's
// objects standing, and they are not what the test looks for.
std::string LeaksUnchecked() {
  const char *own = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (own ? own : "") + ":detect_leaks=0";
}

std::string FileText(const std::string &APath) {
  QFile file(QString::fromStdString(APath));
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// One line read from AFd within ATimeout (without its end), or nothing.
std::optional<std::string> ReadLine(int AFd, std::chrono::milliseconds ATimeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + ATimeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd in{AFd, POLLIN, 0};
    if (left.count() <= 0 || poll(&in, 1, int(left.count())) <= 0)
      return std::nullopt;
    char c = 0;
    if (read(AFd, &c, 1) != 1)
      return std::nullopt;
    if (c == '\n')
      return line;
    line += c;
  }
}

// Waits for the process to end; its status, or nothing after ATimeout (it
// is then killed).
std::optional<int> WaitForEnd(pid_t APid, std::chrono::seconds ATimeout) {
  auto ended = std::async(std::launch::async, [APid] {
    int status = 0;
    return waitpid(APid, &status, 0) == APid ? status : -1;
  });
  if (ended.wait_for(ATimeout) == std::future_status::ready)
    return ended.get();
  kill(APid, SIGKILL);
  ended.wait();
  return std::nullopt;
}

// A virtual X server of the test's own, on a display it picks itself.
class VirtualDisplay {
public:
  ~VirtualDisplay() { End(); }
  bool Start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      return false;
    fPid = StartProgram({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp", "-noreset"},
                   {}, -1, -1, fds[1]);
    close(fds[1]);
    const std::optional<std::string> number = ReadLine(fds[0], std::chrono::seconds(120));
    close(fds[0]);
    fName = number ? ":" + *number : std::string();
    return fPid > 0 && number && !number->empty();
  }
  const std::string &Name() const { return fName; }
  // The server ends, as a session's X server does.
  void End() {
    if (fPid <= 0)
      return;
    kill(fPid, SIGTERM);
    waitpid(fPid, nullptr, 0);
    fPid = 0;
  }

private:
  pid_t fPid = 0;
  std::string fName;
};

TEST(DisplayGoneEndToEnd, TheEditIsKeptAndNothingIsUsedAfterItWasFreed) {
  const QString folder = qvtest::makeTempDir(QStringLiteral("displaygone"));
  VirtualDisplay display;
  ASSERT_TRUE(display.Start()) << "the virtual X server starts";
  const std::string errors = (folder + QStringLiteral("/client.err")).toStdString();
  const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int out[2];
  ASSERT_TRUE(err >= 0 && pipe2(out, O_CLOEXEC) == 0);
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const pid_t client = StartProgram(
      {self, "--gtest_also_run_disabled_tests", "--gtest_filter=DisplayGoneClient.*"},
      {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb", "QT_XCB_GL_INTEGRATION=none",
       "TMPDIR=" + folder.toStdString(), LeaksUnchecked()},
      out[1], err);
  close(out[1]);
  close(err);
  ASSERT_GT(client, 0);

  std::optional<std::string> line;
  while ((line = ReadLine(out[0], std::chrono::seconds(240))) && line->rfind(kReadyMark, 0) != 0) {
  }
  ASSERT_TRUE(line) << "the client is ready; it said:\n" << FileText(errors);
  const QStringList ready = QString::fromStdString(line->substr(strlen(kReadyMark))).split(u'\t');
  ASSERT_EQ(ready.size(), 2);
  display.End();
  const std::optional<int> status = WaitForEnd(client, std::chrono::seconds(120));
  close(out[0]);

  const QString output = QString::fromStdString(FileText(errors));
  ASSERT_TRUE(status) << "the client ended once its display went:\n" << output.toStdString();
  EXPECT_TRUE(output.contains(QLatin1String("The X11 connection broke")))
      << "the toolkit ended the process:\n"
      << output.toStdString();
  for (const char *report : {"ERROR: AddressSanitizer", "WARNING: ThreadSanitizer", "runtime error:"})
    EXPECT_FALSE(output.contains(QLatin1String(report))) << output.toStdString();
  const TNoteBodyRead body = ReadNoteBody(ready[0], ready[1].toInt());
  EXPECT_TRUE(body.Exists && body.Ok) << body.Error.toStdString();
  EXPECT_TRUE(body.Text.contains(kTyped)) << body.Text.toStdString();
}

} // namespace
