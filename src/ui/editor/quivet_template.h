// Note templates: a folder of page resources described by "template.cfg".
//
// A template folder holds "template.cfg" (JSON: name, caption, the files of
// each mode, the starting body of a new note) beside the scripts, styles and
// files it names.  TNoteTemplate reads the configuration once; its
// TemplateInfo is null when no configuration with a name was read.
// TNoteTemplateLink makes its template on first demand and owns it.
//
// Every path that comes from a configuration or from the editor page is
// resolved by TemplateResPath, which keeps it inside RootResPath: an
// absolute path, an empty part, "." or ".." names no file.
#pragma once

#include "base/bases/tbasenotetemplate.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct TQVTemplateFileInfo {
  QString path;
  int64_t size = 0;
  QString md5;
};

struct TQVTemplateModeInfo {
  QStringList cssfiles;
  QStringList jsfiles;
};

struct TQVTemplateNewModeInfo {
  TQVTemplateModeInfo files;
  QString new_content_file;
  QString new_tags;
  QString new_title;
};

struct TQVTemplateEditModeInfo {
  TQVTemplateModeInfo files;
};

struct TQVTemplateViewModeInfo {
  TQVTemplateModeInfo files;
};

struct TQVTemplateInfo {
  QString name;
  QString source; // the path the record was read from
  QString caption;
  QString group;
  QString template_mode;
  QString edit_mode;
  QString install_pos;
  QString dependence;
  QString version;
  double last_update = 0;
  QString note_unique;
  std::vector<TQVTemplateFileInfo> file_list;
  TQVTemplateNewModeInfo new_note;
  TQVTemplateEditModeInfo edit_note;
  TQVTemplateViewModeInfo view_note;
  bool IsInited = false;
};
using PQVTemplateInfo = TQVTemplateInfo *;

// Reads ASource (a "template.cfg" file, or a folder path to which
// "template.cfg" is added); true when a configuration with a name was read.
bool LoadTemplateInfo(PQVTemplateInfo Info, const QString &ASource);

// ARelative (with "/" or "\" separators) inside ARoot; empty when it would
// leave the folder or names nothing.
QString TemplateResPath(const QString &ARoot, const QString &ARelative);

class TNoteTemplate : public TBaseNoteTemplate {
public:
  void LoadTemplateConfig(const QString &AFileUrl);
  PQVTemplateInfo TemplateInfo() const { return fTemplateInfo.get(); }
  // The existing files of a mode's list, as full paths, in order.
  QStringList ExistingFiles(const QStringList &ARelatives) const;

private:
  std::unique_ptr<TQVTemplateInfo> fTemplateInfo;
};

class TNoteTemplateLink : public TBaseNoteTemplateLink {
public:
  TBaseNoteTemplate *GetNoteTemplate(const QString &AFileUrl) override;
  TBaseNoteTemplate *GetNoteTemplate(TQVBaseApp *App) override;

private:
  std::unique_ptr<TNoteTemplate> fTemplate;
};
