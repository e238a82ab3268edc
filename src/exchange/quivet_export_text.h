// The text exporter: a note's body written as text (htmltotext.h) to a
// UTF-8 file with a byte-order mark.
#pragma once

#include "exchange/quivet_export_base.h"

class TQVExportFile_Text : public TQVBaseExportFile {
public:
  using TQVBaseExportFile::TQVBaseExportFile;
  // Writes beside AFileName's name a free "name[n].ext" when it exists; an
  // empty name becomes "未命名笔记".
  bool DoExportNote(PRT_Note ANote, const QString &AFileName) override;

protected:
  QString GetDefFileExt() override { return QStringLiteral("txt"); }
};
