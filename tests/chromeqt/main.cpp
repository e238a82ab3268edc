// Entry of the Qt engine suite: one widget application and one engine for
// every test (the engine starts once per process and slowly).  The
// environment is isolated as in the other suites before anything reads it.
#include "ui/editor/chrome/ceflibrary.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qvtest {
void setRootDir(const QString &root);
}

QString gTestRoot;

int main(int argc, char **argv) {
  const char *base = std::getenv("TMPDIR");
  std::string root = std::string(base && *base ? base : "/tmp") + "/qvtest-XXXXXX";
  if (!mkdtemp(root.data()))
    return 2;
  for (const char *d : {"home", "config", "data", "cache", "runtime", "tmp"})
    QDir().mkpath(QString::fromStdString(root + "/" + d));
  QFile::setPermissions(QString::fromStdString(root + "/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root + "/etc-xdg").c_str(), 1);
  gTestRoot = QString::fromStdString(root);
  qvtest::setRootDir(gTestRoot);

  CefPrepareProcessForEngine();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (!std::getenv("QVTEST_KEEP"))
    QDir(gTestRoot).removeRecursively();
  return rc;
}
