// The add-in library, loaded through its registration by the test host:
// its exports and registration, and host scripts from the connection to
// the clip handed to the client.

#include "fakemailhost.h"

#include "exchange/quivet_mailexchangefile.h"
#include "exchange/qvoutlookservices.h"
#include "platform/ipcendpoint.h"
#include "platform/ipcmessages.h"
#include "platform/knownfolders.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <mutex>

namespace {

// A missing file reads like an empty one, so LogText is simply empty before a log exists.
QByteArray ReadAll(const QString &APath) {
  QFile file(APath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden files are listed too, so a stray dot file would show up in a comparison. Expected lists
// must be sorted the same way, with QStringList::sort.
QStringList SortedFiles(const QString &AFolder) {
  QStringList files = QDir(AFolder).entryList(QDir::Files | QDir::Hidden);
  files.sort();
  return files;
}

// The library as the platform's registration tool sees it.
struct AddInLibrary {
  // Loading happens in the initializer, so a test has to check the handle before it calls Get.
  void *handle = dlopen(QUIVETOLADDIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ~AddInLibrary() {
    if (handle)
      dlclose(handle);
  }
  // F is a function type, not a pointer: Get<QVHRESULT()> gives a pointer to a function without
  // arguments.
  template <typename F> F *Get(const char *AName) {
    return reinterpret_cast<F *>(dlsym(handle, AName));
  }
  QVHRESULT Register() { return Get<QVHRESULT()>("DllRegisterServer")(); }
  QVHRESULT Unregister() { return Get<QVHRESULT()>("DllUnregisterServer")(); }
};

// The client's window with its real mail-import class, served on a thread
// of its own because the add-in waits for the answer of its call.  The note
// maker records each mail with the files of its folder at that moment and
// makes the note when MakeNote is set.
class RecordingClient {
public:
  struct Call {
    QString Folder;
    TMailExchangeData Data;
    // Taken during the call, because the folder is gone once the import has ended.
    QStringList FolderFiles;
  };

  // AKnowsImport false: a client window that does not let the call in.
  explicit RecordingClient(bool AKnowsImport = true) {
    // With an empty list the window still exists and can be found, but the import call is refused.
    // That differs from having no client at all.
    std::vector<qvplatform::IpcAllowedCode> allowed;
    if (AKnowsImport)
      allowed.push_back(TQVOutlookServices::AllowedCode());
    fContext.moveToThread(&fThread);
    fThread.start();
    // The endpoint is made on the thread that will serve it. The blocking call returns only when
    // it exists, so a test can click right after constructing the client.
    QMetaObject::invokeMethod(
        &fContext,
        [this, allowed] {
          fEndpoint =
              qvplatform::IpcEndpoint::create(qvplatform::kQuivetApplicationClass, allowed,
                                              [this](const qvplatform::IpcMessage &AMessage) {
                                                return fServices.HandleCall(AMessage);
                                              });
        },
        Qt::BlockingQueuedConnection);
  }
  ~RecordingClient() {
    // The endpoint is destroyed on its own thread, while that thread's event loop still runs.
    // After quit() nothing would carry out the queued call, and the blocking wait would not end.
    QMetaObject::invokeMethod(
        &fContext, [this] { fEndpoint.reset(); }, Qt::BlockingQueuedConnection);
    fThread.quit();
    fThread.wait();
  }
  std::vector<Call> Calls() {
    // Record runs on the client's thread, so the list is copied under the lock.
    std::lock_guard lock(fLock);
    return fCalls;
  }
  std::atomic<bool> MakeNote{true};

private:
  bool Record(const TMailExchangeData &AMail, const QString &AFolder, QString &AError) {
    std::lock_guard lock(fLock);
    fCalls.push_back({AFolder, AMail, SortedFiles(AFolder)});
    // The error text is set whatever MakeNote says; the return value alone tells whether a note
    // was made.
    AError = QStringLiteral("no note in this test");
    return MakeNote;
  }

  QObject fContext;
  QThread fThread;
  std::unique_ptr<qvplatform::IpcEndpoint> fEndpoint;
  TQVOutlookServices fServices{[this](const TMailExchangeData &AMail, const QString &AFolder,
                                      QString &AError) { return Record(AMail, AFolder, AError); }};
  std::mutex fLock;
  std::vector<Call> fCalls;
};

QString LogText() {
  return QString::fromUtf8(
      ReadAll(qvplatform::KnownFolders::dataHome() + QStringLiteral("/tovik/QuivetOlAddin.log")));
}

QStringList ExchangeFolders() {
  // The filter matches folder names in braces, so an empty list means that no exchange folder is
  // left.
  return QDir(qvplatform::KnownFolders::privateTemp()).entryList({"{*}"}, QDir::Dirs);
}

class AddInTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(library.handle, nullptr) << dlerror();
    // Registration has to come first, since the host finds the library only through the registry.
    ASSERT_EQ(library.Register(), QV_S_OK);
    ASSERT_TRUE(host.LoadAndConnect()) << qPrintable(host.Error());
  }
  void TearDown() override {
    host.Disconnect();
    library.Unregister();
    // Clears what a failed test may have left, so that the next one starts without exchange
    // folders.
    QDir(qvplatform::KnownFolders::privateTemp()).removeRecursively();
  }
  FakeMailItem *MailWithFiles(const QString &ATopic, const QStringList &ANames) {
    // The topic goes into the HTML unescaped, so "a & <b>" gives the body "<p>a & <b></p>".
    FakeMailItem *mail = host.NewItem(ATopic, QStringLiteral("<p>%1</p>").arg(ATopic));
    for (const QString &name : ANames) {
      auto file = std::make_unique<FakeAttachment>();
      file->Name = name;
      // Each file holds its own name as its content.
      file->Bytes = name.toUtf8();
      mail->Files.push_back(std::move(file));
    }
    return mail;
  }

  // Declared before the host and so destroyed after it, which keeps the library loaded while the
  // host shuts down.
  AddInLibrary library;
  FakeMailHost host;
};

TEST(AddInLibraryTest, ExportsAnswerAsTheClassFactoryLayerSays) {
  AddInLibrary library;
  ASSERT_NE(library.handle, nullptr) << dlerror();
  auto getClassObject = library.Get<decltype(DllGetClassObject)>("DllGetClassObject");
  auto canUnload = library.Get<decltype(DllCanUnloadNow)>("DllCanUnloadNow");
  ASSERT_TRUE(getClassObject && canUnload);

  const QVGUID other = QVGUID::FromString("{00000000-1111-2222-3333-444444444444}");
  // Starts non-null, so the null check below proves that the failed call itself cleared the
  // pointer.
  void *object = &library;
  EXPECT_EQ(getClassObject(&other, &IID_IQVClassFactory, &object), QV_CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(getClassObject(&CLSID_Connect, &IID_IQVClassFactory, nullptr), QV_E_POINTER);

  IQVClassFactory *factory = nullptr;
  ASSERT_EQ(
      getClassObject(&CLSID_Connect, &IID_IQVClassFactory, reinterpret_cast<void **>(&factory)),
      QV_S_OK);
  IQVConnect *connect = nullptr;
  ASSERT_EQ(factory->CreateInstance(IID_IConnect, reinterpret_cast<void **>(&connect)), QV_S_OK);
  factory->Release();
  // A living add-in object keeps the library in use, and its release frees it again. LockServer
  // has the same effect below without any object.
  EXPECT_EQ(canUnload(), QV_S_FALSE);
  connect->Release();
  EXPECT_EQ(canUnload(), QV_S_OK);
  factory->LockServer(true);
  EXPECT_EQ(canUnload(), QV_S_FALSE);
  factory->LockServer(false);
  EXPECT_EQ(canUnload(), QV_S_OK);
}

TEST(AddInLibraryTest, RegistrationIsWholeAndRemovable) {
  AddInLibrary library;
  ASSERT_NE(library.handle, nullptr) << dlerror();
  qvplatform::Registry registry;
  // Keys of other programs beside the add-in's own: they must survive when it is unregistered.
  ASSERT_TRUE(
      registry.write(qvplatform::Registry::Scope::User, "Software\\Classes\\Other", "@", "kept"));
  ASSERT_TRUE(registry.write(qvplatform::Registry::Scope::User, kMailClientAddinsKey + "Other",
                             "LoadBehavior", "3"));
  const QString file = qvplatform::Registry::defaultUserFile();

  ASSERT_EQ(library.Register(), QV_S_OK);
  // Registering a second time must leave the registry file the same byte for byte.
  const QByteArray first = ReadAll(file);
  ASSERT_EQ(library.Register(), QV_S_OK);
  EXPECT_EQ(ReadAll(file), first);
  const auto clsid = registry.read("Software\\Classes\\QuivetOLAddin.Connect\\CLSID", "@");
  ASSERT_TRUE(clsid);
  EXPECT_EQ(*clsid, CLSID_Connect.ToString());
  // The registered path is the resolved one, with links followed, so it is compared with the
  // canonical path.
  EXPECT_EQ(registry.read("Software\\Classes\\CLSID\\" + *clsid + "\\InprocServer32", "@"),
            QFileInfo(QUIVETOLADDIN_PATH).canonicalFilePath());
  EXPECT_EQ(registry.read(kMailClientAddinsKey + kQuivetOLAddinProgID, "LoadBehavior"), "3");

  ASSERT_EQ(library.Unregister(), QV_S_OK);
  // Searching the text of the whole file finds a leftover under any key, not only under those read
  // above.
  const QString after = QString::fromUtf8(ReadAll(file));
  EXPECT_FALSE(after.contains("QuivetOLAddin", Qt::CaseInsensitive)) << qPrintable(after);
  EXPECT_FALSE(after.contains(CLSID_Connect.ToString())) << qPrintable(after);
  EXPECT_EQ(registry.read("Software\\Classes\\Other", "@"), "kept");
  EXPECT_EQ(registry.read(kMailClientAddinsKey + "Other", "LoadBehavior"), "3");
}

TEST_F(AddInTest, ConnectionPutsOneEnabledButtonAndDisconnectionStopsEvents) {
  FakeButton *button = host.ToolbarButton();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(host.Explorer.Standard.Buttons.size(), 1u);
  EXPECT_EQ(button->Properties.Caption, QStringLiteral("添加到沃叶"));
  EXPECT_EQ(button->Properties.TooltipText, QStringLiteral("将选中项目添加到沃叶"));
  EXPECT_FALSE(button->Properties.Face.isNull());
  EXPECT_TRUE(button->Enabled());
  // The sum over the application's events, the explorer's events and the toolbar button.
  EXPECT_EQ(host.SinkCount(), 3);
  host.Disconnect();
  EXPECT_EQ(host.SinkCount(), 0);
}

TEST_F(AddInTest, FolderSwitchFollowsTheFirstItem) {
  FakeMailItem *mail = host.NewItem("m");
  FakeMailItem *contact = host.NewItem("c", {}, false);
  // Only the first item decides: mail before contact enables the button, contact before mail
  // disables it, and so does an empty folder. The last row follows a disabled one, so it also
  // shows the button coming back.
  const struct {
    std::vector<FakeMailItem *> folder;
    bool enabled;
  } cases[] = {{{}, false}, {{mail, contact}, true}, {{contact, mail}, false}, {{mail}, true}};
  for (const auto &c : cases) {
    host.SwitchFolder(c.folder);
    EXPECT_EQ(host.ToolbarButton()->Enabled(), c.enabled) << c.folder.size();
  }
}

TEST_F(AddInTest, ContextMenuAndToolbarClipTheOneSelectedMail) {
  RecordingClient client;
  FakeMailItem *a = MailWithFiles("a & <b>", {});
  FakeMailItem *b = host.NewItem("b");
  FakeMailItem *contact = host.NewItem("c", {}, false);

  // Two selected mails get no menu button, and a toolbar click on them, or on a single contact,
  // hands nothing to the client.
  host.Select({a, b});
  EXPECT_TRUE(host.ShowContextMenu()->Buttons.empty());
  host.Click(host.ToolbarButton());
  host.Select({contact});
  host.Click(host.ToolbarButton());
  EXPECT_TRUE(client.Calls().empty());

  host.Select({a});
  FakeCommandBar *menu = host.ShowContextMenu();
  ASSERT_EQ(menu->Buttons.size(), 1u);
  EXPECT_TRUE(menu->Buttons.front()->Properties.BeginGroup);
  EXPECT_TRUE(menu->Buttons.front()->Enabled());
  host.Click(menu->Buttons.front().get());
  // The add-in waits for the client's answer, so the call is already recorded when Click returns
  // and no polling is needed.
  const auto calls = client.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Data.Title, "a & <b>");
  EXPECT_EQ(calls[0].Data.Content, "<p>a & <b></p>");
  EXPECT_TRUE(calls[0].Data.Attachments.isEmpty());
  EXPECT_EQ(calls[0].FolderFiles, QStringList{kMailExchangeFileName});
  EXPECT_TRUE(ExchangeFolders().isEmpty()) << "the client removes the folder after the import";
}

TEST_F(AddInTest, AttachmentNamesStayInsideAndNeverOverwrite) {
  RecordingClient client;
  // Repeated names get a number, compared without regard to case: after "a.txt" and "a (2).txt",
  // "A.TXT" becomes "A (3).TXT". A slash turns into "_", so "../x" ends as ".._x", and ".." alone
  // becomes "__". "quivet.xml" is numbered although no attachment before it has that name.
  FakeMailItem *mail =
      MailWithFiles("files", {"a.txt", "a.txt", "A.TXT", "../x", "/etc/passwd", "..", "quivet.xml",
                              "bad.bin", QString(300, QChar('n')) + ".pdf", "ok.doc"});
  // Index 7 is "bad.bin". It fails to save and drops out, so ten attachments give nine names.
  mail->Files[7]->FailSave = true;
  host.Select({mail});
  host.Click(host.ToolbarButton());
  const auto calls = client.Calls();
  ASSERT_EQ(calls.size(), 1u);
  const QStringList names = calls[0].Data.Attachments;
  ASSERT_EQ(names.size(), 9) << qPrintable(names.join('|'));
  EXPECT_EQ(names.mid(0, 7), QStringList({"a.txt", "a (2).txt", "A (3).TXT", ".._x", "_etc_passwd",
                                          "__", "quivet (2).xml"}));
  // 300 letters and ".pdf" make 304 bytes, over the 255 that common file systems allow for a name.
  // The stem is cut and the extension stays.
  EXPECT_TRUE(names[7].endsWith(".pdf") && names[7].toUtf8().size() <= 255) << qPrintable(names[7]);
  EXPECT_EQ(names[8], "ok.doc");
  QStringList expected = names;
  expected << kMailExchangeFileName;
  expected.sort();
  EXPECT_EQ(calls[0].FolderFiles, expected) << "each listed file saved, nothing else";
  EXPECT_TRUE(LogText().contains("attachment not saved: bad.bin"));
}

TEST_F(AddInTest, AttachmentNamesFitAndDifferAsTheFileSystemHoldsThem) {
  RecordingClient client;
  // It has only 94 characters, so a limit counted in characters instead of bytes would let it
  // through.
  const QString cjk = QString(90, QChar(0x4E2D)) + ".pdf"; // 274 bytes in UTF-8
  // A lone surrogate has no UTF-8 form and is replaced when encoded, so these two different
  // strings could end as one file name. The check below therefore compares the encoded names.
  const QString surrogateA = QStringLiteral("a") + QChar(0xD800) + ".txt";
  const QString surrogateB = QStringLiteral("a") + QChar(0xDC00) + ".txt";
  host.Select({MailWithFiles("names", {cjk, surrogateA, surrogateB})});
  host.Click(host.ToolbarButton());
  const auto calls = client.Calls();
  ASSERT_EQ(calls.size(), 1u);
  const QStringList names = calls[0].Data.Attachments;
  ASSERT_EQ(names.size(), 3) << qPrintable(names.join('|'));
  EXPECT_TRUE(names[0].endsWith(".pdf") && names[0].startsWith(QChar(0x4E2D)));
  EXPECT_LE(names[0].toUtf8().size(), 255);
  EXPECT_NE(QFile::encodeName(names[1]), QFile::encodeName(names[2]));
  QStringList expected = names;
  expected << kMailExchangeFileName;
  expected.sort();
  EXPECT_EQ(calls[0].FolderFiles, expected) << "each listed file saved under its listed name";
}

TEST_F(AddInTest, RibbonClipsTheMailOfItsOwnWindow) {
  RecordingClient client;
  FakeInspector *first = host.OpenInspector(host.NewItem("first"));
  FakeInspector *contact = host.OpenInspector(host.NewItem("contact", {}, false));
  // Opened last, so a button that took the newest window's mail instead of its own would clip
  // "second".
  host.OpenInspector(host.NewItem("second"));
  QString xml;
  ASSERT_EQ(host.AddIn()->GetCustomUI("Microsoft.Outlook.Mail.Read", &xml), QV_S_OK);
  EXPECT_TRUE(xml.contains("onAction=\"OnAddButton\"") && xml.contains("idMso=\"TabReadMessage\""));
  // xml still holds the ribbon text from the call above, so its being empty shows that the add-in
  // cleared it for a window it does not serve.
  ASSERT_EQ(host.AddIn()->GetCustomUI("Microsoft.Outlook.Contact", &xml), QV_S_OK);
  EXPECT_TRUE(xml.isEmpty());
  EXPECT_EQ(host.AddIn()->GetCustomUI("x", nullptr), QV_E_POINTER);
  QImage image;
  EXPECT_EQ(host.AddIn()->GetQuivetImage(first, &image), QV_S_OK);
  EXPECT_FALSE(image.isNull());

  EXPECT_EQ(host.PressRibbonButton(first), QV_S_OK);
  // The contact's window is refused before anything reaches the client, which is why one call is
  // recorded below.
  EXPECT_NE(host.PressRibbonButton(contact), QV_S_OK);
  const auto calls = client.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Data.Title, "first");
}

// Goes through three ways to fail: no client at all, a client that takes the mail but makes no
// note, and a client window that refuses the call. Each must give an error and leave no exchange
// folder.
TEST_F(AddInTest, NoSuccessWhenTheClientDidNotTakeTheMail) {
  FakeInspector *window = host.OpenInspector(host.NewItem("lost?"));
  EXPECT_EQ(host.PressRibbonButton(window), QV_REGDB_E_CLASSNOTREG);
  // Without the multiline option "^" matches only at the start of the text, so "\n" is the other
  // way for an entry to begin.
  EXPECT_TRUE(QRegularExpression(R"((^|\n)\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )"
                                 "com exception:Class not registered\n")
                  .match(LogText())
                  .hasMatch())
      << qPrintable(LogText());
  EXPECT_TRUE(ExchangeFolders().isEmpty()) << "nobody will read the folder";

  {
    // The block ends this client before the next one is made, so the last press meets only the
    // window that refuses the call.
    RecordingClient client;
    client.MakeNote = false;
    EXPECT_EQ(host.PressRibbonButton(window), QV_E_FAIL);
    // The call did arrive, so the failure comes from the client's answer and not from a missing
    // window.
    EXPECT_EQ(client.Calls().size(), 1u);
    EXPECT_TRUE(ExchangeFolders().isEmpty());
  }
  RecordingClient older(false);
  EXPECT_EQ(host.PressRibbonButton(window), QV_E_FAIL) << "a refused call is no success";
  EXPECT_TRUE(older.Calls().empty());
  EXPECT_TRUE(ExchangeFolders().isEmpty());
}

} // namespace
