// The list of note templates installed with the program, as the note store
// serves it: one TBaseNoteTemplateLink per section of
//
//   <data root>/AppData/Templates/template.ini
//
//   [template1]            sections template1 .. template99, read in order;
//   file=todo.html         the first section without a name (and without a
//   name=To do             file to take one from) ends the list
//   notename=%date% to do
//   generator=q.todo
//   tag=todo
//   comment=...
//   func=newnote
//
// A `file` is relative to the Templates folder.  It comes from a file on disk
// and is joined to a path only when every part of it (split at '/' or '\')
// is a plain name (quivet_pathname.h); any other value names no file, so a
// template can never point outside its folder.  A missing name is the file's
// name without its extension.
//
// Invariants:
//   1. The list is read only while it is empty; once it holds a template it
//      never changes again, so the link pointers handed out stay valid until
//      the list is destroyed.  An empty list (no file, no section) is read
//      again at the next request.
//   2. Links are made by the link maker (the concrete link of the editor
//      layer), or are plain base links when there is none.
//   3. Every member takes the list's lock: the user-interface thread and the
//      sync threads may both ask.
#pragma once

#include "base/bases/tbasenotetemplate.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using TNoteTemplateLinkMaker = std::function<std::unique_ptr<TBaseNoteTemplateLink>()>;

class TNoteTemplateList {
public:
  static constexpr int MaxTemplateSections = 99;

  void SetLinkMaker(TNoteTemplateLinkMaker AMaker);

  // Reads the list under ADataRoot when it is empty; AProblems receives one
  // line for each file that could not be read and each `file` value refused.
  void EnsureRead(const QString &ADataRoot, QStringList &AProblems);
  int32_t Count();
  // nullptr outside the list.
  TBaseNoteTemplateLink *Get(int32_t AIndex);
  // The last template whose generator equals AGenerator without regard to
  // case; nullptr for an empty generator or none.
  TBaseNoteTemplateLink *FindByGenerator(const QString &AGenerator);

private:
  std::unique_ptr<TBaseNoteTemplateLink> MakeLink();

  std::mutex fLock;
  std::vector<std::unique_ptr<TBaseNoteTemplateLink>> fLinks;
  TNoteTemplateLinkMaker fMaker;
};
