// An account on a real local store, for the targets that drive an importer
// as the client runs it: categories, notes and attachments in a folder of
// their own under the private folder.  Each input gets a fresh store, closed
// again at its end, so a run's disk use stays bounded and the leak check
// after each input sees only what the input itself left behind (the store
// keeps its records where the check does not look).
#pragma once

#include "base/model/qvbase_classtype.h"
#include "base/settings/tusersettings.h"
#include "base/store/quivet_notestore.h"

#include "fakes_user.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace qvfuzz {

class TFuzzUser : public FakeQuivetUser {
public:
  TFuzzUser() : FakeQuivetUser(nullptr) {}
  TQVBaseLocalObjectsStore *GetLocalStore() override { return Store.get(); }
  PUserSettings GetUserSetting() override { return &Settings; }
  // The import's log says why a note was refused; a run does not need it.
  void QVLog(const QString &, const QString &, bool, int32_t) override {}

  std::unique_ptr<TQVLocalObjectsStore> Store;
  TUserSettings Settings;
};

class TFuzzAccount {
public:
  TFuzzAccount();
  ~TFuzzAccount();
  TFuzzAccount(const TFuzzAccount &) = delete;
  TFuzzAccount &operator=(const TFuzzAccount &) = delete;

  TQVBaseApp *App() { return &fApp; }
  TFuzzUser *User() { return &fUser; }
  TQVLocalObjectsStore &Store() { return *fUser.Store; }
  TQVLocalNoteStore &Notes() { return *Store().NoteStore(); }
  PRT_Category Category();

  // Starts an input: opens a fresh store and writes the input as the file
  // AName; its path.
  QString Begin(const QString &AName, const QByteArray &AInput);
  // Ends it: the store is closed.
  void End() { Close(); }
  // The notes the store holds, deleted ones aside.
  int NoteCount();
  // Every note made since Begin: its body loads, or the note has none.
  bool NewBodiesLoad();

private:
  void Open();
  void Close();

  FakeApp fApp;
  TFuzzUser fUser;
  QString fFolder;
  int32_t fLastID = 0; // the largest note id before the input
};

} // namespace qvfuzz
