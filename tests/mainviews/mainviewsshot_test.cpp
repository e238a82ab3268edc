// A picture of the navigation tree and the note list over an account of a
// few hundred notes, grouped by month, in the default theme, kept as a test
// artefact for a person to look at.  The checks are the ones a picture
// cannot fake: the rows shown are the rows the list holds.
#include "mainviews_fixture.h"

#include "base/model/qvbase_datetime.h"

#include <QDir>
#include <QImage>
#include <QPalette>

namespace {

using MainViewsShot = MainViewsTest;

TEST_F(MainViewsShot, TheTreeAndTheListOfAnAccount) {
  const char *names[] = {"工作", "读书笔记", "旅行", "家庭"};
  std::vector<PRT_Category> categories;
  for (const char *name : names)
    categories.push_back(MakeCategory(Categories().PrivateRoot(), QString::fromUtf8(name)));
  MakeCategory(categories[0], QStringLiteral("会议"));
  const TDateTime now = NowDateTime();
  const char *titles[] = {"周一例会记录", "季度计划草稿",   "读《人月神话》",
                          "东京行程",     "孩子的疫苗时间", "",
                          "采购清单",     "Meeting notes"};
  for (int i = 0; i < 320; ++i) {
    PRT_Note note = MakeNote(categories[size_t(i % 4)],
                             QString::fromUtf8(titles[i % 8]) +
                                 (i % 8 == 5 ? QString() : QStringLiteral(" %1").arg(i + 1)),
                             now - i * 0.4);
    note->RemoteInfo.IsStarred = i % 7 == 0;
    note->LocalInfo.IsHasEmbedAttach = i % 5 == 0;
    note->LocalInfo.SyncOp = i % 9 == 0 ? soLocalUpdate : soLocalNone;
    if (i % 11 == 0) {
      note->RemoteInfo.Tags = QStringLiteral("重要,待办");
      Categories().SetNoteTags(note, false);
    }
  }
  fForm->resize(560, 560);
  fForm->setAutoFillBackground(true);
  QPalette palette = fForm->palette();
  palette.setColor(QPalette::Window, QColor(0xFFF4F7FA));
  fForm->setPalette(palette);
  fTree->setGeometry(0, 0, 200, 560);
  fList->setGeometry(201, 40, 359, 520);
  fSearch->setGeometry(209, 6, 300, 28);
  fSearch->setPlaceholderText(QStringLiteral("搜索笔记"));
  fUser.Settings.MainGroupType = noteGrp_ByDate;
  MakeControllers();
  fForm->show();
  FirstUpdate();
  fData.FixCategoryItem.tviTags->SetIsExpanded(true);
  fTree->SetSelected(ItemOf(categories[0]));
  fList->SetNodeIndex(2);
  fList->UpdateVirtualItems();
  Pump();

  ASSERT_GT(fList->NodeCount(), 80);
  EXPECT_EQ(fList->GetNode(0)->NoteText, QStringLiteral("本月"));
  TvgVirtualListBoxItem *first = fList->ItemOfNode(fList->GetNode(1));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->mapTo(fList->viewport(), QPoint(0, 0)).y(), 20);

  ASSERT_TRUE(QDir().mkpath(QStringLiteral(QVTEST_ARTEFACTS)));
  const QString file = QStringLiteral(QVTEST_ARTEFACTS "/mainviews-tree-and-list.png");
  ASSERT_TRUE(fForm->grab().toImage().save(file));
}

} // namespace
