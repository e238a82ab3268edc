// The category drop-down; the order and the filter are in the header.
#include "ui/editorpane/qvui_notecatcombo.h"

#include "ui/mainmodel/categorystorelock.h"
#include "ui/theme/qvuivgstyle.h"
#include "ui/theme/tdatamodulenote.h"
#include "ui/theme/tvgstyle.h"

#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalobjectsstore.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>

namespace {

const QColor HoverStroke(0xc8, 0xcc, 0xd1);
const QColor SelectionFill(0xd4, 0xd8, 0xdc);
// The darker text goes to rows with the root indent of 22, the lighter one to all other rows; see
// the root test in paint.
const QColor RootText(0x06, 0x06, 0x06);
const QColor CategoryText(0x66, 0x66, 0x66);
constexpr int IconWidth = 20;

// Null counts as not offered, so AddTree can be handed a root the store does not have. The
// record's own change mode and the local sync operation are checked separately, and either one is
// enough to hide the category.
bool IsOffered(PRT_Category ACategory) {
  if (!ACategory || ACategory->LocalInfo.IsDeleted)
    return false;
  const TDataChangeMode mode = ACategory->BaseObj.DataChangeMode;
  const TLocalSyncOperation op = ACategory->LocalInfo.SyncOp;
  return mode != chgDelete && mode != chgInvalidData && op != soLocalDelete && op != soInvalidData;
}

// The children of ACategory in list order: the last default one first,
// then the rest by name, compared case-sensitively.
QList<PRT_Category> OrderedChildren(PRT_Category ACategory) {
  QList<PRT_Category> children;
  PRT_Category lastDefault = nullptr;
  // The children form a linked list in sibling order. Nodes without a category are skipped, so the
  // sort below never meets a null record.
  for (PRT_CategoryNode node = ACategory->ChildCategorys.FirstCategory; node;
       node = node->NextSibling)
    if (node->Category) {
      children.append(node->Category);
      // Each default child overwrites the one before it. With defaults A and C among A, B, C, only
      // C is pulled to the front, and A is sorted by name with B.
      if (node->Category->RemoteInfo.CatType == ctDefault)
        lastDefault = node->Category;
    }
  // With no default child this looks for null, which the list never holds, so nothing is removed.
  children.removeOne(lastDefault);
  // The names compare byte by byte as UTF-8, so "Zoo" comes before "apple" (0x5A is below 0x61).
  // The stable sort keeps equal names in sibling order.
  std::stable_sort(children.begin(), children.end(), [](PRT_Category A, PRT_Category B) {
    return A->RemoteInfo.CategoryName.toUtf8() < B->RemoteInfo.CategoryName.toUtf8();
  });
  if (lastDefault)
    children.prepend(lastDefault);
  return children;
}

// Walks the tree depth first: a category's row is appended before its children's, which puts each
// subtree directly under its parent. Both roots are passed down unchanged because the indent
// depends on whether the category or its parent is one of them.
void AddTree(QList<TNoteCategoryComboRow> &ARows, PRT_Category ACategory, PRT_Category APrivate,
             PRT_Category APublic) {
  // Returning before the children are visited is what drops the whole subtree of a hidden
  // category.
  if (!IsOffered(ACategory))
    return;
  TNoteCategoryComboRow row;
  row.CategoryID = ACategory->BaseObj.ObjMemID;
  row.Name = ACategory->RemoteInfo.CategoryName;
  if (ACategory == APrivate || ACategory == APublic) {
    row.Indent = 22;
    row.IconName = ACategory == APrivate ? QStringLiteral("bmpmain_listico_cat_private")
                                         : QStringLiteral("bmpmain_listico_cat_shared");
  } else {
    const PRT_Category parent = ACategory->ParentCategory;
    // Only three levels are told apart: roots at 22, their direct children at 40, everything
    // deeper at 57. A grandchild and its own child therefore line up.
    row.Indent = parent == APrivate || parent == APublic ? 40 : 57;
    row.IconName = QStringLiteral("bmpmain_listico_cat_normal");
  }
  ARows.append(row);
  for (PRT_Category child : OrderedChildren(ACategory))
    AddTree(ARows, child, APrivate, APublic);
}

} // namespace

// --- the list's painter -------------------------------------------------------------

TNoteCategoryComboListCtrl::TNoteCategoryComboListCtrl(QObject *AParent)
    : QStyledItemDelegate(AParent) {}

