// The application, account and UI manager of the editor suites: an
// account on a real local store (TQVLocalObjectsStore, set by the suite),
// service addresses on example hosts, and a UI manager and sync agent that
// record what they were asked.
#pragma once

#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/settings/tqvbasenet.h"
#include "base/settings/tusersettings.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalattachstore.h"

#include "fakes_sync.h"
#include "fakes_ui.h"
#include "fakes_user.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

// GoogleTest finds this overload through QString's own namespace, the global one, so it must stay
// outside any other. Failed expectations then print readable text.
inline void PrintTo(const QString &AText, std::ostream *AOut) {
  *AOut << AText.toStdString();
}

class EditorTestApp : public FakeApp {
public:
  // The base is built before fNet, so fNet can take this. Network is a raw pointer to that member
  // and is valid only while this object lives.
  EditorTestApp() : fNet(this) {
    // Starting from the defaults keeps a value in the endpoint fields not replaced below.
    TServiceEndpoints e = TServiceEndpoints::Defaults();
    e.ApiProto = QStringLiteral("https://");
    e.FilesSite = QStringLiteral("files.example.test");
    e.MainSite = QStringLiteral("main.example.test");
    e.HomeSite = QStringLiteral("home.example.test");
    fNet.SetEndpoints(e);
    BaseAppData().Network = &fNet;
  }
  // Posted as ever (from any thread), and kept for the suite to read.
  void PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam) override {
    {
      const std::lock_guard lock(fPostedLock);
      fPosted.push_back({Msg, wParam});
    }
    // Forwarded after the inner scope has released fPostedLock: the mutex is not recursive, so a
    // post or count made from within this call would otherwise deadlock.
    FakeApp::PostMessage(Msg, wParam, lParam);
  }
  // How often the message AMsg with wParam AWParam was posted since the last
  // ForgetPosted.
  int64_t PostedCount(uint32_t AMsg, int32_t AWParam) {
    const std::lock_guard lock(fPostedLock);
    // Both values must match. lParam is not recorded, so posts that differ only in it count
    // together.
    return std::count(fPosted.begin(), fPosted.end(), std::pair(AMsg, AWParam));
  }
  void ForgetPosted() {
    const std::lock_guard lock(fPostedLock);
    fPosted.clear();
  }

private:
  TQVBaseNet fNet;
  std::mutex fPostedLock;
  std::vector<std::pair<uint32_t, int32_t>> fPosted; // message, wParam
};

class EditorUIMgr : public FakeUIMgr {
public:
  using FakeUIMgr::FakeUIMgr;
  void ShowAppMsgHint(const QString &AHint, int32_t AShowTick, TfrmAppBaseForm *) override {
    // Text and display time share one entry, so a hint "Saved" shown for 2000 is recorded as
    // "Saved/2000".
    Hints << QStringLiteral("%1/%2").arg(AHint).arg(AShowTick);
  }
  void ShowTrayBalloonHint(const QString &title, const QString &msg, TNotifyEvent) override {
    Hints << title + QLatin1Char(':') + msg;
  }
  void ShowSendMailForm(const QString &AId) override { Hints << QStringLiteral("mail:") + AId; }
  QString DoCaptureScreenFile() override { return CaptureFile; }
  // The answer comes from Confirm; the bool reference is left as the caller set it.
  bool TryAskUserConfirm(const QString &AJui, bool &) override {
    Hints << QStringLiteral("ask:") + AJui;
    return Confirm;
  }
  void ShowEncryptNoteForm(PRT_Note ANote) override {
    if (OnEncrypt)
      OnEncrypt(ANote);
  }

  // One flag answers for every editor and note, so a test must switch it before the step that
  // asks.
  bool IsNoteShownElsewhere(const TQVUIBaseEditor *, PRT_Note) override { return ShownElsewhere; }

  QStringList Hints;
  QString CaptureFile;
  bool ShownElsewhere = false;
  bool Confirm = true;
  std::function<void(PRT_Note)> OnEncrypt;
};

class CountingAgent : public FakeSyncAgent {
public:
  using FakeSyncAgent::FakeSyncAgent;
  // Records the id and uploads nothing. Submits made through the user land in
  // EditorUser::AutoSubmitted instead, which lets a test tell the two routes apart.
  void SyncSubmitNote(int32_t ANoteLocalID, PRT_Note, PAttachNodeList) override {
    Submitted << ANoteLocalID;
  }
  QList<int32_t> Submitted;
};

class EditorUser : public FakeQuivetUser {
public:
  EditorUser() : FakeQuivetUser(nullptr) {}
  // Null before OpenStore and after CloseStore.
  TQVBaseLocalObjectsStore *GetLocalStore() override { return Store.get(); }
  PUserSettings GetUserSetting() override { return &Settings; }
  QString AuthHeader() override { return QStringLiteral("auth: token-1"); }
  void SyncQuivetSubmitNote(int32_t ANoteLocalID, PRT_Note, PAttachNodeList AList) override {
    // -1 marks a null list, so "7/0" means an empty attachment list and "7/-1" none at all.
    AutoSubmitted << QStringLiteral("%1/%2").arg(ANoteLocalID).arg(AList ? AList->NodeCount : -1);
  }
  QStringList AutoSubmitted;

  // Opens the account's store in AFolder (ending in "/").
  void OpenStore(TQVBaseApp *AApp, const QString &AFolder) {
    auto store = std::make_unique<TQVLocalObjectsStore>(AApp, this);
    store->SetDataPath(AFolder);
    store->SetAttachStoreFactory([](TQVBaseApp *App, TQVBaseLocalObjectsStore *AStore) {
      return std::make_unique<TQVLocalAttachStore>(App, AStore);
    });
    store->Initialize();
    // Until this move GetLocalStore still returns the previous store or null, even during
    // Initialize.
    Store = std::move(store);
  }
  void CloseStore() {
    if (Store)
      static_cast<TQVLocalAttachStore *>(Store->Attachs())->Finalize();
    Store.reset();
  }

  std::unique_ptr<TQVLocalObjectsStore> Store;
  TUserSettings Settings;
};
