// The category drop-down: which categories it offers, in which order and
// indent, and what it does without a store.
#include "pane_fixture.h"

#include "ui/editorpane/qvui_notecatcombo.h"

#include <QComboBox>

namespace {

// Builds a category tree in the fixture's store and compares the drop-down's rows with a
// hand-written list, then drives a real QComboBox through its controller. The list test calls
// CategoryRows directly and needs no widget. The opening test supplies the store and the note's
// category through callbacks, which is how the controller learns of both. Row exists so that two
// lists can be compared whole.
struct Row {
  QString Name;
  int Indent;
  bool operator==(const Row &) const = default;
};

// GoogleTest finds this overload by argument type and uses it to print a failed comparison, for
// example as A1@57 instead of raw bytes.
void PrintTo(const Row &ARow, std::ostream *AOut) {
  *AOut << ARow.Name.toStdString() << "@" << ARow.Indent;
}

class ComboTest : public PaneTest {};

TEST_F(ComboTest, OffersTheLiveTreeDefaultFirstThenByCaseSensitiveName) {
  PRT_Category root = Store().Categories()->PrivateRoot();
  PRT_Category def = DefaultCategory();
  MakeCategory(root, QStringLiteral("b"));
  PRT_Category upper = MakeCategory(root, QStringLiteral("A"));
  MakeCategory(root, QStringLiteral("a"));
  PRT_Category second = MakeCategory(upper, QStringLiteral("A1"));
  MakeCategory(second, QStringLiteral("A2"));
  PRT_Category gone = MakeCategory(root, QStringLiteral("X"));
  MakeCategory(gone, QStringLiteral("under X"));
  gone->LocalInfo.IsDeleted = true;
  MakeCategory(root, QStringLiteral("Y"))->LocalInfo.SyncOp = soInvalidData;

  QList<Row> rows;
  for (const TNoteCategoryComboRow &r : TNoteCategoryComboCtrl::CategoryRows(Store().Categories()))
    rows.append({r.Name, r.Indent});
  PRT_Category pub = Store().Categories()->PublicRoot();
  // A2 lies below A1 yet has the same indent, 57: the expected indent stops growing at the second
  // level under the root. Neither X nor its child "under X" appears, and Y is left out for its
  // sync state.
  QList<Row> expected{{root->RemoteInfo.CategoryName, 22},
                      {def->RemoteInfo.CategoryName, 40},
                      {QStringLiteral("A"), 40},
                      {QStringLiteral("A1"), 57},
                      {QStringLiteral("A2"), 57},
                      {QStringLiteral("a"), 40},
                      {QStringLiteral("b"), 40}};
  ASSERT_GE(rows.size(), expected.size() + 1);
  EXPECT_EQ(rows.mid(0, expected.size()), expected);
  ASSERT_TRUE(pub);
  EXPECT_EQ(rows.at(expected.size()), (Row{pub->RemoteInfo.CategoryName, 22}));
}

TEST_F(ComboTest, OpeningSelectsTheNotesCategoryAndAStorelessOpeningEmptiesTheList) {
  QComboBox box;
  TNoteCategoryComboCtrl combo(&box);
  PRT_Category mine = MakeCategory(Store().Categories()->PrivateRoot(), QStringLiteral("mine"));
  TQVBaseLocalObjectsStore *store = &Store();
  // Captures the variable by reference, so setting it to nullptr further down is what the
  // controller sees at its next opening.
  combo.OnGetLocalObjectsStore = [&store] { return store; };
  combo.OnGetCategory = [mine] { return mine; };
  combo.SetText(QStringLiteral("mine"));
  combo.DoOnBeforeDropDown(&box);
  ASSERT_GT(box.count(), 2);
  EXPECT_EQ(combo.CategoryAt(box.currentIndex()), mine);
  EXPECT_EQ(combo.Text(), QStringLiteral("mine"));

  // Rows from an earlier opening must never be picked once the store is gone.
  store = nullptr;
  combo.DoOnBeforeDropDown(&box);
  EXPECT_EQ(box.count(), 0);
  EXPECT_EQ(combo.CategoryAt(0), nullptr);
}

} // namespace
