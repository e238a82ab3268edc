// An account on a real local store, for the import and export suites.
//
// ExchangeUser is a fake account whose local store is the real one
// (categories, notes, attachments on files in a fresh folder) and whose log
// lines are kept for the tests to read.  ExchangeTest opens it, makes notes
// with bodies and attachments, and reads back what the store holds.
#pragma once

#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/settings/tusersettings.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalnotestore.h"

#include "fakes_user.h"
#include "testenv.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

inline void PrintTo(const QString &AText, std::ostream *AOut) {
  *AOut << AText.toStdString();
}

class ExchangeUser : public FakeQuivetUser {
public:
  ExchangeUser() : FakeQuivetUser(nullptr) {}
  TQVBaseLocalObjectsStore *GetLocalStore() override { return Store.get(); }
  PUserSettings GetUserSetting() override { return &Settings; }
  TQVBaseImportMgr *GetImporter() override { return ImportMgr; }
  void QVLog(const QString &ASource, const QString &AMsg, bool, int32_t) override {
    {
      std::lock_guard<std::mutex> lock(fLogLock);
      fLog << QStringLiteral("[%1]%2").arg(ASource, AMsg);
    }
    if (OnLog)
      OnLog(AMsg);
  }
  QStringList Log() {
    std::lock_guard<std::mutex> lock(fLogLock);
    return fLog;
  }

  std::unique_ptr<TQVLocalObjectsStore> Store;
  TUserSettings Settings;
  TQVBaseImportMgr *ImportMgr = nullptr;
  // Runs on the logging thread after each line is kept.
  std::function<void(const QString &AMsg)> OnLog;

private:
  std::mutex fLogLock;
  QStringList fLog;
};

class ExchangeTest : public ::testing::Test {
protected:
  void SetUp() override {
    fUser.SetQuivetUserID(4242);
    fUser.SetQuivetUserIDStr(QStringLiteral("4242"));
    fFolder = qvtest::makeTempDir(QStringLiteral("acct")) + QLatin1Char('/');
    OpenStore();
  }
  void TearDown() override { CloseStore(); }

  void OpenStore() {
    auto store = std::make_unique<TQVLocalObjectsStore>(&fApp, &fUser);
    store->SetDataPath(fFolder);
    store->SetAttachStoreFactory([](TQVBaseApp *AApp, TQVBaseLocalObjectsStore *AStore) {
      return std::make_unique<TQVLocalAttachStore>(AApp, AStore);
    });
    store->Initialize();
    fUser.Store = std::move(store);
  }
  void CloseStore() {
    if (Attachs())
      Attachs()->Finalize();
    fUser.Store.reset();
  }
  // What the account holds on disk, without what only memory knew.
  void ReopenStore() {
    CloseStore();
    OpenStore();
  }

  TQVLocalObjectsStore &Store() { return *fUser.Store; }
  TQVLocalNoteStore &Notes() { return *Store().NoteStore(); }
  TQVLocalAttachStore *Attachs() {
    return fUser.Store ? static_cast<TQVLocalAttachStore *>(Store().Attachs()) : nullptr;
  }
  PRT_Category DefaultCategory() { return Store().Categories()->DefaultPrivate(); }

  PRT_Note MakeNote(const QString &ATitle, const QString &ABody) {
    PRT_Note note = Notes().NewNote(DefaultCategory());
    note->RemoteInfo.NoteTitle = ATitle;
    EnsureNoteContentAccess(note->RemoteInfo, note);
    note->RemoteInfo.ContentAccess->NoteContent = ABody;
    MarkNoteContentChanged(note);
    Notes().SaveNoteContent(note, true, int32_t(ABody.size()));
    Notes().SaveChange(nullptr, note, true);
    return note;
  }

  // A stored attachment of ANote holding AData; its local id.
  int32_t AddAttach(PRT_Note ANote, const QString &AName, const QByteArray &AData,
                    TAttachmentType AType = attAttachment) {
    PRT_Attach attach = Attachs()->NewAttach(ANote, chgNew, 0);
    attach->RemoteInfo.AttachName = AName;
    attach->RemoteInfo.AttachType = AType;
    attach->RemoteInfo.RemoteSize = int32_t(AData.size());
    Attachs()->SaveChange(nullptr, attach);
    EXPECT_TRUE(Attachs()->WriteAttachData(attach->BaseObj.ObjMemID, AData));
    const int32_t id = attach->BaseObj.ObjMemID;
    delete attach;
    return id;
  }

  QString Body(PRT_Note ANote) {
    Notes().UnLoadNoteContent(ANote);
    if (!Notes().LoadNoteContent(ANote) || !ANote->RemoteInfo.ContentAccess)
      return QStringLiteral("<none>");
    const QString body = ANote->RemoteInfo.ContentAccess->NoteContent;
    Notes().UnLoadNoteContent(ANote);
    return body;
  }

  // The note's attachments as name -> content.
  QMap<QString, QByteArray> AttachData(PRT_Note ANote) {
    QMap<QString, QByteArray> out;
    TAttachNodeList list;
    list.Note = ANote;
    Attachs()->LoadNoteValidAttachs(ANote, &list);
    for (PRT_AttachNode node = list.FirstAttach; node; node = node->NextSibling) {
      QByteArray data;
      Attachs()->ReadAttachData(node->Attach->BaseObj.ObjMemID, data);
      out[node->Attach->RemoteInfo.AttachName] = data;
    }
    ClearAttachNodeList(list, true);
    return out;
  }

  static QByteArray ReadFile(const QString &AFile) {
    QFile f(AFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void WriteFile(const QString &AFile, const QByteArray &AData) {
    QFile f(AFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(AData), AData.size());
  }

  FakeApp fApp;
  ExchangeUser fUser;
  QString fFolder;
};
