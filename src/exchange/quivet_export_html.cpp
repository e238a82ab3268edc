// The HTML exporter; see quivet_export_html.h.
#include "exchange/quivet_export_html.h"

// Refuses a null or encrypted note and an empty stem before the body is copied, so such a note
// makes no file.
bool TQVExportFile_Html::ExportNoteTo(PRT_Note ANote, TWriteFolder &AFolder, const QString &AStem,
                                      const QString &AExt) {
  if (!ANote || ANote->RemoteInfo.IsEncrypted || AStem.isEmpty())
    return false;
  QString html;
  if (!CopyNoteHtml(ANote, html))
    return false;
  return WriteUtf8WithBom(AFolder, AStem, AExt, html);
}
