// Shared fixture of the editor suites: an account on a real local store
// (notes, bodies, attachments and note encryption on files in a fresh
// folder), the in-process fake browser engine, a UI manager that records
// what it was asked to show, and a note editor controller whose editor page
// is played by the test.
//
// The played page: every script the host runs is kept; "setNoteContent"
// takes a body (read back unescaped in PageBody) and reports it shown;
// "saveNote();" is answered with PageHtml unless AnswerSave is false.
#pragma once

#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/settings/tqvbasenet.h"
#include "base/settings/tusersettings.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalnotestore.h"
#include "platform/uidispatcher.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/fake/tfakebackend.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/editor/qvui_editor.h"

#include "fakes_sync.h"
#include "fakes_ui.h"
#include "fakes_user.h"
#include "testenv.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString &AText, std::ostream *AOut) {
  *AOut << AText.toStdString();
}

class EditorTestApp : public FakeApp {
public:
  EditorTestApp() : fNet(this) {
    TServiceEndpoints e = TServiceEndpoints::Defaults();
    e.ApiProto = QStringLiteral("https://");
    e.FilesSite = QStringLiteral("files.example.test");
    e.MainSite = QStringLiteral("main.example.test");
    e.HomeSite = QStringLiteral("home.example.test");
    fNet.SetEndpoints(e);
    BaseAppData().Network = &fNet;
  }

private:
  TQVBaseNet fNet;
};

class EditorUIMgr : public FakeUIMgr {
public:
  using FakeUIMgr::FakeUIMgr;
  void ShowAppMsgHint(const QString &AHint, int32_t AShowTick, TfrmAppBaseForm *) override {
    Hints << QStringLiteral("%1/%2").arg(AHint).arg(AShowTick);
  }
  void ShowTrayBalloonHint(const QString &title, const QString &msg, TNotifyEvent) override {
    Hints << title + QLatin1Char(':') + msg;
  }
  void ShowSendMailForm(const QString &AId) override { Hints << QStringLiteral("mail:") + AId; }
  QString DoCaptureScreenFile() override { return CaptureFile; }
  bool TryAskUserConfirm(const QString &AJui, bool &) override {
    Hints << QStringLiteral("ask:") + AJui;
    return Confirm;
  }
  void ShowEncryptNoteForm(PRT_Note ANote) override {
    if (OnEncrypt)
      OnEncrypt(ANote);
  }

  QStringList Hints;
  QString CaptureFile;
  bool Confirm = true;
  std::function<void(PRT_Note)> OnEncrypt;
};

class CountingAgent : public FakeSyncAgent {
public:
  using FakeSyncAgent::FakeSyncAgent;
  void SyncSubmitNote(int32_t ANoteLocalID, PRT_Note, PAttachNodeList) override {
    Submitted << ANoteLocalID;
  }
  QList<int32_t> Submitted;
};

class EditorUser : public FakeQuivetUser {
public:
  EditorUser() : FakeQuivetUser(nullptr) {}
  TQVBaseLocalObjectsStore *GetLocalStore() override { return Store.get(); }
  PUserSettings GetUserSetting() override { return &Settings; }
  QString AuthHeader() override { return QStringLiteral("auth: token-1"); }
  void SyncQuivetSubmitNote(int32_t ANoteLocalID, PRT_Note, PAttachNodeList AList) override {
    AutoSubmitted << QStringLiteral("%1/%2").arg(ANoteLocalID).arg(AList ? AList->NodeCount : -1);
  }
  QStringList AutoSubmitted;

  std::unique_ptr<TQVLocalObjectsStore> Store;
  TUserSettings Settings;
};

class EditorTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  TQVLocalObjectsStore &Store() { return *fUser.Store; }
  TQVLocalNoteStore &Notes() { return *Store().NoteStore(); }
  TQVLocalAttachStore &Attachs() { return *static_cast<TQVLocalAttachStore *>(Store().Attachs()); }
  PRT_Category DefaultCategory() { return Store().Categories()->DefaultPrivate(); }
  TFakeBrowser *Page() { return static_cast<TFakeBrowser *>(fEditor->View()->Browser().get()); }

  // A stored note with ABody.
  PRT_Note MakeNote(const QString &ATitle, const QString &ABody);
  // The note's stored body, read anew from its files.
  QString StoredBody(PRT_Note ANote);
  // The page reports an edit: the page now holds AHtml.
  void Edit(const QString &AHtml);
  // The scripts run on the page since the last call.
  QStringList TakeScripts();
  QString WriteFile(const QString &AName, const QByteArray &AData);
  // What a sync run that downloaded ANote leaves: the service's body and
  // version, the note finished as synced.
  void DownloadFromService(PRT_Note ANote, const QString &ABody, const QString &AVersion);
  // The notes of the default category whose title is ATitle.
  QList<PRT_Note> NotesTitled(const QString &ATitle);

  qvplatform::UiDispatcher fDispatcher;
  EditorTestApp fApp;
  EditorUIMgr fUI{&fApp};
  EditorUser fUser;
  CountingAgent fAgent{&fUser};
  TFakeBackend fBackend;
  std::unique_ptr<TChromeApp> fHost;
  std::unique_ptr<TQVUIEditor> fEditor;
  QString fFolder;

  // The played page.
  QString PageHtml;
  QString PageBody;
  bool AnswerSave = true;
  int SaveAsks = 0;
  QStringList Scripts;
  QStringList LoadedNotes; // titles given to UIDoLoadNote ("-" for none)
};
