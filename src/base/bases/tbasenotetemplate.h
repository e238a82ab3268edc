// Note template bases: a template being used on a note (TBaseNoteTemplate)
// and an entry of the template list (TBaseNoteTemplateLink).
//
// A template is named by its generator id (for example "a.b"), which a note
// made from it keeps.  Its information file "template.cfg" lies in the data
// root under AppData/Templates/, in a folder named after the generator, or,
// when that folder has none, in the folders that the generator's dotted
// parts name (a/b/).  The generator also reaches the client from synced and
// imported notes, so it is checked before it becomes part of a path: every
// dotted part must be a plain file name (not empty, no separator, no control
// character, not "." or ".."); any other generator names no file.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QString>

class TQVBaseApp;

enum TTemplateMode : uint8_t { tpModeNone, tpModeNew, tpModeEdit, tpModeView };

class TBaseNoteTemplate {
public:
  TBaseNoteTemplate() = default;
  virtual ~TBaseNoteTemplate() = default;
  TBaseNoteTemplate(const TBaseNoteTemplate &) = delete;
  TBaseNoteTemplate &operator=(const TBaseNoteTemplate &) = delete;

  TTemplateMode Mode() const { return fMode; }
  void SetMode(TTemplateMode AValue) { fMode = AValue; }
  const QString &Generator() const { return fGenerator; }
  void SetGenerator(const QString &AValue) { fGenerator = AValue; }
  const QString &RootResPath() const { return fRootResPath; }
  void SetRootResPath(const QString &AValue) { fRootResPath = AValue; }
  PRT_Note Note() const { return fNote; }
  void SetNote(PRT_Note AValue) { fNote = AValue; }

protected:
  TTemplateMode fMode = tpModeNone;
  QString fGenerator;
  QString fRootResPath;
  PRT_Note fNote = nullptr;
};

class TBaseNoteTemplateLink {
public:
  TBaseNoteTemplateLink() = default;
  virtual ~TBaseNoteTemplateLink() = default;
  TBaseNoteTemplateLink(const TBaseNoteTemplateLink &) = delete;
  TBaseNoteTemplateLink &operator=(const TBaseNoteTemplateLink &) = delete;

  const QString &Name() const { return fName; }
  void SetName(const QString &AValue) { fName = AValue; }
  const QString &Comment() const { return fComment; }
  void SetComment(const QString &AValue) { fComment = AValue; }
  const QString &Func() const { return fFunc; }
  void SetFunc(const QString &AValue) { fFunc = AValue; }
  const QString &NoteName() const { return fNoteName; }
  void SetNoteName(const QString &AValue) { fNoteName = AValue; }
  const QString &PathUrl() const { return fPathUrl; }
  void SetPathUrl(const QString &AValue) { fPathUrl = AValue; }
  const QString &FileName() const { return fFileName; }
  void SetFileName(const QString &AValue) { fFileName = AValue; }
  const QString &NoteTag() const { return fNoteTag; }
  void SetNoteTag(const QString &AValue) { fNoteTag = AValue; }
  const QString &Generator() const { return fGenerator; }
  void SetGenerator(const QString &AValue) { fGenerator = AValue; }

  // Empties all eight texts.
  virtual void Clear();
  virtual TBaseNoteTemplate *GetNoteTemplate(const QString & /*AFileUrl*/) { return nullptr; }
  virtual TBaseNoteTemplate *GetNoteTemplate(TQVBaseApp * /*App*/) { return nullptr; }

  // The template's information file under the application's data root;
  // empty when the generator is empty or unsafe, or no such file exists.
  QString GetTemplateInfoFileUrl(TQVBaseApp *App) const;

protected:
  QString fName;
  QString fComment;
  QString fFunc;
  QString fNoteName;
  QString fPathUrl;
  QString fFileName;
  QString fNoteTag;
  QString fGenerator;
};

// The information file of AGenerator's template under the data root
// ADataRoot (see the head comment); empty when there is none.
QString TemplateInfoFileUnder(const QString &ADataRoot, const QString &AGenerator);
