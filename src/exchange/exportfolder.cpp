// The folders of one export; see exportfolder.h.
#include "exchange/exportfolder.h"

#include "base/files/quivet_pathname.h"

TWriteFolder *TExportFolders::For(const QString &AFolder, const QString &ASubfolder) {
  const QString folder = AFolder.isEmpty() ? fOutputPath : AFolder;
  if (folder.isEmpty())
    return nullptr;
  // An empty second key marks the folder itself, so a subfolder's parent is opened once and
  // shared.
  std::unique_ptr<TWriteFolder> &parent = fOpen[{folder, QString()}];
  if (!parent)
    parent = std::make_unique<TWriteFolder>(folder);
  if (ASubfolder.isEmpty())
    return parent.get();
  // Adding this entry leaves the parent reference valid, as std::map never moves its elements; the
  // key is the name before SafePathName.
  std::unique_ptr<TWriteFolder> &sub = fOpen[{folder, ASubfolder}];
  if (!sub)
    sub = std::make_unique<TWriteFolder>(*parent, SafePathName(ASubfolder));
  return sub.get();
}

bool TExportFolders::CannotName() const {
  // Only folders already requested through For are asked.
  for (const auto &folder : fOpen)
    if (folder.second->CannotName())
      return true;
  return false;
}
