// Entry of every test program: isolates the environment before anything
// reads it, then runs GoogleTest inside a QCoreApplication, or, for suites
// built with QVTEST_WIDGETS, a QApplication on the offscreen platform unless
// the caller names another (QT_QPA_PLATFORM=xcb under Xvfb).  Suites built
// with QVTEST_BROWSER_ENGINE also prepare the process for the browser engine,
// which must happen before the application object exists.
#include "testenv.h"

#ifdef QVTEST_BROWSER_ENGINE
#include "ui/editor/chrome/ceflibrary.h"
#endif

#ifdef QVTEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qvtest {
void setRootDir(const QString &root);
}

namespace {

std::string makeRoot() {
  const char *base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qvtest-XXXXXX";
  if (!mkdtemp(tmpl.data()))
    std::abort();
  return tmpl;
}

void isolateEnvironment(const std::string &root) {
  const std::string dirs[] = {"home", "config", "data", "cache", "state", "runtime", "tmp"};
  for (const auto &d : dirs)
    QDir().mkpath(QString::fromStdString(root + "/" + d));
  QFile::setPermissions(QString::fromStdString(root + "/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root + "/etc-xdg").c_str(), 1);
}

} // namespace

int main(int argc, char **argv) {
  const std::string root = makeRoot();
  isolateEnvironment(root);
  qvtest::setRootDir(QString::fromStdString(root));
#ifdef QVTEST_WIDGETS
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
  // The page renderer, here or in a client this test starts, shares the
  // machine with every other suite: a read of the page that a person gets
  // in milliseconds can take seconds here.
  setenv("QVBROWSER_READ_TIMEOUT_MS", "60000", 0);
#ifdef QVTEST_BROWSER_ENGINE
  CefPrepareProcessForEngine();
#endif
  TestApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (!std::getenv("QVTEST_KEEP"))
    QDir(QString::fromStdString(root)).removeRecursively();
  return rc;
}
