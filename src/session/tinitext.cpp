// The ordered ini file (see tinitext.h).
#include "session/tinitext.h"

#include "platform/filewriters.h"
#include "platform/profilefile.h"

#include <QFile>
#include <QStringDecoder>

namespace {

bool SameName(const QString &A, const QString &B) {
  return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Each control character, tab included, becomes one blank, so "a\r\nb" turns into "a", two blanks
// and "b".
QString OneLine(const QString &AValue) {
  QString value = AValue;
  for (QChar &c : value)
    if (c < QChar(0x20))
      c = QLatin1Char(' ');
  return value;
}

} // namespace

bool TIniText::Load(const QString &AFileName) {
  fSections.clear();
  QFile file(AFileName);
  if (!file.exists())
    return true;
  // The size is checked before opening, so an oversized file is never read into memory. The
  // sections are already cleared here, so after false the object is empty and saving it would drop
  // the file's old content.
  if (file.size() > qvplatform::ProfileFile::MaxProfileFileBytes || !file.open(QIODevice::ReadOnly))
    return false;
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(file.readAll());
  // One invalid UTF-8 sequence refuses the whole file.
  if (utf8.hasError())
    return false;
  Parse(text);
  return true;
}

void TIniText::Parse(const QString &AText) {
  TSection *current = nullptr;
  for (const QString &raw : AText.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      const QString name = line.mid(1, line.size() - 2).trimmed();
      // A repeated header goes on filling the section found first. The pointer is taken again
      // after push_back, which may move the elements.
      current = Find(name);
      if (!current) {
        fSections.push_back({name, {}});
        current = &fSections.back();
      }
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Drops lines before the first header, lines without "=" and lines that start with it. Save
    // writes only what is held here, so these lines vanish from a rewritten file.
    if (!current || eq <= 0)
      continue;
    const QString key = line.left(eq).trimmed();
    bool known = false;
    for (const auto &entry : current->Keys)
      known = known || SameName(entry.first, key);
    // The first key wins: "A=1" followed by "a=2" keeps 1. The value starts after the first "=",
    // so "u=x=y" gives "x=y".
    if (!known)
      current->Keys.emplace_back(key, line.mid(eq + 1).trimmed());
  }
}

bool TIniText::Save(const QString &AFileName) const {
  QString text;
  for (const TSection &section : fSections) {
    text += QLatin1Char('[') + section.Name + QStringLiteral("]\n");
    for (const auto &[key, value] : section.Keys)
      text += key + QLatin1Char('=') + value + QLatin1Char('\n');
  }
  return qvplatform::WriteFileAtomically(AFileName, text.toUtf8());
}

TIniText::TSection *TIniText::Find(const QString &ASection) {
  for (TSection &section : fSections)
    if (SameName(section.Name, ASection))
      return &section;
  return nullptr;
}

const TIniText::TSection *TIniText::Find(const QString &ASection) const {
  return const_cast<TIniText *>(this)->Find(ASection);
}

QString TIniText::Value(const QString &ASection, const QString &AKey) const {
  if (const TSection *section = Find(ASection))
    for (const auto &[key, value] : section->Keys)
      if (SameName(key, AKey))
        return value;
  return {};
}

int64_t TIniText::IntValue(const QString &ASection, const QString &AKey, int64_t ADefault) const {
  bool ok = false;
  const int64_t value = Value(ASection, AKey).toLongLong(&ok);
  // A missing key reads as empty text, which is no number, so it gives the default just as "12x"
  // does.
  return ok ? value : ADefault;
}

void TIniText::SetValue(const QString &ASection, const QString &AKey, const QString &AValue) {
  TSection *section = Find(ASection);
  if (!section) {
    fSections.push_back({ASection, {}});
    section = &fSections.back();
  }
  // Trimmed as Parse does, so the value reads the same before Save and after the next Load.
  const QString value = OneLine(AValue).trimmed();
  for (auto &entry : section->Keys)
    if (SameName(entry.first, AKey)) {
      entry.second = value;
      return;
    }
  section->Keys.emplace_back(AKey, value);
}
