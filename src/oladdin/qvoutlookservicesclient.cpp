/*
 * Hands a file name to the client for import and turns the outcome into a result code. The call
 * goes to the client's window if one is found; otherwise the command registered for the class is
 * read, split and started, and the call waits for the window. The client's answer, or the lack of
 * one within the time limit, is then mapped to a result.
 */
#include "oladdin/qvoutlookservicesclient.h"

#include "oladdin/quivetoladdin.h"

#include "platform/clientstart.h"
#include "platform/ipcmessages.h"
#include "platform/ipcwindow.h"
#include "platform/registry.h"

#include <QProcess>

namespace {

const QString kClientProgID = QStringLiteral("tovik.QVApplication");
constexpr std::chrono::seconds kClientStartTimeout{30};
constexpr std::chrono::milliseconds kClientStartInterval{100};
constexpr std::chrono::seconds kImportTimeout{20};

// The command of the registered local server, or empty.
QString ClientServerCommand() {
  // Two lookups: the program id gives the class id, which gives the command. A gap at either
  // yields an empty string, which StartClient reports as not registered.
  qvplatform::Registry registry;
  const auto clsid =
      registry.read(kClassesKey + kClientProgID + QStringLiteral("\\CLSID"), kDefaultValue);
  if (!clsid)
    return {};
  return registry
      .read(kClassesKey + QStringLiteral("CLSID\\") + *clsid + QStringLiteral("\\LocalServer32"),
            kDefaultValue)
      .value_or(QString());
}

// The registered command is a command line (the program, then any
// arguments); it is split without a shell and the client is started hidden.
std::unique_ptr<qvplatform::IpcWindow> StartClient(QVHRESULT &AResult) {
  const QStringList command = QProcess::splitCommand(ClientServerCommand());
  // Set ahead of the step that can fail, so a null return leaves the matching code in AResult.
  AResult = QV_REGDB_E_CLASSNOTREG;
  if (command.isEmpty())
    return nullptr;
  AResult = QV_E_FAIL;
  return qvplatform::startClientAndWait(command.first(),
                                        command.mid(1) << qvplatform::kClientTraySwitch,
                                        kClientStartTimeout, kClientStartInterval);
}

} // namespace

QVHRESULT QVOutlookServicesImport(const QString &AXmlFileName, int32_t ASourceType) {
  // The NUL is sent with the path and counts toward the size limit.
  const QByteArray path = AXmlFileName.toUtf8() + '\0';
  if (path.size() > qvplatform::kQVAutomationTextMax)
    return QV_E_INVALIDARG;
  QVHRESULT result = QV_S_OK;
  auto window = qvplatform::IpcWindow::find(qvplatform::kQuivetApplicationClass);
  if (!window)
    window = StartClient(result);
  if (!window)
    return result;
  const auto answer =
      window->send(qvplatform::QVAutomationCall, qvplatform::QVOutlookServices_Import, ASourceType,
                   path, kImportTimeout);
  if (!answer || *answer == QV_S_OK)
    return QV_E_FAIL; // no answer, or the client did not let the call in
  // Success has a value of its own, so a zero answer cannot pass for a finished import.
  return *answer == qvplatform::kQVAutomationSucceeded ? QV_S_OK : QVHRESULT(*answer);
}

QString QVErrorText(QVHRESULT AResult) {
  switch (AResult) {
  case QV_E_FAIL:
    return QStringLiteral("Unspecified error");
  case QV_E_INVALIDARG:
    return QStringLiteral("The parameter is incorrect.");
  case QV_REGDB_E_CLASSNOTREG:
    return QStringLiteral("Class not registered");
  default:
    // The cast keeps the number unsigned: QV_E_POINTER prints as 0x80004003, not as a negative
    // value.
    return QStringLiteral("Unknown error 0x%1")
        .arg(QString::number(uint32_t(AResult), 16).toUpper());
  }
}
