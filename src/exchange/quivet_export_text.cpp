// The text exporter; see quivet_export_text.h.
#include "exchange/quivet_export_text.h"

#include "exchange/htmltotext.h"

#include "base/files/quivet_pathname.h"

bool TQVExportFile_Text::DoExportNote(PRT_Note ANote, const QString &AFileName) {
  if (!ANote || ANote->RemoteInfo.IsEncrypted)
    return false;
  const QString name = AFileName.trimmed();
  if (name.isEmpty())
    return false;
  QString html;
  if (!CopyNoteHtml(ANote, html))
    return false;
  const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
  const QString folder = name.left(slash + 1);
  const QString fileName = name.mid(slash + 1);
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? QString() : fileName.mid(dot);
  QString base = (dot < 0 ? fileName : fileName.left(dot)).trimmed();
  if (base.isEmpty())
    base = UntitledExportName;
  QString target = folder + base + ext;
  for (int n = 1; IsNameTaken(target); ++n)
    target = folder + base + QLatin1Char('[') + QString::number(n) + QLatin1Char(']') + ext;
  return WriteUtf8WithBom(target, HtmlToText(html));
}
