// The HTML exporter: the note's HTML as it is, UTF-8 after a byte-order
// mark.  Encrypted notes are not exported this way.
#pragma once

#include "exchange/quivet_export_base.h"

class TQVExportFile_Html : public TQVBaseExportFile {
public:
  using TQVBaseExportFile::TQVBaseExportFile;
  bool ExportNoteTo(PRT_Note ANote, TWriteFolder &AFolder, const QString &AStem,
                    const QString &AExt) override;

protected:
  QString GetDefFileExt() override { return QStringLiteral("html"); }
};
