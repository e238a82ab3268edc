// Note templates and the reader of "template.cfg" (see quivet_template.h).
#include "ui/editor/quivet_template.h"

#include "base/files/quivet_pathname.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Reads a template's JSON configuration into a record and turns the relative names in it into full
// paths under the template's root. TNoteTemplateLink makes the template on first demand, and
// LoadTemplateConfig then sets the root and parses the file, after which ExistingFiles can resolve
// the lists. A template can exist without a record, so TemplateInfo() has to be tested for null.
const QString kConfigName = QStringLiteral("template.cfg");

// UTF-8 after a byte-order mark or when the bytes are valid UTF-8, else the
// locale's code page (UTF-8 here as well, with replacement characters).
QString LoadTextFile(const QString &APath) {
  QFile file(APath);
  // An unreadable file gives the same empty text as an empty one, which the JSON parser then
  // rejects.
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QByteArray bytes = file.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF"))
    bytes.remove(0, 3);
  return QString::fromUtf8(bytes);
}

// A missing key or a value that is no array gives an empty list. An item that is no string becomes
// an empty string, which TemplateResPath later turns into no path.
QStringList ReadTexts(const QJsonValue &AValue) {
  QStringList out;
  for (const QJsonValue &v : AValue.toArray())
    out << v.toString();
  return out;
}

TQVTemplateModeInfo ReadModeFiles(const QJsonObject &AMode) {
  const QJsonObject files = AMode.value(QLatin1String("files")).toObject();
  return {ReadTexts(files.value(QLatin1String("css_files"))),
          ReadTexts(files.value(QLatin1String("js_files")))};
}

// Missing keys and wrong types fall back to empty strings, zeros and empty lists, so reading
// itself reports no failure; LoadTemplateInfo judges by the name alone.
void ReadInfo(TQVTemplateInfo &AInfo, const QJsonObject &AObj) {
  auto text = [&AObj](const char *key) { return AObj.value(QLatin1String(key)).toString(); };
  AInfo.name = text("name");
  AInfo.caption = text("caption");
  AInfo.group = text("group");
  AInfo.template_mode = text("template_mode");
  AInfo.edit_mode = text("edit_mode");
  AInfo.install_pos = text("install_pos");
  AInfo.dependence = text("dependence");
  AInfo.version = text("version");
  AInfo.last_update = AObj.value(QLatin1String("last_update")).toDouble();
  AInfo.note_unique = text("note_unique");
  // The same record can be read again from another source, and the old entries would otherwise
  // stay in front of the new ones.
  AInfo.file_list.clear();
  for (const QJsonValue &v : AObj.value(QLatin1String("file_list")).toArray()) {
    const QJsonObject f = v.toObject();
    AInfo.file_list.push_back({f.value(QLatin1String("path")).toString(),
                               f.value(QLatin1String("size")).toInteger(),
                               f.value(QLatin1String("md5")).toString()});
  }
  const QJsonObject newNote = AObj.value(QLatin1String("new_note")).toObject();
  AInfo.new_note.files = ReadModeFiles(newNote);
  AInfo.new_note.new_content_file = newNote.value(QLatin1String("new_content_file")).toString();
  AInfo.new_note.new_tags = newNote.value(QLatin1String("new_tags")).toString();
  AInfo.new_note.new_title = newNote.value(QLatin1String("new_title")).toString();
  AInfo.edit_note.files = ReadModeFiles(AObj.value(QLatin1String("edit_note")).toObject());
  AInfo.view_note.files = ReadModeFiles(AObj.value(QLatin1String("view_note")).toObject());
}

} // namespace

// A record already read from the same source is kept, so later changes to the file go unnoticed.
// After a failure the source is already the new one, so IsInited, not source, tells whether the
// record is usable.
bool LoadTemplateInfo(PQVTemplateInfo Info, const QString &ASource) {
  if (!Info)
    return false;
  if (Info->IsInited && Info->source != ASource)
    Info->IsInited = false;
  if (Info->IsInited)
    return true;
  Info->source = ASource;
  QString path = ASource;
  if (!QFileInfo(path).isFile())
    path = JoinPath(ASource, kConfigName);
  if (!QFileInfo(path).isFile())
    return false;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(LoadTextFile(path).toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    return false;
  ReadInfo(*Info, doc.object());
  Info->IsInited = !Info->name.isEmpty();
  return Info->IsInited;
}

QString TemplateResPath(const QString &ARoot, const QString &ARelative) {
  if (ARoot.isEmpty() || ARelative.isEmpty())
    return {};
  QString relative = ARelative;
  // Done before the checks, so both separators are treated alike: a leading backslash is refused
  // like a leading slash, and "js\a.js" splits into "js" and "a.js".
  relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (relative.startsWith(QLatin1Char('/')))
    return {};
  QString path = ARoot;
  for (const QString &part : relative.split(QLatin1Char('/'))) {
    // One bad part empties the whole result; it is not skipped.
    if (!IsSafePathName(part))
      return {};
    path = JoinPath(path, part);
  }
  return path;
}

void TNoteTemplate::LoadTemplateConfig(const QString &AFileUrl) {
  const QFileInfo file(AFileUrl);
  if (file.isFile())
    SetRootResPath(IncludeTrailingSlash(file.absolutePath()));
  if (fTemplateInfo)
    return;
  // Filled in a local record and kept only on success, so a record that TemplateInfo() returns has
  // a name. After a failure the next call tries again.
  auto info = std::make_unique<TQVTemplateInfo>();
  if (LoadTemplateInfo(info.get(), AFileUrl))
    fTemplateInfo = std::move(info);
}

QStringList TNoteTemplate::ExistingFiles(const QStringList &ARelatives) const {
  QStringList out;
  for (const QString &relative : ARelatives) {
    const QString path = TemplateResPath(RootResPath(), relative);
    if (!path.isEmpty() && QFileInfo(path).isFile())
      out << path;
  }
  return out;
}

// Once a template exists, AFileUrl is ignored. Before that, a path that is no file gives null and
// a later call may still succeed. The link keeps ownership of the returned pointer.
TBaseNoteTemplate *TNoteTemplateLink::GetNoteTemplate(const QString &AFileUrl) {
  if (!fTemplate && QFileInfo(AFileUrl).isFile()) {
    fTemplate = std::make_unique<TNoteTemplate>();
    fTemplate->LoadTemplateConfig(AFileUrl);
    fTemplate->SetGenerator(Generator());
  }
  return fTemplate.get();
}

TBaseNoteTemplate *TNoteTemplateLink::GetNoteTemplate(TQVBaseApp *App) {
  if (!fTemplate) {
    const QString file = GetTemplateInfoFileUrl(App);
    if (!file.isEmpty())
      return GetNoteTemplate(file);
  }
  return fTemplate.get();
}
