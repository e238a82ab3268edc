// The installed note templates; design in tnotetemplatelist.h.
#include "base/store/tnotetemplatelist.h"

#include "base/files/quivet_pathname.h"
#include "platform/profilefile.h"

#include <QFileInfo>

namespace {

const QString TemplatesFolder = QStringLiteral("AppData/Templates/");
const QString TemplateListFile = QStringLiteral("template.ini");

// AFile with '/' separators when every part of it is a plain name, else empty.
QString SafeRelativeFile(const QString &AFile) {
  QString file = AFile;
  file.replace(u'\\', u'/');
  const QStringList parts = file.split(u'/');
  for (const QString &part : parts) {
    if (!IsSafePathName(part))
      return {};
  }
  return file;
}

QString FileNameWithoutExtension(const QString &AFile) {
  QString name = AFile;
  name.replace(u'\\', u'/');
  name = name.mid(name.lastIndexOf(u'/') + 1);
  // Cuts at the last dot of the last part: sub/to.do.html gives to.do. A name whose only dot comes
  // first, such as .html, gives an empty string, which EnsureRead takes as the end of the list.
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot >= 0 ? name.left(dot) : name;
}

} // namespace

void TNoteTemplateList::SetLinkMaker(TNoteTemplateLinkMaker AMaker) {
  std::lock_guard<std::mutex> lock(fLock);
  fMaker = std::move(AMaker);
}

std::unique_ptr<TBaseNoteTemplateLink> TNoteTemplateList::MakeLink() {
  // EnsureRead calls this with fLock held, and the mutex is not recursive: a maker that called
  // back into this list would deadlock. A maker that returns null falls back to the base link.
  std::unique_ptr<TBaseNoteTemplateLink> link = fMaker ? fMaker() : nullptr;
  return link ? std::move(link) : std::make_unique<TBaseNoteTemplateLink>();
}

void TNoteTemplateList::EnsureRead(const QString &ADataRoot, QStringList &AProblems) {
  std::lock_guard<std::mutex> lock(fLock);
  if (!fLinks.empty() || ADataRoot.isEmpty())
    return;
  const QString folder = IncludeTrailingSlash(ADataRoot) + TemplatesFolder;
  if (!QFileInfo::exists(folder + TemplateListFile))
    return;
  qvplatform::ProfileFile ini;
  if (!ini.load(folder + TemplateListFile)) {
    AProblems << ini.errorString();
    return;
  }
  for (int i = 1; i <= MaxTemplateSections; ++i) {
    const QString section = QStringLiteral("template") + QString::number(i);
    const QString file = ini.value(section, QStringLiteral("file"));
    QString name = ini.value(section, QStringLiteral("name"));
    if (name.isEmpty())
      name = FileNameWithoutExtension(file);
    // Stops at the first gap: with template1 and template3 filled in but no template2, only
    // template1 is listed.
    if (name.isEmpty())
      break;
    std::unique_ptr<TBaseNoteTemplateLink> link = MakeLink();
    link->SetName(name);
    const QString relative = SafeRelativeFile(file);
    // A refused file costs the template its path and file name but not its place: the link is
    // still added under its name. A file that is merely absent does the same without a problem
    // line.
    if (!file.isEmpty() && relative.isEmpty())
      AProblems
          << QStringLiteral("template %1 names a file outside its folder: %2").arg(i).arg(file);
    const QFileInfo info(folder + relative);
    if (!relative.isEmpty() && info.isFile()) {
      link->SetPathUrl(IncludeTrailingSlash(info.absolutePath()));
      link->SetFileName(info.fileName());
    }
    link->SetNoteName(ini.value(section, QStringLiteral("notename")));
    link->SetGenerator(ini.value(section, QStringLiteral("generator")));
    link->SetNoteTag(ini.value(section, QStringLiteral("tag")));
    link->SetComment(ini.value(section, QStringLiteral("comment")));
    link->SetFunc(ini.value(section, QStringLiteral("func")));
    fLinks.push_back(std::move(link));
  }
}

int32_t TNoteTemplateList::Count() {
  std::lock_guard<std::mutex> lock(fLock);
  return static_cast<int32_t>(fLinks.size());
}

TBaseNoteTemplateLink *TNoteTemplateList::Get(int32_t AIndex) {
  std::lock_guard<std::mutex> lock(fLock);
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(fLinks.size()))
    return nullptr;
  return fLinks[static_cast<size_t>(AIndex)].get();
}

TBaseNoteTemplateLink *TNoteTemplateList::FindByGenerator(const QString &AGenerator) {
  std::lock_guard<std::mutex> lock(fLock);
  if (AGenerator.isEmpty())
    return nullptr;
  for (auto it = fLinks.rbegin(); it != fLinks.rend(); ++it) {
    if ((*it)->Generator().compare(AGenerator, Qt::CaseInsensitive) == 0)
      return it->get();
  }
  return nullptr;
}
