// The note editor controller while its page is still loading: the note asked
// for meanwhile goes into the page once it has loaded, and only that one.
#include "editor_fixture.h"

#include <QCoreApplication>

#include <vector>

namespace {

class PageLoadTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    a = MakeNote(QStringLiteral("A"), QStringLiteral("<p>a</p>"));
    b = MakeNote(QStringLiteral("B"), QStringLiteral("<p>b</p>"));
    HoldThePage();
  }
  // A new controller whose page has not loaded yet.
  void HoldThePage() {
    fBackend.HoldPageLoads = true;
    MakeEditor();
    ASSERT_FALSE(fEditor->View()->UrlLoaded());
    LoadedNotes.clear();
    Scripts.clear();
    PageBody.clear();
  }
  // The page loads; the controller's turn after the load has run.
  void LoadThePage() {
    ASSERT_EQ(fBackend.LoadHeldPages(), 1);
    QCoreApplication::processEvents();
  }
  bool PageWasGiven(const QString &ABody) const { return Scripts.filter(ABody).size() > 0; }

  PRT_Note a = nullptr;
  PRT_Note b = nullptr;
};

TEST_F(PageLoadTest, TheNewestAskGoesInOnceThePageHasLoaded) {
  const struct {
    const char *name;
    std::vector<PRT_Note> asks;
    QString shown; // the title given to the window, "-" for none
    QString body;  // what the page holds
  } cases[] = {
      {"one ask", {a}, QStringLiteral("A"), QStringLiteral("<p>a</p>")},
      {"a note replaced by another", {a, b}, QStringLiteral("B"), QStringLiteral("<p>b</p>")},
      {"a note replaced by none", {a, nullptr}, QStringLiteral("-"), QString()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    HoldThePage();
    for (PRT_Note note : c.asks)
      fEditor->SetNote(note);
    EXPECT_TRUE(LoadedNotes.isEmpty());
    LoadThePage();
    EXPECT_EQ(LoadedNotes, QStringList{c.shown});
    EXPECT_EQ(PageBody, c.body);
    EXPECT_EQ(fEditor->Note(), c.asks.back());
    EXPECT_FALSE(fEditor->IsNoteAwaitingPage());
    // A replaced ask never reaches the page, not even for a moment.
    EXPECT_EQ(PageWasGiven(QStringLiteral("<p>a</p>")), c.asks.back() == a);
  }
}

TEST_F(PageLoadTest, AnAskAfterTheLoadWinsOverTheOneWaiting) {
  fEditor->SetNote(a);
  ASSERT_EQ(fBackend.LoadHeldPages(), 1);
  fEditor->SetNote(b); // before the controller's turn after the load
  QCoreApplication::processEvents();
  EXPECT_EQ(LoadedNotes, QStringList{QStringLiteral("B")});
  EXPECT_EQ(fEditor->Note(), b);
  EXPECT_EQ(PageBody, QStringLiteral("<p>b</p>"));
}

TEST_F(PageLoadTest, AnEditOfTheNoteThatWentInIsSavedIntoItAlone) {
  fEditor->SetNote(a);
  fEditor->SetNote(b);
  LoadThePage();
  Edit(QStringLiteral("<p>b, edited</p>"));
  fEditor->SetNote(a);
  EXPECT_EQ(StoredBody(b), QStringLiteral("<p>b, edited</p>"));
  EXPECT_EQ(StoredBody(a), QStringLiteral("<p>a</p>"));
  EXPECT_EQ(PageBody, QStringLiteral("<p>a</p>"));
}

TEST_F(PageLoadTest, AControllerGoneBeforeItsTurnLeavesNothingToRun) {
  fEditor->SetNote(a);
  ASSERT_EQ(fBackend.LoadHeldPages(), 1);
  fEditor.reset();
  QCoreApplication::processEvents(); // its turn was dropped with it
  EXPECT_TRUE(LoadedNotes.isEmpty());
}

} // namespace
