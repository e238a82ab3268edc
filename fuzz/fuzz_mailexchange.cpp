// The mail exchange file that the add-in hands to the client: any bytes
// are read or refused with an error, and what is read writes and reads back
// the same: title, body and attachment names.
#include "fuzzenv.h"

#include "exchange/quivet_mailexchangefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TMailExchangeData mail;
  QString error;
  if (!ReadMailExchangeXml(qvfuzz::Bytes(data, size), mail, error)) {
    if (error.isEmpty())
      qvfuzz::Finding("a refused file without an error");
    return 0;
  }
  TMailExchangeData again;
  if (!ReadMailExchangeXml(WriteMailExchangeXml(mail), again, error))
    qvfuzz::Finding("a file the writer made is refused");
  if (again.Title != mail.Title || again.Content != mail.Content ||
      again.Attachments != mail.Attachments)
    qvfuzz::Finding("a file the writer made reads back changed");
  return 0;
}
