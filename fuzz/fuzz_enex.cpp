// The ENEX importer as a whole on a real store: the file's notes, their
// names, dates, tags, Base64 resources and bodies, stored as an import
// stores them.  Checks: the import ends (a hang is a finding by libFuzzer's
// time-out), it counts exactly the notes the store gained, and every body
// it stored loads again.
#include "fuzzaccount.h"
#include "fuzzenv.h"

#include "exchange/quivet_import_evernote.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static qvfuzz::TFuzzAccount account;
  const QString file = account.Begin(QStringLiteral("in.enex"), qvfuzz::Bytes(data, size));
  const int before = account.NoteCount();
  int32_t imported = 0;
  {
    TQVImportFile_Evernote enex(account.App(), nullptr, account.User(), file, account.Category());
    imported = enex.DoImportFile(nullptr, file, nullptr);
  }
  if (account.NoteCount() != before + imported)
    qvfuzz::Finding("the import's count is not the notes the store gained");
  if (!account.NewBodiesLoad())
    qvfuzz::Finding("a body the import stored does not load");
  account.End();
  return 0;
}