void TNoteCategoryComboListCtrl::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                       const QModelIndex &AIndex) const {
  APainter->save();
  const QRect r = AOption.rect;
  APainter->fillRect(r, Qt::white);
  // The layers go from back to front: white, selection, hover frame. A row that is both selected
  // and hovered shows its frame on top of the fill.
  if (AOption.state & QStyle::State_Selected)
    APainter->fillRect(r, SelectionFill);
  if (AOption.state & QStyle::State_MouseOver) {
    APainter->setPen(HoverStroke);
    APainter->setBrush(Qt::NoBrush);
    // An outline one pixel wide reaches one pixel past the rectangle's width and height. In a row
    // 100 wide the frame covers columns 1 to 98, leaving one free on each side, and it uses the
    // full row height.
    APainter->drawRect(r.adjusted(1, 0, -2, -1));
  }
  const int indent = AIndex.data(TNoteCategoryComboCtrl::IndentRole).toInt();
  const QString icon = AIndex.data(TNoteCategoryComboCtrl::IconRole).toString();
  // The indent doubles as the level marker, so this 22 must stay equal to the root indent set in
  // AddTree.
  const bool root = indent == 22;
  const QPixmap picture = TvgStyleRegistry::Instance().Bitmap(icon);
  if (!picture.isNull()) {
    // A root's icon box is 22 wide at the left edge. Other icons sit 19 left of their text: indent
    // 40 gives 21, indent 57 gives 38.
    const int left = root ? 0 : indent - 19;
    const QRect box(r.left() + left, r.top(), root ? 22 : IconWidth, r.height() - (root ? 0 : 2));
    const QPixmap scaled =
        picture.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    APainter->drawPixmap(box.left() + (box.width() - scaled.width()) / 2,
                         box.top() + (box.height() - scaled.height()) / 2, scaled);
  }
  QFont font = AOption.font;
  // Integer arithmetic from left to right: 44 / 3 gives 14 pixels. Grouping 4 / 3 first would give
  // 11.
  font.setPixelSize(11 * 4 / 3);
  APainter->setFont(font);
  APainter->setPen(root ? RootText : CategoryText);
  APainter->drawText(r.adjusted(indent, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     AOption.fontMetrics.elidedText(AIndex.data().toString(), Qt::ElideRight,
                                                    r.width() - indent - 4));
  APainter->restore();
}

QSize TNoteCategoryComboListCtrl::sizeHint(const QStyleOptionViewItem &AOption,
                                           const QModelIndex &AIndex) const {
  // The indent is added because the base class measures the row without knowing about it. The
  // height is fixed, whatever the font.
  const int width = QStyledItemDelegate::sizeHint(AOption, AIndex).width() +
                    AIndex.data(TNoteCategoryComboCtrl::IndentRole).toInt();
  return {width, ItemHeight};
}

// --- the drop-down ------------------------------------------------------------------

// A styled frame around the platform's drop-down button draws a raised
// button inside the flat box: the button is flat too, and shows the
// default theme's arrow picture.
QString TNoteCategoryComboCtrl::BoxStyle() {
  QString style = QStringLiteral(
      "QComboBox { background: #FFFFFFFF; color: #FF000000; border: 1px solid #ffb8bdbf; "
      "border-radius: 3px; padding-left: 4px; } QComboBox:focus { border-color: #FF7FB200; } "
      "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; "
      "width: 18px; border: none; }");
  const QString arrow = DataModuleNote ? GetThemeImageFile(DataModuleNote->ThemesPath(), QString(),
                                                           QStringLiteral("dropdown_arrow.png"))
                                       : QString();
  // The arrow rule is added only if the picture exists on disk. The quotes keep paths with spaces
  // valid inside url().
  if (QFileInfo::exists(arrow))
    style += QStringLiteral(" QComboBox::down-arrow { image: url(\"%1\"); }").arg(arrow);
  return style;
}

// The delegate is a child of this controller and is freed with it, since a combo box does not take
// ownership of its delegate. With a null box the controller stays usable and its methods do
// nothing or return empty results.
TNoteCategoryComboCtrl::TNoteCategoryComboCtrl(QComboBox *AComboTextBox)
    : fComboTextBox(AComboTextBox), fListCtrl(new TNoteCategoryComboListCtrl(this)) {
  if (!fComboTextBox)
    return;
  // The box shows the note's category as text even while the list is empty
  // or names another row; the user cannot type into it.
  fComboTextBox->setEditable(true);
  // There is no line edit until setEditable(true) has run, so this order matters.
  fComboTextBox->lineEdit()->setReadOnly(true);
  fComboTextBox->setInsertPolicy(QComboBox::NoInsert);
  fComboTextBox->setItemDelegate(fListCtrl);
  fComboTextBox->view()->setMouseTracking(true);
  fComboTextBox->view()->verticalScrollBar()->setFixedWidth(9);
  fComboTextBox->view()->setStyleSheet(
      QStringLiteral("QAbstractItemView { background: #FFFFFFFF; border: 1px solid #ffb8bdbf; "
                     "outline: 0; }"));
  fComboTextBox->setStyleSheet(BoxStyle());
  fComboTextBox->installEventFilter(this);
  // Both widgets are watched: clicks on the text reach the line edit, while clicks on the arrow
  // and the opening keys reach the box.
  fComboTextBox->lineEdit()->installEventFilter(this);
}

TNoteCategoryComboCtrl::~TNoteCategoryComboCtrl() {
  // The pointer is null here if the box was freed first, and then there is no filter left to
  // remove.
  if (fComboTextBox) {
    fComboTextBox->removeEventFilter(this);
    if (fComboTextBox->lineEdit())
      fComboTextBox->lineEdit()->removeEventFilter(this);
  }
}

bool TNoteCategoryComboCtrl::eventFilter(QObject *AWatched, QEvent *AEvent) {
  // A click on the read-only text opens the list like one on the arrow, but
  // once the button is up: a list shown at the press takes the release that
  // follows, outside its rows, for a click away and closes at once.
  const bool onText = fComboTextBox && AWatched == fComboTextBox->lineEdit();
  if (onText && AEvent->type() == QEvent::MouseButtonPress)
    return true;
  const QEvent::Type click = onText ? QEvent::MouseButtonRelease : QEvent::MouseButtonPress;
  bool opens = AEvent->type() == click;
  if (AEvent->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(AEvent);
    opens = key->key() == Qt::Key_F4 || ((key->modifiers() & Qt::AltModifier) &&
                                         (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up));
  }
  // An open list is left alone, because refilling would clear the rows under the user's pointer.
  // For the arrow and the keys the event then passes on, and the box opens itself with the fresh
  // rows. Only a click on the text needs showPopup.
  if (opens && fComboTextBox && !fComboTextBox->view()->isVisible()) {
    DoOnBeforeDropDown(fComboTextBox);
    if (onText && AEvent->type() == click) {
      fComboTextBox->showPopup();
      return true;
    }
  }
  return QObject::eventFilter(AWatched, AEvent);
}

void TNoteCategoryComboCtrl::DoOnBeforeDropDown(QObject *) {
  // The store is asked for at each opening and remembered, since CategoryAt later looks up the
  // picked row in it.
  if (OnGetLocalObjectsStore)
    fLocalObjectsStore = OnGetLocalObjectsStore();
  const PRT_Category current = OnGetCategory ? OnGetCategory() : nullptr;
  Fill(fLocalObjectsStore ? fLocalObjectsStore->Categories() : nullptr);
  if (!current || !fComboTextBox)
    return;
  // The result is -1 when the note's category is not offered, for example when it is deleted. No
  // row is selected then, and the box keeps its text.
  const int row = fComboTextBox->findData(current->BaseObj.ObjMemID, CategoryIDRole);
  if (row >= 0) {
    // Selecting a row writes that row's name into the box, so the shown text is saved and put
    // back.
    const QString text = Text();
    fComboTextBox->setCurrentIndex(row);
    SetText(text);
  }
}

QList<TNoteCategoryComboRow>
TNoteCategoryComboCtrl::CategoryRows(TQVBaseLocalCategoryStore *AStore) {
  QList<TNoteCategoryComboRow> rows;
  if (!AStore)
    return rows;
  // Taken before the roots are read and held through the walk. The rows are copies of ids and
  // names, so they can be used after the lock is gone.
  auto lock = LockCategoryStore(AStore);
  PRT_Category privateRoot = AStore->PrivateRoot();
  PRT_Category publicRoot = AStore->PublicRoot();
  AddTree(rows, privateRoot, privateRoot, publicRoot);
  AddTree(rows, publicRoot, privateRoot, publicRoot);
  return rows;
}

void TNoteCategoryComboCtrl::Fill(TQVBaseLocalCategoryStore *AStore) {
  if (!fComboTextBox)
    return;
  // Clearing an editable box also empties its text, hence the copy restored at the end.
  const QString text = Text();
  // Keeps the box's signals quiet during the refill, so listeners do not take it for a change of
  // row.
  const QSignalBlocker block(fComboTextBox);
  fComboTextBox->clear();
  for (const TNoteCategoryComboRow &row : CategoryRows(AStore)) {
    fComboTextBox->addItem(row.Name);
    const int index = fComboTextBox->count() - 1;
    fComboTextBox->setItemData(index, row.CategoryID, CategoryIDRole);
    fComboTextBox->setItemData(index, row.Indent, IndentRole);
    fComboTextBox->setItemData(index, row.IconName, IconRole);
  }
  // Adding the first item to an empty box can select it by itself, so the selection is reset here;
  // DoOnBeforeDropDown then selects the right row.
  fComboTextBox->setCurrentIndex(-1);
  SetText(text);
}

// Gives nullptr for an index out of range, including the -1 of no selection, and before the first
// opening has supplied a store.
PRT_Category TNoteCategoryComboCtrl::CategoryAt(int AIndex) const {
  if (!fComboTextBox || AIndex < 0 || AIndex >= fComboTextBox->count() || !fLocalObjectsStore ||
      !fLocalObjectsStore->Categories())
    return nullptr;
  return fLocalObjectsStore->Categories()->FindCategoryByID(
      fComboTextBox->itemData(AIndex, CategoryIDRole).toInt());
}

void TNoteCategoryComboCtrl::SetText(const QString &AText) {
  if (fComboTextBox && fComboTextBox->lineEdit()) {
    const QSignalBlocker block(fComboTextBox);
    fComboTextBox->lineEdit()->setText(AText);
    // setText leaves the cursor at the end, which would scroll a long name; moving it to 0 shows
    // the beginning.
    fComboTextBox->lineEdit()->setCursorPosition(0);
  }
}

QString TNoteCategoryComboCtrl::Text() const {
  return fComboTextBox && fComboTextBox->lineEdit() ? fComboTextBox->lineEdit()->text() : QString();
}
