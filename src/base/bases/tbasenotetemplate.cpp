/*
 * Finds a template's information file from its generator id. The id is checked part by part before
 * it enters a path, then two folder layouts are tried in turn, and an empty result stands for
 * every failure.
 */
#include "base/bases/tbasenotetemplate.h"

#include "base/bases/tqvbaseapp.h"
#include "base/files/quivet_pathname.h"
#include "base/settings/quivet_folders.h"

#include <QFileInfo>

namespace {

const QString kTemplatesFolder = QStringLiteral("AppData/Templates/");
const QString kTemplateInfoFile = QStringLiteral("template.cfg");

bool IsSafeGenerator(const QString &AGenerator) {
  if (AGenerator.isEmpty())
    return false;
  // The split keeps empty parts, so "a..b" or a trailing dot yields one and the whole id is
  // refused.
  const QStringList parts = AGenerator.split(QLatin1Char('.'));
  for (const QString &part : parts)
    if (!IsSafePathName(part))
      return false;
  return true;
}

QString ExistingFile(const QString &APath) {
  return QFileInfo(APath).isFile() ? APath : QString();
}

} // namespace

void TBaseNoteTemplateLink::Clear() {
  fName.clear();
  fComment.clear();
  fFunc.clear();
  fNoteName.clear();
  fPathUrl.clear();
  fFileName.clear();
  fNoteTag.clear();
  fGenerator.clear();
}

QString TBaseNoteTemplateLink::GetTemplateInfoFileUrl(TQVBaseApp *App) const {
  if (App == nullptr || App->Path() == nullptr)
    return {};
  return TemplateInfoFileUnder(App->Path()->V90AppDataRootPath(), fGenerator);
}

QString TemplateInfoFileUnder(const QString &ADataRoot, const QString &AGenerator) {
  if (ADataRoot.isEmpty() || !IsSafeGenerator(AGenerator))
    return {};
  const QString templates = IncludeTrailingSlash(ADataRoot) + kTemplatesFolder;
  // With root "D/" and generator "a.b" this looks for D/AppData/Templates/a.b/template.cfg first;
  // the fallback below looks for D/AppData/Templates/a/b/template.cfg.
  const QString byName =
      ExistingFile(templates + AGenerator + QLatin1Char('/') + kTemplateInfoFile);
  if (!byName.isEmpty())
    return byName;
  QString nested = AGenerator;
  nested.replace(QLatin1Char('.'), QLatin1Char('/'));
  return ExistingFile(templates + nested + QLatin1Char('/') + kTemplateInfoFile);
}
