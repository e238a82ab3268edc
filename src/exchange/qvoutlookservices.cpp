/*
 * Turns a call from another process into a note. HandleCall checks the frame and cuts the path out
 * of it; Import checks the folder, reads and parses the file, narrows the attachments to those
 * present and passes the mail to the note maker. Refusals inside Import go through Fail, which
 * logs the reason and keeps it for LastError until a success clears it.
 */
#include "exchange/qvoutlookservices.h"

#include "base/settings/zrlogutils.h"
#include "platform/ipcmessages.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t kS_OK = 0;
constexpr int32_t kE_FAIL = int32_t(0x80004005);
constexpr int32_t kE_INVALIDARG = int32_t(0x80070057);

bool IsOwnRegularFile(const QString &APath) {
  struct stat st {};
  return ::lstat(QFile::encodeName(APath).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_uid == ::getuid();
}

} // namespace

qvplatform::IpcAllowedCode TQVOutlookServices::AllowedCode() {
  return {qvplatform::QVAutomationCall, qvplatform::QVOutlookServices_Import,
          qvplatform::kQVAutomationTextMax};
}

int64_t TQVOutlookServices::HandleCall(const qvplatform::IpcMessage &AMessage) {
  if (AMessage.msg != qvplatform::QVAutomationCall ||
      AMessage.code != qvplatform::QVOutlookServices_Import || !AMessage.bytes.endsWith('\0'))
    return kE_INVALIDARG;
  // The check above guarantees a zero byte, so indexOf finds one; anything after the first is
  // ignored.
  const QByteArray path = AMessage.bytes.left(AMessage.bytes.indexOf('\0'));
  const int32_t result = Import(QString::fromUtf8(path), int32_t(AMessage.lParam));
  return result == kS_OK ? qvplatform::kQVAutomationSucceeded : result;
}

int32_t TQVOutlookServices::Fail(int32_t AResult, const QString &AError) {
  fLastError = AError;
  WriteLog(QStringLiteral("TQVOutlookServices.Import"), AError);
  return AResult;
}

int32_t TQVOutlookServices::Import(const QString &AXmlFileName, int32_t ASourceType) {
  if (ASourceType != qvplatform::QVSource_Outlook)
    return Fail(kE_INVALIDARG, QStringLiteral("unknown source type %1").arg(ASourceType));
  const QString folder = MailExchangeFolderOf(AXmlFileName);
  if (folder.isEmpty())
    return Fail(kE_INVALIDARG,
                QStringLiteral("not an exchange file of this user: %1").arg(AXmlFileName));
  QFile file(AXmlFileName);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMailExchangeFileMax)
    return Fail(kE_INVALIDARG, QStringLiteral("cannot read %1").arg(AXmlFileName));
  TMailExchangeData mail;
  QString error;
  // Asking for one byte over the limit lets ReadMailExchangeXml refuse a file that grew after the
  // size check, rather than parse it cut short.
  if (!ReadMailExchangeXml(file.read(kMailExchangeFileMax + 1), mail, error))
    return Fail(kE_INVALIDARG, error);
  QStringList present;
  for (const QString &name : mail.Attachments) {
    // lstat does not follow links, so a linked, missing or foreign file is left out while the mail
    // itself is still imported.
    if (IsOwnRegularFile(folder + name))
      present << name;
  }
  mail.Attachments = present;
  if (!fMaker || !fMaker(mail, folder, error))
    return Fail(kE_FAIL, error);
  QDir(folder).removeRecursively();
  fLastError.clear();
  return kS_OK;
}
