// The note store base of one account.
//
// The store owns every note record of the account and the note bodies it has
// loaded; it also keeps the note templates, the map from local file
// addresses to notes and the note encryption.  The base answers nothing,
// nullptr, 0, empty or false, except the content and encryption writers,
// which answer true (a store without content storage has nothing to fail),
// and the content decoders, which leave ASuccess as it was.
//
// Release of the records: Finalize calls UnloadAll, which reaches the
// concrete store; the owner calls Finalize before it deletes the store.
#pragma once

#include "base/model/tqvbaselocalobjectstore.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TSQLite3Database;
class TBaseNoteTemplateLink;

class TQVBaseLocalNoteStore : public TQVBaseLocalObjectStore {
public:
  using TQVBaseLocalObjectStore::TQVBaseLocalObjectStore;

  // Releases the records through the concrete UnloadAll.
  void Finalize() { UnloadAll(); }

  virtual int32_t GetNoteCount() { return 0; }
  int32_t NoteCount() { return GetNoteCount(); }
  virtual PRT_Note GetNote(int32_t /*Index*/) { return nullptr; }
  virtual int32_t GetNoteTemplateCount() { return 0; }
  int32_t NoteTemplateCount() { return GetNoteTemplateCount(); }
  virtual TBaseNoteTemplateLink *GetNoteTemplate(int32_t /*Index*/) { return nullptr; }
  virtual PRT_Note NewNote(TDataChangeMode /*ADataMode*/, int32_t /*ALocalID*/) { return nullptr; }
  virtual PRT_Note NewNote(PRT_Category /*ACategory*/) { return nullptr; }
  virtual void AddNote(PRT_Note /*ANote*/) {}
  virtual void DeleteNote(PRT_Note /*ANote*/) {}
  virtual void SaveChanges(TSQLite3Database * /*ADB*/) {}
  virtual void SaveChanges(TSQLite3Database * /*ADB*/, PNoteNodeList /*ANoteNodeList*/) {}
  virtual void LoadAll(TSQLite3Database * /*ADB*/) {}
  virtual void UnloadAll() {}
  virtual bool LoadNoteContent(PRT_Note /*ANote*/) { return false; }
  virtual bool DeleteNoteTag(PRT_Note /*ANote*/, const QString & /*ATag*/) { return false; }
  virtual bool SaveNoteContent(PRT_Note /*ANote*/, bool /*AUnload*/, int32_t /*AContentSize*/) {
    return true;
  }
  virtual bool SaveNoteContentToFile(PRT_Note /*ANote*/, const QString & /*AFileName*/,
                                     int32_t /*AContentSize*/) {
    return true;
  }
  virtual bool SaveNoteUpdateContent(PRT_Note /*ANote*/, bool /*AUnload*/,
                                     int32_t /*AContentSize*/) {
    return true;
  }
  virtual void SplitNoteTags(const QString & /*ATags*/, QStringList & /*ATagList*/) {}
  virtual void UnLoadNoteContent(PRT_Note /*ANote*/) {}
  // A copy of the note's body: the loaded one, else the stored one, read
  // without leaving it loaded.  False, with an empty copy, when the body
  // cannot be read.  Safe beside another thread's load and unload.
  virtual bool CopyNoteContent(PRT_Note /*ANote*/, QString &AContent) {
    AContent.clear();
    return false;
  }
  // The note's body as stored (its newest file), read without loading it,
  // and whether that file's header records cipher text: the one test of a
  // locked note's body, which every write sets from the row.  False, with
  // an empty text, when the file cannot be read.
  virtual bool ReadStoredNoteBody(PRT_Note /*ANote*/, QString &AText, bool &AEncrypted) {
    AText.clear();
    AEncrypted = false;
    return false;
  }
  virtual void ImportFile(const QString & /*AFile*/, PRT_Category /*ACategory*/) {}
  virtual QString EncodePassword(const QString & /*APassword*/) { return {}; }
  virtual PRT_Note CopyNoteAsNew(PRT_Note /*AOldNote*/) { return nullptr; }
  virtual void DeleteNotes(PNoteNodeList /*ANoteNodeList*/) {}
  virtual TBaseNoteTemplateLink *GetNoteTemplateByGenerator(const QString & /*AGenerator*/) {
    return nullptr;
  }
  virtual void RestoreDeletedNotes(PNoteNodeList /*ANoteNodeList*/) {}
  virtual PRT_Note GetLocalUrlNote(TSQLite3Database * /*ADB*/, const QString & /*ALocalFileUrl*/) {
    return nullptr;
  }
  virtual void AddLocalUrlNote(TSQLite3Database * /*ADB*/, const QString & /*ALocalFileUrl*/,
                               PRT_Note /*ANote*/) {}
  virtual bool DecryptNote(PRT_Note /*ANote*/, const QString & /*AOriginPassword*/) { return true; }
  virtual QString DecryptNoteContent(PRT_Note /*ANote*/, const QString & /*AContent*/,
                                     const QString & /*AOriginPassword*/, bool & /*ASuccess*/) {
    return {};
  }
  virtual bool EncryptNote(PRT_Note /*ANote*/, const QString & /*AOriginPassword*/,
                           const QString & /*APasswordHint*/) {
    return true;
  }
  virtual QString EncryptNoteContent(PRT_Note /*ANote*/, const QString & /*AContent*/,
                                     const QString & /*AOriginPassword*/, bool & /*ASuccess*/) {
    return {};
  }
  virtual void SaveChange(TSQLite3Database * /*ADB*/, PRT_Note /*ANote*/, bool /*AUnLoadContent*/) {
  }
  // While a note is held no save writes its row: its files are not durable
  // yet, and the holder saves it once they will be.
  virtual void HoldRow(PRT_Note /*ANote*/) {}
  virtual void ReleaseRow(PRT_Note /*ANote*/) {}
  // While a body is held its file is being published by a writer on another
  // thread that takes no record lock: reads and writes of it wait until it
  // is released.
  virtual void HoldBodies(const std::vector<int32_t> & /*ALocalIDs*/) {}
  virtual void ReleaseBodies(const std::vector<int32_t> & /*ALocalIDs*/) {}
  virtual PRT_Note FindNoteByLocalID(int32_t /*ALocalID*/) { return nullptr; }
  virtual QString GetNoteLocalUrl(PRT_Note /*ANote*/) { return {}; }
  virtual QString GetNoteLocalUpdateUrl(PRT_Note /*ANote*/) { return {}; }
  virtual QString GetNotePublicUrl(PRT_Note /*ANote*/) { return {}; }
  virtual void SetNoteIsStared(PRT_Note /*ANote*/, bool /*AIsStared*/) {}
};
