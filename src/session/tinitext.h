// A small ini file kept in order, for the files this folder writes whole
// (the splash list, the local feedback copies).
//
// It reads what the profile reader (platform/profilefile.h) reads: section
// and key names compare without regard to case, names and values are
// trimmed, the first section and key of a name win.  Writing keeps the
// order of sections and keys and every section not touched, so entries of
// an earlier, longer list stay as they were.
//
// A value never holds a line break: SetValue turns CR and LF (and the other
// control characters) into blanks, so a value from outside cannot add a line
// of its own to the file.  Save replaces the file in one step.
#pragma once

#include <QString>

#include <utility>
#include <vector>

class TIniText {
public:
  // False, and nothing read, when the file exists but cannot be read as
  // text; a missing file gives an empty ini.
  bool Load(const QString &AFileName);
  bool Save(const QString &AFileName) const;

  QString Value(const QString &ASection, const QString &AKey) const;
  int64_t IntValue(const QString &ASection, const QString &AKey, int64_t ADefault) const;
  void SetValue(const QString &ASection, const QString &AKey, const QString &AValue);

private:
  struct TSection {
    QString Name;
    std::vector<std::pair<QString, QString>> Keys;
  };
  TSection *Find(const QString &ASection);
  const TSection *Find(const QString &ASection) const;
  void Parse(const QString &AText);

  std::vector<TSection> fSections;
};
