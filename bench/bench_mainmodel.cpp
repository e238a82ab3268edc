// Cost of listing a large category in the main window's note list model.
//
// An account of 20,000 notes in one category (records only: the list never
// reads a body), listed by UpdateValidNoteList in the three kinds of order
// (update time, creation time, title).  First: the rebuild that makes every
// UI node; again: the rebuild that finds them all (mark and sweep).  Budget:
// a rebuild well under the 100 ms a click may take, on a release build.
#include "base/bases/tqvbaseapp.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalnotestore.h"
#include "benchmarkoptions.h"
#include "stubquivetuser.h"
#include "ui/mainmodel/qvui_main_notelist.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int NoteCount = 20000;

class BenchApp : public TQVBaseApp {
public:
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
};

class BenchUser : public StubQuivetUser {
public:
  BenchUser() : StubQuivetUser(nullptr) {}
  TQVBaseLocalObjectsStore *GetLocalStore() override { return Store.get(); }
  std::unique_ptr<TQVLocalObjectsStore> Store;
};

struct Account {
  QTemporaryDir Folder;
  BenchApp App;
  BenchUser User;
  PRT_Category Category = nullptr;

  Account() {
    User.SetQuivetUserID(1);
    User.SetQuivetUserIDStr(QStringLiteral("1"));
    User.Store = std::make_unique<TQVLocalObjectsStore>(&App, &User);
    User.Store->SetDataPath(Folder.path() + QLatin1Char('/'));
    User.Store->Initialize();
    Category = User.Store->Categories()->DefaultPrivate();
    for (int i = 0; i < NoteCount; ++i) {
      PRT_Note note = User.Store->Notes()->NewNote(Category);
      note->RemoteInfo.NoteTitle = QStringLiteral("笔记 %1").arg((i * 7919) % NoteCount);
      note->RemoteInfo.UpdatedTime = 45000 + (i * 104729 % NoteCount) / 100.0;
    }
  }
};

Account &Shared() {
  static Account account;
  return account;
}

void BM_ListCategory(benchmark::State &AState) {
  Account &account = Shared();
  const auto mode = static_cast<TUIMainNoteListSortMode>(AState.range(0));
  const bool fresh = AState.range(1) != 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    auto list = std::make_unique<TQVUIMain_NoteList>(&account.App, &account.User);
    list->SetSortMode(mode);
    if (!fresh)
      list->UpdateValidNoteList(account.Category, nullptr);
    AState.ResumeTiming();
    list->UpdateValidNoteList(account.Category, nullptr);
    benchmark::DoNotOptimize(list->OrderCount());
    AState.PauseTiming();
    list.reset();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * NoteCount);
}

BENCHMARK(BM_ListCategory)
    ->ArgNames({"sort", "first"})
    ->Args({noteSort_UpdateTimeDec, 1})
    ->Args({noteSort_UpdateTimeDec, 0})
    ->Args({noteSort_CreateTimeInc, 0})
    ->Args({noteSort_NameAZ, 1})
    ->Args({noteSort_NameAZ, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (!InitializeBenchmarks(&argc, argv))
    return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
