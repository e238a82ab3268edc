// The folders of one export: the output folder and the subfolders its
// notes name, each opened or made once as a TWriteFolder (writefolder.h),
// so every file of the export is made relative to a folder descriptor.
#pragma once

#include "base/db/writefolder.h"

#include <QString>

#include <map>
#include <memory>
#include <utility>

// The folders of one export, each opened or made once.
class TExportFolders {
public:
  // AOutputPath: the folder of names that carry none.
  explicit TExportFolders(const QString &AOutputPath) : fOutputPath(AOutputPath) {}

  // The folder AFolder (the output folder when empty), or its subfolder
  // ASubfolder when one is named; nullptr when there is no folder to name.
  // The folder may have failed to open (IsOpen).
  TWriteFolder *For(const QString &AFolder, const QString &ASubfolder);
  // True when a file was not written because its folder's file system
  // cannot name one without the risk of replacing another.
  bool CannotName() const;

private:
  QString fOutputPath;
  std::map<std::pair<QString, QString>, std::unique_ptr<TWriteFolder>> fOpen;
};
