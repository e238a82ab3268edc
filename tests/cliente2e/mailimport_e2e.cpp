// A mail clipped with the mail client's add-in into the running client, on
// a virtual X server with no tray host: the add-in is loaded through its
// registration by the test's mail client, its ribbon button is pressed in
// the mail's window, and the call reaches the assembled client over its
// command window.  What the person meets is read where they meet it: the
// note in the account, and a notice on the display's pixels.
#include "mainwindowfixture.h"

#include "fakemailhost.h"

#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"

#include <dlfcn.h>

#include <atomic>
#include <thread>

namespace {

// Over the account's attachment limit when the service names none (25 MB).
constexpr qsizetype kOverDefaultLimit = 25 * 1024 * 1024 + 1;

class MailImportEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_NE(fLibrary, nullptr) << dlerror();
    ASSERT_EQ(reinterpret_cast<QVHRESULT (*)()>(dlsym(fLibrary, "DllRegisterServer"))(), QV_S_OK);
  }
  void TearDown() override {
    fHost.Disconnect();
    if (fLibrary) {
      reinterpret_cast<QVHRESULT (*)()>(dlsym(fLibrary, "DllUnregisterServer"))();
      dlclose(fLibrary);
    }
    MainWindowEndToEnd::TearDown();
  }

  static void Attach(FakeMailItem *AMail, const QString &AName, const QByteArray &ABytes) {
    auto file = std::make_unique<FakeAttachment>();
    file->Name = AName;
    file->Bytes = ABytes;
    AMail->Files.push_back(std::move(file));
  }

  // The ribbon button of the mail's window; the add-in waits for the
  // client's answer, which the client gives on this (its own) thread.
  QVHRESULT PressRibbonButton(FakeInspector *AWindow) {
    std::atomic<bool> done{false};
    QVHRESULT result = QV_E_FAIL;
    std::thread press([&] {
      result = fHost.PressRibbonButton(AWindow);
      done = true;
    });
    const bool answered = qvtest::waitUntil([&] { return done.load(); }, kWait);
    press.join();
    EXPECT_TRUE(answered) << "the add-in's call was not answered";
    return result;
  }

  QStringList AttachmentNames(const QString &ATitle) {
    TQVBaseLocalObjectsStore *store = User()->LocalStore();
    QStringList names;
    for (int32_t i = 0; i < store->Notes()->GetNoteCount(); ++i) {
      PRT_Note note = store->Notes()->GetNote(i);
      if (note->RemoteInfo.NoteTitle != ATitle)
        continue;
      TAttachNodeList list;
      store->Attachs()->LoadNoteValidAttachs(note, &list);
      for (PRT_AttachNode node = list.FirstAttach; node; node = node->NextSibling)
        names << node->Attach->RemoteInfo.AttachName;
      ClearAttachNodeList(list, true);
    }
    return names;
  }

  // The titles of the notes the account's database file holds, as the
  // client finds them when it starts again.
  QStringList StoredTitles() const {
    TSQLite3Database db;
    if (!db.Open(User()->AppV5LocalDataPath() + QStringLiteral("/Data/Quivet.db"),
                 SQLITE_OPEN_READONLY))
      return {QStringLiteral("<cannot open>")};
    auto row = db.Prepare(QStringLiteral("SELECT Name FROM Notes"));
    QStringList titles;
    while (row->Step() == SQLITE_ROW)
      titles << row->ColumnText(0);
    return titles;
  }

  void *fLibrary = dlopen(QUIVETOLADDIN_PATH, RTLD_NOW | RTLD_LOCAL);
  FakeMailHost fHost;
};

TEST_F(MailImportEndToEnd, AnAttachmentLeftOutOfTheNoteIsToldOverTheMainWindow) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_TRUE(fHost.LoadAndConnect()) << qPrintable(fHost.Error());
  const QString title = QStringLiteral("季度报告 & 附件");
  FakeMailItem *mail = fHost.NewItem(title, QStringLiteral("<p>两个附件</p>"));
  Attach(mail, QStringLiteral("说明.txt"), "kept");
  Attach(mail, QStringLiteral("录像.bin"), QByteArray(kOverDefaultLimit, 'v'));

  // The sign-in's sync, which writes every changed record at its end, is
  // over before the mail comes.
  ASSERT_TRUE(qvtest::waitUntil([&] { return RunsStarted() > 0 && !User()->IsSyncing(); }, kWait));
  EXPECT_EQ(PressRibbonButton(fHost.OpenInspector(mail)), QV_S_OK);
  ASSERT_TRUE(qvtest::waitUntil([&] { return HasNoteTitled(title); }, kWait))
      << Titles().join(u',').toStdString();
  EXPECT_EQ(AttachmentNames(title), QStringList{QStringLiteral("说明.txt")});
  // The exchange folder is gone once the add-in hears success: the note is
  // on disk by then, not only in memory until a later save.
  EXPECT_TRUE(StoredTitles().contains(title)) << StoredTitles().join(u',').toStdString();

  ASSERT_NO_FATAL_FAILURE(
      ExpectFirstNoticeTelling(QStringLiteral("25 MB"), QStringLiteral("mailimport-notice"),
                               "nothing tells that the large attachment was left out"));
}

} // namespace
