// The account of the importer targets (fuzzaccount.h).
#include "fuzzaccount.h"

#include "fuzzenv.h"

#include "base/model/tqvbaselocalcategorystore.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalnotestore.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace qvfuzz {

// Gives each input its own store on disk. Begin rebuilds the folder, records the highest note id
// and writes the input file; NewBodiesLoad later uses that id to tell new notes from old. Store,
// Notes and whatever goes through them dereference fUser.Store, so they may be called only between
// Begin and End.
TFuzzAccount::TFuzzAccount() {
  fUser.SetQuivetUserID(4242);
  fUser.SetQuivetUserIDStr(QStringLiteral("4242"));
  // 1 MB: small enough that the fuzzer meets the limits.
  fUser.SetMaxFileSize(1);
}

TFuzzAccount::~TFuzzAccount() {
  Close();
}

void TFuzzAccount::Open() {
  fFolder = PrivateFolder() + QStringLiteral("account/");
  // Clearing the folder first keeps an earlier input's notes out of the new store.
  QDir(fFolder).removeRecursively();
  QDir().mkpath(fFolder);
  auto store = std::make_unique<TQVLocalObjectsStore>(&fApp, &fUser);
  store->SetDataPath(fFolder);
  store->SetAttachStoreFactory([](TQVBaseApp *AApp, TQVBaseLocalObjectsStore *AStore) {
    return std::make_unique<TQVLocalAttachStore>(AApp, AStore);
  });
  store->Initialize();
  fUser.Store = std::move(store);
}

void TFuzzAccount::Close() {
  // The store is null when the destructor runs after End. The cast relies on the factory set in
  // Open.
  if (fUser.Store && fUser.Store->Attachs())
    static_cast<TQVLocalAttachStore *>(fUser.Store->Attachs())->Finalize();
  fUser.Store.reset();
}

PRT_Category TFuzzAccount::Category() {
  return Store().Categories()->DefaultPrivate();
}

QString TFuzzAccount::Begin(const QString &AName, const QByteArray &AInput) {
  Open();
  fLastID = 0;
  // If the fresh store already holds ids up to 7, NewBodiesLoad checks from 8 on.
  for (int32_t i = 0; i < Notes().GetNoteCount(); ++i)
    fLastID = std::max(fLastID, Notes().GetNote(i)->BaseObj.ObjMemID);
  const QString path = PrivateFolder() + AName;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(AInput) != AInput.size())
    Finding("cannot write the input file");
  return path;
}

int TFuzzAccount::NoteCount() {
  int count = 0;
  for (int32_t i = 0; i < Notes().GetNoteCount(); ++i)
    count += Notes().GetNote(i)->RemoteInfo.IsDeleted ? 0 : 1;
  return count;
}

bool TFuzzAccount::NewBodiesLoad() {
  for (int32_t i = 0; i < Notes().GetNoteCount(); ++i) {
    PRT_Note note = Notes().GetNote(i);
    if (note->BaseObj.ObjMemID <= fLastID || note->RemoteInfo.IsDeleted)
      continue;
    // A note without a body file passes. Unloading before the load keeps content still in memory
    // from standing in for the file.
    const bool hasBody = QFile::exists(Notes().GetNoteLocalUrl(note));
    Notes().UnLoadNoteContent(note);
    if (hasBody && !Notes().LoadNoteContent(note))
      return false;
    Notes().UnLoadNoteContent(note);
  }
  return true;
}

} // namespace qvfuzz
