// The look of the sign-in dialog's account list ("qvusernamelistbox"): the
// row under the pointer is lit and shows a small delete button at its right
// end; a click on that button asks for the row's removal instead of
// choosing the row.
//
// The delete button is the theme's picture "x.png" (default theme), or a
// drawn cross when the theme has none.  The click is taken from the list's
// viewport before the combo box sees it, so the list stays open and the
// typed name stays as it is.
#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>

class QComboBox;

class TvgUserNameListBoxStyleCtrl : public QStyledItemDelegate {
  Q_OBJECT
public:
  static constexpr int DeleteWidth = 12;
  static constexpr int DeleteRightPadding = 2;

  // Gives ACombo's list this look; AThemesPath is the themes folder.
  TvgUserNameListBoxStyleCtrl(QComboBox *ACombo, const QString &AThemesPath);
  ~TvgUserNameListBoxStyleCtrl() override;

  // Asked to remove the row (a click on its delete button).
  std::function<void(int ARow)> OnDeleteItem;

  // Where a row's delete button is drawn, in the list's coordinates.
  QRect DeleteRect(const QRect &ARowRect) const;

  void paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
             const QModelIndex &AIndex) const override;
  QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  QComboBox *fCombo;
  QPixmap fDeletePicture;
};
