// Shared fixture of the editor suites: an account on a real local store
// (notes, bodies, attachments and note encryption on files in a fresh
// folder), the in-process fake browser engine, a UI manager that records
// what it was asked to show, and a note editor controller whose editor page
// is played by the test.
//
// The played page: every script the host runs is kept; "setNoteContent"
// takes a body (read back unescaped in PageBody), which the fake engine
// reports shown; "saveNote();" is answered with PageHtml unless AnswerSave
// is false.
#pragma once

#include "editor_fakes.h"

#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalnotestore.h"
#include "platform/uidispatcher.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/fake/tfakebackend.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/editor/qvui_editor.h"

#include "testenv.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

class EditorTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  TQVLocalObjectsStore &Store() { return *fUser.Store; }
  TQVLocalNoteStore &Notes() { return *Store().NoteStore(); }
  TQVLocalAttachStore &Attachs() { return *static_cast<TQVLocalAttachStore *>(Store().Attachs()); }
  PRT_Category DefaultCategory() { return Store().Categories()->DefaultPrivate(); }
  TFakeBrowser *Page() { return static_cast<TFakeBrowser *>(fEditor->View()->Browser().get()); }

  // A new controller and view in place of fEditor, its page played as
  // above (loaded at once unless the backend holds page loads back).
  void MakeEditor();
  // A stored note with ABody.
  PRT_Note MakeNote(const QString &ATitle, const QString &ABody);
  // The note's stored body, read anew from its files.
  QString StoredBody(PRT_Note ANote);
  // The page reports an edit: the page now holds AHtml.
  void Edit(const QString &AHtml);
  // The page calls the host function AName with its editor id first; the
  // call's string answer ("<none>" when it gave none).
  QString PageCall(const QString &AName, const QStringList &AArgs = {});
  // The scripts run on the page since the last call.
  QStringList TakeScripts();
  QString WriteFile(const QString &AName, const QByteArray &AData);
  // What a sync run that downloaded ANote leaves: the service's body and
  // version, the note finished as synced.
  void DownloadFromService(PRT_Note ANote, const QString &ABody, const QString &AVersion);
  // The notes of the default category whose title is ATitle.
  QList<PRT_Note> NotesTitled(const QString &ATitle);

  qvplatform::UiDispatcher fDispatcher;
  EditorTestApp fApp;
  EditorUIMgr fUI{&fApp};
  EditorUser fUser;
  CountingAgent fAgent{&fUser};
  TFakeBackend fBackend;
  std::unique_ptr<TChromeApp> fHost;
  std::unique_ptr<TQVUIEditor> fEditor;
  QString fFolder;

  // The played page.
  QString PageHtml;
  QString PageBody;
  bool AnswerSave = true;
  int SaveAsks = 0;
  QStringList Scripts;
  QStringList LoadedNotes; // titles given to UIDoLoadNote ("-" for none)
};
