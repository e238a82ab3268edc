// The start folder of file pickers; see pickerfolder.h.
#include "platform/pickerfolder.h"

#include <QDir>
#include <QFileInfo>

namespace qvplatform {

namespace {

// The static is made on first call, so the order in which static objects are built does not
// matter.
QString &LastFolder() {
  static QString folder;
  return folder;
}

} // namespace

QString PickerStartFolder() {
  const QString &last = LastFolder();
  // The folder may have been removed since the pick, so it is checked on each call.
  return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

QString PickerStartFile(const QString &AName) {
  if (QFileInfo(AName).isAbsolute())
    return AName;
  return QDir(PickerStartFolder()).filePath(AName);
}

void RememberPickedFile(const QString &AFile) {
  if (!AFile.isEmpty())
    LastFolder() = QFileInfo(AFile).absolutePath();
}

// absoluteFilePath keeps the last name: /a/b stays /a/b, where absolutePath would give /a.
void RememberPickedFolder(const QString &AFolder) {
  if (!AFolder.isEmpty())
    LastFolder() = QFileInfo(AFolder).absoluteFilePath();
}

} // namespace qvplatform
