// The HTML exporter; see quivet_export_html.h.
#include "exchange/quivet_export_html.h"

bool TQVExportFile_Html::DoExportNote(PRT_Note ANote, const QString &AFileName) {
  if (!ANote || ANote->RemoteInfo.IsEncrypted || AFileName.isEmpty())
    return false;
  QString html;
  if (!CopyNoteHtml(ANote, html))
    return false;
  return WriteUtf8WithBom(AFileName, html);
}
