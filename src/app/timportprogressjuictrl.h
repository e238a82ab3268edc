// "DlgImportProgress": a modeless window that follows one import run.
//
// The import thread counts the notes it makes (TNoteImportManager::
// NotesImported); the window reads the count every StepMs on the UI loop
// and never touches the thread.  It appears only once the run has lasted
// ShowAfterMs, so a file of a few notes imports without a flash of it.
// "btnCancel" asks the manager to stop at the next note: the notes made so
// far stay, the button goes grey and the hint says the run is stopping.
// When the manager is no longer busy (run ended, cancelled or not) the
// window closes itself.  Closing the window by hand only hides the
// progress; the import goes on.
//
// The manager lives as long as its account; the UI manager frees this
// window when the account signs out (TQVUIMgr::DoLogout), so the window
// never reads a manager that is gone.
#pragma once

#include "ui/forms/qvuijsonform.h"

#include <QElapsedTimer>
#include <QPointer>

class QTimer;
class TNoteImportManager;
class TvgQVJuiText;

class TImportProgressJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  static constexpr int StepMs = 100;
  static constexpr int ShowAfterMs = 300;

  using TBaseVgJuiFormCtrl::TBaseVgJuiFormCtrl;

  void AfterLoadJui() override;
  bool DoButtonClickEvent(const QString &AButtonName) override;

  // Follows AManager's current run until it ends.
  void Watch(TNoteImportManager &AManager);

private:
  void Step();
  void ShowCount();

  TNoteImportManager *fManager = nullptr;
  QPointer<QTimer> fTimer;
  QElapsedTimer fSinceStart;
  QPointer<TvgQVJuiText> ftxtImportHint;
  QPointer<TvgQVJuiText> ftxtImportCount;
  QPointer<QWidget> fbtnCancel;
  bool fCancelAsked = false;
};

// The text of the count: "已导入 N 篇笔记".
QString ImportedNotesText(int32_t ACount);
