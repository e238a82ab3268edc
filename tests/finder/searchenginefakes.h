// Fakes for the search client's tests and benchmark: an account whose data
// folder is a test account folder and whose local store holds a plain list
// of notes, found by id as the real store finds them (a hash: a search looks
// up every note it reports).
#pragma once

#include "base/bases/tqvbaseuser.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "stubquivetuser.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class FakeNoteList : public TQVBaseLocalNoteStore {
public:
  explicit FakeNoteList(TQVBaseLocalObjectsStore *AStore)
      : TQVBaseLocalNoteStore(nullptr, AStore) {}

  PRT_Note Add(int32_t ALocalID, const QString &ATitle) {
    auto note = std::make_unique<TRT_Note>();
    note->BaseObj.ObjType = objNote;
    note->BaseObj.ObjMemID = ALocalID;
    note->RemoteInfo.NoteTitle = ATitle;
    fByID.insert(ALocalID, note.get());
    fNotes.push_back(std::move(note));
    return fNotes.back().get();
  }

  int32_t GetNoteCount() override { return int32_t(fNotes.size()); }
  PRT_Note GetNote(int32_t Index) override { return fNotes.at(size_t(Index)).get(); }
  PRT_Note FindNoteByLocalID(int32_t ALocalID) override { return fByID.value(ALocalID); }

private:
  std::vector<std::unique_ptr<TRT_Note>> fNotes;
  QHash<int32_t, PRT_Note> fByID;
};

class FakeObjectsStore : public TQVBaseLocalObjectsStore {
public:
  FakeObjectsStore() : TQVBaseLocalObjectsStore(nullptr, nullptr) {}
  TQVBaseLocalNoteStore *GetNotes() override { return &Notes; }
  FakeNoteList Notes{this};
};

class FakeSearchUser : public StubQuivetUser {
public:
  explicit FakeSearchUser(const QString &AAccountFolder) : StubQuivetUser(nullptr) {
    SetAppV5LocalDataPath(AAccountFolder);
  }

  FakeObjectsStore Store;

  TQVBaseLocalObjectsStore *GetLocalStore() override { return &Store; }
};
