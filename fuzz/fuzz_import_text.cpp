// The text and HTML importers on a real store, the first byte choosing
// which (the rest is the file).  Checks: a file makes or updates its note,
// or the import says why not; the body it stored loads again.
#include "fuzzaccount.h"
#include "fuzzenv.h"

#include "exchange/quivet_import_html.h"
#include "exchange/quivet_import_text.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static qvfuzz::TFuzzAccount account;
  if (size == 0)
    return 0;
  const bool html = data[0] & 1;
  const QString file = account.Begin(html ? QStringLiteral("in.html") : QStringLiteral("in.txt"),
                                     qvfuzz::Bytes(data + 1, size - 1));
  std::unique_ptr<TQVBaseImportFile> importer;
  if (html)
    importer = std::make_unique<TQVImportFile_Html>(account.App(), nullptr, account.User(), file,
                                                    account.Category());
  else
    importer = std::make_unique<TQVImportFile_Text>(account.App(), nullptr, account.User(), file,
                                                    account.Category());
  int made = 0;
  importer->SetOnNote([&] { ++made; });
  importer->DoImportFile(nullptr, file, nullptr);
  if (made == 0 && importer->ErrorMessage().isEmpty())
    qvfuzz::Finding("a file made no note and the import said nothing");
  if (!account.NewBodiesLoad())
    qvfuzz::Finding("a body the import stored does not load");
  account.End();
  return 0;
}
