// The notepad program as a person uses it: started on a file, the file
// edited with the keyboard and saved with Ctrl+S, the file read back from
// the disk.  Runs on an X server of its own (tests/common/xvfbtest.sh); the
// program's window is found by its title and clicked, and the keys go
// through the server as a keyboard's do.
#include "testenv.h"
#include "xdesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString &AFileName) {
  QFile file(AFileName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class NotepadEndToEnd : public ::testing::Test {
protected:
  void TearDown() override {
    if (fPad.state() != QProcess::NotRunning) {
      fPad.kill();
      fPad.waitForFinished();
    }
  }
  // Starts the notepad on AFile and clicks into its editor.
  void Start(const QString &AFile) {
    ASSERT_TRUE(fDesktop.Connect()) << "no X server in DISPLAY";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    fPad.setProcessEnvironment(environment);
    fPad.setProcessChannelMode(QProcess::ForwardedChannels);
    fPad.start(QStringLiteral(QUIVETPAD_PATH), {AFile});
    ASSERT_TRUE(fPad.waitForStarted());
    const QByteArray title = QFileInfo(AFile).fileName().toUtf8();
    unsigned long window = 0;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (window = fDesktop.FindWindowTitled(title)) != 0; }))
        << "the notepad's window shows the file's name";
    // The window opens in the middle of the screen; its editor is there.  A
    // click made while a loaded machine's program still sets its window up
    // can be lost, so it clicks again, as a person would, until the window
    // holds the keyboard.
    ASSERT_TRUE(qvtest::waitUntil([&] {
      return fDesktop.HoldsKeyboard(window) ||
             (fDesktop.ClickAt(640, 512) && qvtest::waitUntil([&] {
                return fDesktop.HoldsKeyboard(window);
              }, std::chrono::seconds(2)));
    })) << "the notepad's window takes the keyboard when clicked";
  }

  XDesktop fDesktop;
  QProcess fPad;
};

// U+2029 is text in the file: an edit and a save elsewhere keep it.
TEST_F(NotepadEndToEnd, AParagraphSeparatorInTheFileStaysThroughAnEditAndCtrlS) {
  const QString file = QDir(qvtest::makeTempDir()).filePath(QStringLiteral("separators.txt"));
  const QByteArray before = QStringLiteral("one\u2029two\r\nthree").toUtf8();
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(before) == before.size());
  }
  Start(file);
  // The click below the short text leaves the caret at its end.
  ASSERT_TRUE(fDesktop.TypeText("x"));
  ASSERT_TRUE(fDesktop.PressChord("Control_L", "s"));
  const QByteArray after = QStringLiteral("one\u2029two\r\nthreex").toUtf8();
  EXPECT_TRUE(qvtest::waitUntil([&] { return ReadAll(file) == after; }))
      << "the file holds: " << ReadAll(file).toHex(' ').toStdString();
}

} // namespace
