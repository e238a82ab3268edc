// The text and HTML importers on a real store.  The first byte chooses the
// importer (bit 0) and the account's size limit (bit 1): 1 MB, the file
// being the rest of the input; or a limit in bytes, 65565 plus the second
// byte, the file being the rest of the input repeated to one byte under,
// at or over the limit (the first byte's upper bits choose), so that reads
// of the limit's size are met.  Checks: a file over the limit is refused
// with a message; any other file makes or updates its note, or the import
// says why not; the body it stored loads again.
#include "fuzzaccount.h"
#include "fuzzenv.h"

#include "exchange/quivet_import_html.h"
#include "exchange/quivet_import_text.h"

#include <memory>

namespace {

// The smallest limit the account gives in bytes (smaller ones are megabytes).
constexpr int64_t SmallestByteLimit = 65565;

struct TImportCase {
  bool Html = false;
  int64_t Limit = 0;      // the account's setting
  int64_t LimitBytes = 0; // what it allows
  QByteArray File;
};

QByteArray Repeated(const QByteArray &ABytes, int64_t ASize) {
  QByteArray out;
  out.reserve(qsizetype(ASize));
  while (out.size() < ASize)
    out.append(ABytes.left(qsizetype(ASize) - out.size()));
  return out;
}

TImportCase CaseOf(const uint8_t *data, size_t size) {
  TImportCase c;
  c.Html = data[0] & 1;
  const bool nearLimit = (data[0] & 2) && size > 2;
  if (!nearLimit) {
    c.Limit = 1;
    c.LimitBytes = 1024 * 1024;
    c.File = qvfuzz::Bytes(data + 1, size - 1);
    return c;
  }
  c.Limit = c.LimitBytes = SmallestByteLimit + data[1];
  c.File = Repeated(qvfuzz::Bytes(data + 2, size - 2), c.LimitBytes + (data[0] >> 2) % 3 - 1);
  return c;
}

std::unique_ptr<TQVBaseImportFile> ImporterFor(qvfuzz::TFuzzAccount &AAccount, bool AHtml,
                                               const QString &AFile) {
  if (AHtml)
    return std::make_unique<TQVImportFile_Html>(AAccount.App(), nullptr, AAccount.User(), AFile,
                                                AAccount.Category());
  return std::make_unique<TQVImportFile_Text>(AAccount.App(), nullptr, AAccount.User(), AFile,
                                              AAccount.Category());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static qvfuzz::TFuzzAccount account;
  if (size == 0)
    return 0;
  const TImportCase c = CaseOf(data, size);
  account.User()->SetMaxFileSize(c.Limit);
  const QString file =
      account.Begin(c.Html ? QStringLiteral("in.html") : QStringLiteral("in.txt"), c.File);
  const std::unique_ptr<TQVBaseImportFile> importer = ImporterFor(account, c.Html, file);
  int made = 0;
  importer->SetOnNote([&] { ++made; });
  importer->DoImportFile(nullptr, file, nullptr);
  if (c.File.size() > c.LimitBytes && (made > 0 || importer->ErrorMessage().isEmpty()))
    qvfuzz::Finding("a file over the limit was imported or refused unsaid");
  if (made == 0 && importer->ErrorMessage().isEmpty())
    qvfuzz::Finding("a file made no note and the import said nothing");
  if (!account.NewBodiesLoad())
    qvfuzz::Finding("a body the import stored does not load");
  account.End();
  return 0;
}
