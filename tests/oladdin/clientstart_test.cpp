// The add-in with no client running: it starts the registered local server
// of "tovik.QVApplication", waits for the client's window, makes its call
// there, and the mail becomes a note of the account signed in to that
// client.  The started program is a script that leaves its arguments beside
// itself; the client it stands for is the real command window with a
// signed-in account, opened to other processes on a thread of its own once
// the script has run, as a client process would open it after its start.

#include "fakemailhost.h"

#include "app/tfrmconsole.h"
#include "base/bases/tqvbaseusersession.h"
#include "oladdin/quivetoladdin.h"
#include "platform/knownfolders.h"
#include "platform/registry.h"

#include "import_fixture.h"

#include "signedinsession.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <dlfcn.h>

namespace {

const QString kClientClsid = QStringLiteral("{6CEB3C07-0ECD-4EC8-927B-838E2CA83FFE}");

using qvtest::SignedInSession;

// The client process the script stands for: its command window listens
// from the moment the script has left its arguments.
class LaunchedClient {
public:
  LaunchedClient(TQVBaseApp &AApp, qvplatform::WindowRegistry &AWindows, const QString &AMarker) {
    fContext.moveToThread(&fThread);
    fThread.start();
    QMetaObject::invokeMethod(
        &fContext,
        [this, &AApp, &AWindows, AMarker] {
          auto *poll = new QTimer(&fContext);
          QObject::connect(
              poll, &QTimer::timeout, &fContext, [this, poll, &AApp, &AWindows, AMarker] {
                if (!QFile::exists(AMarker))
                  return;
                poll->stop();
                QFile marker(AMarker);
                if (marker.open(QIODevice::ReadOnly))
                  fArguments = QString::fromUtf8(marker.readAll()).split(u'\n', Qt::SkipEmptyParts);
                fConsole = std::make_unique<TfrmConsole>(AApp, AWindows);
                fListening = fConsole->Listen();
              });
          poll->start(10);
        },
        Qt::BlockingQueuedConnection);
  }
  ~LaunchedClient() {
    QMetaObject::invokeMethod(
        &fContext, [this] { fConsole.reset(); }, Qt::BlockingQueuedConnection);
    fThread.quit();
    fThread.wait();
  }
  // Read after the call that needed the client has returned.
  QStringList Arguments() const { return fArguments; }
  bool Listening() const { return fListening; }

private:
  QObject fContext;
  QThread fThread;
  std::unique_ptr<TfrmConsole> fConsole;
  QStringList fArguments;
  std::atomic<bool> fListening{false};
};

class ClientStartTest : public ImportTest {
protected:
  void SetUp() override {
    ImportTest::SetUp();
    fSession.User = &fUser;
    fRecordingApp.BaseAppData().UserSession = &fSession;
    ASSERT_NE(fAddIn, nullptr) << dlerror();
    ASSERT_EQ(reinterpret_cast<QVHRESULT (*)()>(dlsym(fAddIn, "DllRegisterServer"))(), QV_S_OK);
    ASSERT_TRUE(fHost.LoadAndConnect()) << qPrintable(fHost.Error());
    fScript = QDir(qvtest::makeTempDir(QStringLiteral("client bin"))).filePath("quivet");
  }
  void TearDown() override {
    qvplatform::Registry registry;
    registry.removeKey(qvplatform::Registry::Scope::User, kClassesKey + "tovik.QVApplication");
    registry.removeKey(qvplatform::Registry::Scope::User, kClassesKey + "CLSID\\" + kClientClsid);
    fHost.Disconnect();
    reinterpret_cast<QVHRESULT (*)()>(dlsym(fAddIn, "DllUnregisterServer"))();
    dlclose(fAddIn);
    fRecordingApp.BaseAppData().UserSession = nullptr;
    ImportTest::TearDown();
  }

  // The installation's registration of the client's automation class.
  void RegisterClientServer(const QString &ACommand) {
    qvplatform::Registry registry;
    const auto user = qvplatform::Registry::Scope::User;
    ASSERT_TRUE(registry.write(user, kClassesKey + "tovik.QVApplication\\CLSID", kDefaultValue,
                               kClientClsid));
    ASSERT_TRUE(registry.write(user, kClassesKey + "CLSID\\" + kClientClsid + "\\LocalServer32",
                               kDefaultValue, ACommand));
  }

  // The client program: it leaves its arguments in "<program>.args".
  void WriteClientScript() {
    WriteFile(fScript,
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
    QFile::setPermissions(fScript, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  SignedInSession fSession{&fRecordingApp};
  void *fAddIn = dlopen(QUIVETOLADDIN_PATH, RTLD_NOW | RTLD_LOCAL);
  FakeMailHost fHost;
  QString fScript;
};

TEST_F(ClientStartTest, AMissingClientIsStartedHiddenAndTheMailBecomesANoteOfItsUser) {
  WriteClientScript();
  RegisterClientServer("\"" + fScript + "\"");
  LaunchedClient client(fRecordingApp, fWindows, fScript + ".args");

  FakeInspector *window = fHost.OpenInspector(
      fHost.NewItem(QStringLiteral("from the mail client"), QStringLiteral("<p>a mail</p>")));
  EXPECT_EQ(fHost.PressRibbonButton(window), QV_S_OK);
  EXPECT_TRUE(client.Listening());
  EXPECT_EQ(client.Arguments(), QStringList{QStringLiteral("/tray")});
  PRT_Note note = NotesByTitle().value(QStringLiteral("from the mail client"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(Body(note), QStringLiteral("<p>a mail</p>"));
  EXPECT_TRUE(
      QDir(qvplatform::KnownFolders::privateTemp()).entryList({"{*}"}, QDir::Dirs).isEmpty())
      << "the client removed the exchange folder";
}

TEST_F(ClientStartTest, AServerCommandThatIsNoAbsoluteProgramStartsNothing) {
  WriteClientScript();
  FakeInspector *window = fHost.OpenInspector(fHost.NewItem("kept out"));
  for (const QString &command : {QStringLiteral("quivet"), QStringLiteral("client bin/quivet")}) {
    RegisterClientServer(command);
    EXPECT_EQ(fHost.PressRibbonButton(window), QV_E_FAIL) << qPrintable(command);
  }
  EXPECT_FALSE(QFile::exists(fScript + ".args"));
  EXPECT_TRUE(NotesByTitle().isEmpty());
}

} // namespace
