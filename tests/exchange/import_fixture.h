// The import suites' account: the exchange fixture plus a UI thread that
// serves the import thread's synchronise calls, an application that records
// the messages posted to the command window, and a UI manager that records
// the balloons.
#pragma once

#include "exchange/quivet_import.h"

#include "base/bases/tqvbaseappuimgr.h"
#include "platform/uidispatcher.h"
#include "platform/windowregistry.h"

#include "exchange_fixture.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>

class RecordingApp : public FakeApp {
public:
  void PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam) override {
    std::lock_guard<std::mutex> lock(fPostLock);
    fPosted.push_back({Msg, wParam, lParam});
  }
  int PostedCount(uint32_t AMsg, int32_t AWParam, int32_t ALParam) {
    std::lock_guard<std::mutex> lock(fPostLock);
    return int(std::count_if(fPosted.begin(), fPosted.end(), [&](const auto &p) {
      return p[0] == int64_t(AMsg) && p[1] == AWParam && p[2] == ALParam;
    }));
  }

private:
  std::mutex fPostLock;
  std::vector<std::array<int64_t, 3>> fPosted;
};

class BalloonUIMgr : public TQVBaseAppUIMgr {
public:
  using TQVBaseAppUIMgr::TQVBaseAppUIMgr;
  QString DoCaptureScreenFile() override { return {}; }
  QString DoSaveTempGraphicFile(const QByteArray &) override { return {}; }
  bool TryAskUserConfirmDeleteNormalNote(bool &) override { return true; }
  bool TryAskUserConfirmDeleteTrashNote() override { return true; }
  bool TryAskUserConfirmEmptyTrash() override { return true; }
  bool TryAskUserConfirmDeleteCategory() override { return true; }
  bool TryAskUserConfirm(const QString &, bool &) override { return true; }
  void ShowTrayBalloonHint(const QString &ATitle, const QString &AMsg, TNotifyEvent) override {
    Balloons << ATitle + QLatin1Char('|') + AMsg;
  }
  QStringList Balloons;
};

class ImportTest : public ExchangeTest {
protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    fRecordingApp.BaseAppData().UIMgr = &fUI;
    fDir = qvtest::makeTempDir(QStringLiteral("in"));
  }
  void TearDown() override {
    fRecordingApp.BaseAppData().UIMgr = nullptr;
    ExchangeTest::TearDown();
  }

  // Runs one import through a manager and waits until its thread is done.
  // An import that does not end (a stage caught in a loop) can be neither
  // stopped nor joined: the test fails with a message and its program ends
  // there, instead of hanging until the suite's limit.
  void Import(const QStringList &AFiles, PRT_Category ACategory = nullptr, int32_t AType = 0) {
    TNoteImportManager manager(&fRecordingApp, &fUser);
    manager.ImportFiles(AFiles, ACategory, AType);
    if (qvtest::waitUntil([&] { return !manager.Busy(); }, kImportBound))
      return;
    ADD_FAILURE() << "the import of " << AFiles.join(' ').toStdString() << " did not end within "
                  << kImportBound.count() << " s; its thread cannot be stopped, so the test ends";
    std::fflush(stdout);
    QDir(qvtest::rootDir()).removeRecursively();
    std::_Exit(1);
  }
  static constexpr std::chrono::seconds kImportBound{120};

  QString File(const QString &AName, const QByteArray &AData) {
    const QString path = fDir + QLatin1Char('/') + AName;
    WriteFile(path, AData);
    return path;
  }

  // The notes of the store, by title (the last of a title wins).
  QMap<QString, PRT_Note> NotesByTitle() {
    QMap<QString, PRT_Note> notes;
    for (int i = 0; i < Notes().GetNoteCount(); ++i) {
      PRT_Note note = Notes().GetNote(i);
      if (!note->RemoteInfo.IsDeleted)
        notes[note->RemoteInfo.NoteTitle] = note;
    }
    return notes;
  }

  bool LogHas(const QString &AText) {
    for (const QString &line : fUser.Log()) {
      if (line.contains(AText))
        return true;
    }
    return false;
  }

  qvplatform::UiDispatcher fDispatcher;
  qvplatform::WindowRegistry fWindows{fDispatcher};
  RecordingApp fRecordingApp;
  BalloonUIMgr fUI{&fRecordingApp};
  QString fDir;
};
