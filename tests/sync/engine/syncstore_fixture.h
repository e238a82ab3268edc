// A real local store of one account on a temporary folder, a sync agent
// whose remote operations are scripted by the test, and a fixed "now", for
// the planning suites of the sync engine.
#pragma once

#include "base/model/qvbase_nodelist.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"
#include "platform/tickclock.h"
#include "sync/quivet_noteplanning.h"
#include "sync/quivet_syncrundata.h"

#include "fakes_sync.h"
#include "fakes_user.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Records the remote calls the planning makes directly and answers them as
// the test says.
class ScriptedSyncAgent : public FakeSyncAgent {
public:
  using FakeSyncAgent::FakeSyncAgent;

  bool DeleteRemoteNote(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse AResponse,
                        PRT_Note ANote) override {
    DeletedNotes.push_back(ANote->RemoteInfo.QuivetRemoteID);
    AResponse->ResponseCode = DeleteNoteStatus;
    return DeleteNoteStatus >= 200 && DeleteNoteStatus < 300;
  }

  // A create succeeds and gives the category its global id as service id,
  // as the service does.
  bool CreateRemoteCategory(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                            PRT_Category ACategory) override {
    CreatedCategories.push_back(ACategory->RemoteInfo.CategoryName);
    ACategory->RemoteInfo.QuivetRemoteID = ACategory->Global_ID;
    ACategory->RemoteInfo.QuivetRemoteVersion = QStringLiteral("c1");
    SetCategorySyncOp(ACategory->LocalInfo, soLocalNone);
    return true;
  }
  bool UpdateRemoteCategory(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                            PRT_Category ACategory) override {
    UpdatedCategories.push_back(ACategory->RemoteInfo.QuivetRemoteID);
    UpdatedCategoryVersions.push_back(ACategory->RemoteInfo.QuivetRemoteVersion);
    return true;
  }
  bool DeleteRemoteCategory(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse AResponse,
                            PRT_Category ACategory) override {
    DeletedCategories.push_back(ACategory->RemoteInfo.QuivetRemoteID);
    AResponse->ResponseCode = DeleteCategoryStatus;
    return DeleteCategoryStatus >= 200 && DeleteCategoryStatus < 300;
  }

  int32_t DeleteNoteStatus = 200;
  std::vector<QString> DeletedNotes;
  int32_t DeleteCategoryStatus = 200;
  std::vector<QString> CreatedCategories;
  std::vector<QString> UpdatedCategories;
  std::vector<QString> UpdatedCategoryVersions;
  std::vector<QString> DeletedCategories;
};

class SyncStoreTest : public ::testing::Test {
protected:
  static constexpr TDateTime kNow = 46000.5;
  static constexpr TDateTime kMinute = 1.0 / (24.0 * 60.0);

  void SetUp() override {
    fUser.SetQuivetUserID(4242);
    fUser.SetQuivetUserIDStr(QStringLiteral("4242"));
    fStore = std::make_unique<TQVLocalObjectsStore>(&fApp, &fUser);
    fDataPath = qvtest::makeTempDir(QStringLiteral("acct")) + QLatin1Char('/');
    fStore->SetDataPath(fDataPath);
    fStore->Initialize();
  }

  TQVLocalCategoryStore &Cats() { return *fStore->CategoryStore(); }
  TQVLocalNoteStore &Notes() { return *fStore->NoteStore(); }

  TSyncPlanContext Context() {
    TSyncPlanContext context;
    context.Notes = &Notes();
    context.Categories = &Cats();
    context.Agent = &fAgent;
    context.Now = [] { return kNow; };
    return context;
  }

  // A note that the service knows (id = its global id) and that was created
  // AAgeMinutes ago, with the given local operation.
  PRT_Note SyncedNote(const QString &AId, const QString &AVersion, TLocalSyncOperation AOp,
                      double AAgeMinutes = 60) {
    PRT_Note note = Notes().NewNote(Cats().DefaultPrivate());
    note->Global_ID = AId;
    note->RemoteInfo.QuivetRemoteID = AId;
    note->RemoteInfo.QuivetRemoteVersion = AVersion;
    note->RemoteInfo.CreatedTime = kNow - AAgeMinutes * kMinute;
    note->BaseObj.DataChangeMode = chgNone;
    SetNoteSyncOp(note->LocalInfo, AOp);
    return note;
  }

  FakeApp fApp;
  FakeQuivetUser fUser{nullptr};
  ScriptedSyncAgent fAgent{&fUser};
  qvplatform::TickClock fClock;
  QString fDataPath;
  std::unique_ptr<TQVLocalObjectsStore> fStore;
};
