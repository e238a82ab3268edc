// The main window's 同步 pressed while the note service cannot be reached,
// read from the display's own pixels on a virtual X server of the test's
// own: the status line's mark turns from the tick to a warning once the run
// has failed, and back to the tick after the next run, with the service
// back, went well.  Without a tray host the mark is all that tells a person
// that the sync failed.
// The fixture uses QWindow without its header.
#include <QWindow>

#include "mainwindowfixture.h"

namespace {

bool IsTickGreen(QColor AColor) {
  return AColor.green() > AColor.red() + 30 && AColor.green() > AColor.blue() + 20;
}

bool IsWarningRed(QColor AColor) {
  return AColor.red() > 160 && AColor.red() > AColor.green() + 60 &&
         AColor.red() > AColor.blue() + 60;
}

class SyncFailureEndToEnd : public MainWindowEndToEnd {
protected:
  TSyncingStatus Status() const {
    TQVBaseQuivetSyncAgent *agent = User()->SyncAgent();
    return agent ? agent->SyncSession().SyncingStatus : syncingStatusNone;
  }
  // Presses 同步 and waits for the run it starts to end in AEnd.
  void SyncEndingIn(TSyncingStatus AEnd) {
    QWidget *button = Main()->Control(QStringLiteral("btnSync"));
    ASSERT_NE(button, nullptr);
    PostClick(button);
    ASSERT_TRUE(qvtest::waitUntil([&] { return Status() == AEnd; }, kWait));
  }
  // The pixels of the colour AIs that the display shows of the status mark.
  int MarkPixels(const std::function<bool(QColor)> &AIs) const {
    QWidget *mark = Main()->Control(QStringLiteral("imgStatus"));
    return mark && mark->isVisible() ? CountPixels(DisplayOf(mark, mark->rect()), AIs) : 0;
  }
  // Whether the display shows the mark in the colour AIs, and none in ANot.
  bool MarkShows(const std::function<bool(QColor)> &AIs,
                 const std::function<bool(QColor)> &ANot) const {
    return HoldsFor([&] { return MarkPixels(AIs) > 4 && MarkPixels(ANot) == 0; },
                    std::chrono::milliseconds(500), kWait);
  }
};

TEST_F(SyncFailureEndToEnd, TheStatusMarkWarnsOfAFailedSyncUntilOneGoesWell) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  fService.Control("POST", QStringLiteral("/control/offline"));
  ASSERT_NO_FATAL_FAILURE(SyncEndingIn(syncingStatusEndError));
  EXPECT_TRUE(MarkShows(IsWarningRed, IsTickGreen)) << "a failed sync shows a warning, no tick";
  KeepScreen(QStringLiteral("syncfailure-warning"));

  fService.Control("POST", QStringLiteral("/control/online"));
  ASSERT_NO_FATAL_FAILURE(SyncEndingIn(syncingStatusEndFinished));
  EXPECT_TRUE(MarkShows(IsTickGreen, IsWarningRed)) << "a good sync shows the tick again";
}

} // namespace
