// A picture of the note list's box with a few hundred rows and of the tag
// box with its helper pop-up, in the default theme, kept as a test artefact
// for a person to look at; the checks are the ones a picture cannot fake:
// the rows are drawn where the list says, the selected row is marked, and
// the pop-up sits under the box.
#include "uifixture.h"

#include "ui/controls/tvgcornerbutton.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/formbase/tfrmbasevg2.h"
#include "ui/formbase/vg_tagtextbox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// A note list row: title, date and the first words of the note, and a line
// under it.
void BuildRow(TvgVirtualListBoxItem *AItem) {
  auto *line = new TvgRectangle(AItem);
  line->Fill = TvgBrush::Solid(QColor(0xFFE3E3E3));
  line->resize(10, 1);
  line->SetAlign(TvgAlign::Bottom);
  auto *title = new TvgText(AItem);
  title->setObjectName(QStringLiteral("title"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setGeometry(12, 6, 200, 20);
  auto *date = new TvgText(AItem);
  date->setObjectName(QStringLiteral("date"));
  date->Color = QColor(0xFF999999);
  date->TextAlign = Qt::AlignRight | Qt::AlignVCenter;
  date->setGeometry(190, 6, 90, 20);
  auto *text = new TvgText(AItem);
  text->setObjectName(QStringLiteral("text"));
  text->Color = QColor(0xFF666666);
  text->setGeometry(12, 28, 270, 24);
}

void FillRow(TvgVirtualListBoxItem *AItem, PvgVirtualListNode ANode) {
  static_cast<TvgText *>(FindVgObject(AItem, QStringLiteral("title")))
      ->SetText(QStringLiteral("笔记 %1").arg(ANode->Index + 1));
  static_cast<TvgText *>(FindVgObject(AItem, QStringLiteral("date")))
      ->SetText(QStringLiteral("2026-12-%1").arg(1 + ANode->Index % 28, 2, 10, QChar(u'0')));
  static_cast<TvgText *>(FindVgObject(AItem, QStringLiteral("text")))->SetText(ANode->NoteText);
}

void Save(const QImage &AImage, const char *AName) {
  ASSERT_TRUE(QDir().mkpath(QStringLiteral(QVTEST_ARTEFACTS)));
  ASSERT_TRUE(AImage.save(QStringLiteral(QVTEST_ARTEFACTS "/") + QLatin1String(AName)));
}

TEST(ControlsShot, TheNoteListBoxAndTheTagBox) {
  TDataModuleNote themes(nullptr);
  themes.SetThemesPath(QStringLiteral(QVTEST_THEMES));
  themes.SetTheme(QStringLiteral("default"));
  TaskApp app;

  QWidget window;
  window.setWindowTitle(QStringLiteral("controls"));
  window.resize(320, 560);
  window.setAutoFillBackground(true);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(0xFFF4F7FA));
  window.setPalette(palette);
  auto *list = new TvgVirtualListBox(&window);
  list->setGeometry(10, 10, 300, 440);
  list->MultiSelect = true;
  list->OnInitListBoxItem = [](TvgVirtualListBoxItem *AItem, PvgVirtualListNode) {
    BuildRow(AItem);
  };
  list->OnInitListBoxItemData = FillRow;
  for (int i = 0; i < 300; ++i) {
    PvgVirtualListNode node = list->NewNode();
    node->VirtualItemHeight = 60;
    node->ResourceName = QStringLiteral("NoteListItem");
    node->NoteText = QStringLiteral("今天的会议记录，第 %1 条：整理标签和清单").arg(i + 1);
  }
  auto *box = new QLineEdit(&window);
  box->setGeometry(10, 470, 300, 26);
  window.show();
  list->verticalScrollBar()->setValue(60 * 120);
  list->SetNodeIndex(122);
  list->UpdateVirtualItems();

  TRT_Note note;
  note.RemoteInfo.Tags = QStringLiteral("工作,travel,ideas,家庭,reading list,2026");
  TvgTagTextBoxController tags(&note, box, &app, nullptr);
  tags.BeginUpdate();
  for (const QString &tag :
       {QStringLiteral("工作"), QStringLiteral("travel"), QStringLiteral("ideas")})
    tags.AddTag(tag);
  tags.EndUpdate();
  box->setText(QStringLiteral("新标签"));
  tags.ShowTagHelpForm();
  QApplication::processEvents();

  TvgVirtualListBoxItem *current = list->ItemOfNode(list->GetNode(122));
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(current->IsSelected());
  EXPECT_EQ(static_cast<TvgText *>(FindVgObject(current, QStringLiteral("title")))->Text(),
            QStringLiteral("笔记 123"));
  EXPECT_EQ(current->mapTo(list->viewport(), QPoint(0, 0)).y(),
            int(list->RowTop(122)) - list->verticalScrollBar()->value());

  TfrmBaseVG2 *popup = tags.TagHelpForm();
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->geometry().top(), box->mapToGlobal(QPoint(0, box->height() + 11)).y());

  // The pop-up is a window of its own: draw it where it stands over the
  // window.
  const QRect popupInWindow(window.mapFromGlobal(popup->geometry().topLeft()), popup->size());
  QImage shot(window.width(), std::max(window.height(), popupInWindow.bottom() + 10),
              QImage::Format_ARGB32);
  shot.fill(QColor(0xFFE0E0E0));
  {
    QPainter painter(&shot);
    painter.drawPixmap(0, 0, window.grab());
    painter.drawPixmap(popupInWindow.topLeft(), popup->grab());
  }
  Save(shot, "controls-list-and-tags.png");
}

} // namespace
