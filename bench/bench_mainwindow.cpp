// Cost of opening the main window on a large account, against the account
// load alone.
//
// An account of 20,000 notes in 20 categories on disk.  "Load" opens the
// account's local store (what a sign-in does before any window).  "Window"
// does the same and then makes the main window, lists every note (all
// notes), shows the window offscreen and draws it once.  Budget: the window
// road at most 1.5 times the load alone.
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/db/sqlite3wrap.h"
#include "base/settings/tusersettings.h"
#include "base/store/quivet_bookmark.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalnotestore.h"
#include "stubquivetuser.h"
#include "ui/mainwindow/mainform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

constexpr int NoteCount = 20000;
constexpr int CategoryCount = 20;

class BenchApp : public TQVBaseApp {
public:
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
};

class BenchUI : public TQVBaseAppUIMgr {
public:
  using TQVBaseAppUIMgr::TQVBaseAppUIMgr;
  QString DoCaptureScreenFile() override { return {}; }
  QString DoSaveTempGraphicFile(const QByteArray &) override { return {}; }
  bool TryAskUserConfirmDeleteNormalNote(bool &) override { return false; }
  bool TryAskUserConfirmDeleteTrashNote() override { return false; }
  bool TryAskUserConfirmEmptyTrash() override { return false; }
  bool TryAskUserConfirmDeleteCategory() override { return false; }
  bool TryAskUserConfirm(const QString &, bool &) override { return false; }
};

class BenchEditor : public TQVUIBaseEditor {
public:
  using TQVUIBaseEditor::TQVUIBaseEditor;
  void SetNote(PRT_Note AValue) override { fUIBaseEditorData.EditorSession.EditorNote = AValue; }
  bool InsertImage(PRT_Note, const QImage &, const QString &) override { return false; }
  bool InsertImageFile(PRT_Note, const QString &, const QString &) override { return false; }
  int32_t AddFilesAsNoteAttach(const QStringList &, bool) override { return 0; }
  void SaveCurrentNote(bool) override {}
};

class BenchUser : public StubQuivetUser {
public:
  BenchUser() : StubQuivetUser(nullptr) {}
  ~BenchUser() override {
    SetUIMain(nullptr);
    Marks.reset();
    Store.reset();
  }
  TQVBaseLocalObjectsStore *GetLocalStore() override { return Store.get(); }
  PUserSettings GetUserSetting() override { return &Settings; }
  TQVBaseBookMarks *GetBookmarks() override { return Marks.get(); }
  std::unique_ptr<TQVLocalObjectsStore> Store;
  std::unique_ptr<TQVBookMarks> Marks;
  TUserSettings Settings;
};

void Exec(TSQLite3Database &ADB, const QString &ASQL) {
  if (!ADB.Execute(ASQL))
    std::abort();
}

// The account folder, made on first use.
const QString &Folder() {
  static QTemporaryDir root;
  static const QString folder = [] {
    const QString path = root.path() + QStringLiteral("/acct/");
    {
      TQVLocalObjectsStore store(nullptr, nullptr);
      store.SetDataPath(path);
      store.Initialize();
      store.SaveChanges();
    }
    TSQLite3Database db;
    if (!db.Open(path + QStringLiteral("Data/Quivet.db"), SQLITE_OPEN_READWRITE))
      std::abort();
    Exec(db, QStringLiteral("BEGIN;"));
    auto category = db.Prepare(QStringLiteral(
        "insert into Categories(id,SyncOperation,RemoteID,RemoteVersion,ParentID,Name,AccessLevel,"
        "Type,IsDeleted,gi) values (?,0,?,'1',-1,?,1,1,0,'')"));
    for (int i = 0; i < CategoryCount; ++i) {
      category->Reset();
      category->BindInt(1, 100 + i);
      category->BindText(2, QStringLiteral("rc%1").arg(i));
      category->BindText(3, QStringLiteral("分类 %1").arg(i));
      category->Step();
    }
    auto note = db.Prepare(QStringLiteral(
        "insert into Notes(id,SyncOperation,RemoteID,RemoteVersion,CategoryID,Name,CreatedTime,"
        "UpdatedTime,Tags,SourceUrl,Password,PasswordHint,IsStarred,IsEncrypted,IsDeleted,"
        "IsContentChanged,ContentSize,ContentTypes,ContentChecksum,LastRemoteContentChecksum,"
        "HasLocalUrl,gi,IsTemplate,generator) values (?,0,?,'3',?,?,1700000000000,?,'',"
        "'',NULL,NULL,0,0,0,0,1234,0,'0123456789abcdef0123456789abcdef',"
        "'0123456789abcdef0123456789abcdef',0,'',0,'')"));
    for (int i = 0; i < NoteCount; ++i) {
      note->Reset();
      note->BindInt(1, 1000 + i);
      note->BindText(2, QStringLiteral("rn%1").arg(i));
      note->BindInt(3, 100 + i % CategoryCount);
      note->BindText(4, QStringLiteral("笔记 %1").arg(i));
      note->BindInt64(5, 1700000000000LL + qint64(i) * 60000);
      note->Step();
    }
    Exec(db, QStringLiteral("COMMIT;"));
    return path;
  }();
  return folder;
}

std::unique_ptr<BenchUser> LoadAccount(BenchApp &AApp) {
  auto user = std::make_unique<BenchUser>();
  user->SetQuivetUserID(1);
  user->SetQuivetUserIDStr(QStringLiteral("1"));
  user->Store = std::make_unique<TQVLocalObjectsStore>(&AApp, user.get());
  user->Store->SetDataPath(Folder());
  user->Store->Initialize();
  user->Marks = std::make_unique<TQVBookMarks>(user.get());
  if (user->Store->NoteStore()->NoteCount() < NoteCount)
    std::abort();
  return user;
}

void BM_AccountLoad(benchmark::State &state) {
  Folder();
  BenchApp app;
  for (auto _ : state) {
    std::unique_ptr<BenchUser> user = LoadAccount(app);
    state.PauseTiming();
    user.reset();
    state.ResumeTiming();
  }
}

void BM_AccountLoadAndMainWindow(benchmark::State &state) {
  Folder();
  BenchApp app;
  BenchUI ui(&app);
  app.BaseAppData().UIMgr = &ui;
  for (auto _ : state) {
    std::unique_ptr<BenchUser> user = LoadAccount(app);
    auto *window = new TfrmMain(nullptr, &app, user.get(), [](TQVBaseApp *A, TQVBaseQuivetUser *U) {
      return std::make_unique<BenchEditor>(A, U, nullptr);
    });
    window->resize(1100, 720);
    TQVUIMain *model = window->UIMain();
    model->Category()->SetFocusUICategory(model->Category()->GetUIAllNotesRoot());
    model->NoteList()->UpdateUINoteList();
    window->ShowForm(nullptr);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(window->grab());
    if (model->NoteList()->GetNoteUIVirtualNodeCount() < NoteCount)
      std::abort();
    state.PauseTiming();
    delete window;
    QCoreApplication::processEvents();
    user.reset();
    state.ResumeTiming();
  }
}

} // namespace

BENCHMARK(BM_AccountLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AccountLoadAndMainWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
