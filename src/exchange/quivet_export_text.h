// The text exporter: a note's body written as text (htmltotext.h) to a
// UTF-8 file with a byte-order mark.
#pragma once

#include "exchange/quivet_export_base.h"

class TQVExportFile_Text : public TQVBaseExportFile {
public:
  using TQVBaseExportFile::TQVBaseExportFile;
  // The stem is trimmed first; an empty one becomes "未命名笔记".  The body
  // is converted before the file takes its name.
  bool ExportNoteTo(PRT_Note ANote, TWriteFolder &AFolder, const QString &AStem,
                    const QString &AExt) override;

protected:
  QString GetDefFileExt() override { return QStringLiteral("txt"); }
};
