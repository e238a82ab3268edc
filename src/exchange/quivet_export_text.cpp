// The text exporter; see quivet_export_text.h.
#include "exchange/quivet_export_text.h"

#include "exchange/htmltotext.h"

// Turns the copied HTML into text for a new file; a null or encrypted note, or one without a
// readable body, returns false before anything is written.
bool TQVExportFile_Text::ExportNoteTo(PRT_Note ANote, TWriteFolder &AFolder, const QString &AStem,
                                      const QString &AExt) {
  if (!ANote || ANote->RemoteInfo.IsEncrypted)
    return false;
  QString html;
  if (!CopyNoteHtml(ANote, html))
    return false;
  const QString stem = AStem.trimmed();
  return WriteUtf8WithBom(AFolder, stem.isEmpty() ? UntitledExportName : stem, AExt,
                          HtmlToText(html));
}
