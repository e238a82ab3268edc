// The tag helper; see taghelperform.h.
#include "ui/formbase/taghelperform.h"

#include "ui/controls/tvgcornerbutton.h"
#include "ui/formbase/tfrmbasevg2.h"
#include "ui/formbase/vg_tagtextbox.h"
#include "ui/theme/qvuivgstyle.h"

#include "base/bases/tqvbaseuser.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/store/tqvlocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <optional>

namespace {

// Rows start at x = 8 and y = 8. Buttons stand 5 apart, and a new row lies 20 + 6 = 26 lower, so
// row tops are 8, 34, 60.
constexpr int kRowStart = 8;
constexpr int kRowGap = 6;
constexpr int kButtonGap = 5;
constexpr int kTextRoom = 16;

// The state letter is also a guard: the methods that set a state return early when the button
// already carries it, so repeated calls cost no repaint.
const char kNormal[] = "n";
const char kHover[] = "a";
const char kHas[] = "d";

void SetColors(TvgCornerButton *AButton, QRgb AFill, QRgb AStroke, QRgb AText) {
  AButton->Fill = TvgBrush::Solid(QColor::fromRgba(AFill));
  AButton->Stroke = TvgBrush::Solid(QColor::fromRgba(AStroke));
  AButton->TextColor = QColor::fromRgba(AText);
  AButton->update();
}

} // namespace

// Walks one level of children under the tag root, siblings in order, and returns copied names. A
// missing link on the way (user, store, categories, root) gives an empty list.
QStringList AccountTagNames(TQVBaseQuivetUser *AUser) {
  TQVBaseLocalObjectsStore *local = AUser != nullptr ? AUser->LocalStore() : nullptr;
  TQVBaseLocalCategoryStore *categories = local != nullptr ? local->Categories() : nullptr;
  PRT_Category root = categories != nullptr ? categories->Category_Tags() : nullptr;
  if (root == nullptr)
    return {};
  // Other threads change the tag list under the concrete store's lock.
  std::optional<std::unique_lock<std::recursive_mutex>> lock;
  // Lock() belongs to the concrete store, hence the cast; with another store the optional stays
  // empty. The lock is held until the function returns, so it covers the whole walk.
  if (auto *store = dynamic_cast<TQVLocalCategoryStore *>(categories))
    lock = store->Lock();
  QStringList names;
  for (PRT_CategoryNode node = root->ChildCategorys.FirstCategory; node != nullptr;
       node = node->NextSibling)
    if (node->Category != nullptr)
      names << node->Category->RemoteInfo.CategoryName;
  return names;
}

// The form's widget tree owns everything built here: the background hangs on the hud, the scroll
// box on the background, and setWidget hands the content to the scroll box.
TTagHelperCtrl::TTagHelperCtrl(TfrmBaseVG2 *ATagForm) : fForm(ATagForm) {
  QWidget *hud = ATagForm->vgHudWindow1();
  fBackground = new TvgRectangle(hud);
  fBackground->setObjectName(QStringLiteral("rtBackground"));
  fBackground->Fill = TvgBrush::Solid(QColor(0xFFFAFAFA));
  fBackground->Stroke = TvgBrush::Solid(QColor(0xFFCBCBCB));
  fBackground->SetHitTest(true);
  fBackground->SetAlign(TvgAlign::Client);
  fScrollBox = new QScrollArea(fBackground);
  fScrollBox->setObjectName(QStringLiteral("bgScrollbox"));
  fScrollBox->setFrameShape(QFrame::NoFrame);
  fScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A scroll area accepts focus by default, which would take the keyboard from the tag text box.
  fScrollBox->setFocusPolicy(Qt::NoFocus);
  // The content follows the viewport's width but keeps the minimum height set in Execute; that
  // difference is what scrolls.
  fScrollBox->setWidgetResizable(true);
  TvgScrollBoxCtrl().DoOnScrollboxApplyResource(fScrollBox);
  fContent = new TvgRectangle;
  fContent->setObjectName(QStringLiteral("rtContent"));
  fContent->Fill = TvgBrush::Solid(QColor(0xFFFAFAFA));
  fContent->SetHitTest(true);
  fScrollBox->setWidget(fContent);
}

// The buttons' handlers capture this, and the form may outlive the controller, so the buttons go
// first. Those the form has already freed are null in their QPointers.
TTagHelperCtrl::~TTagHelperCtrl() {
  ClearHelpTagButtons();
}

QList<TvgCornerButton *> TTagHelperCtrl::HelpTagButtons() const {
  QList<TvgCornerButton *> buttons;
  for (const QPointer<TvgCornerButton> &button : fHelpTagButtons)
    if (button)
      buttons << button;
  return buttons;
}

bool TTagHelperCtrl::BoxHasTag(const QString &ATag) const {
  return fTagTextBoxController != nullptr && fTagTextBoxController->HasTag(ATag);
}

// Creates the button at its final size but does not place it; PlaceInRows does that. Blankness is
// tested on a trimmed copy, while the button keeps the exact text. fForm is checked because
// fContent dies with the form.
TvgCornerButton *TTagHelperCtrl::AddTag(const QString &ATag) {
  if (ATag.trimmed().isEmpty() || fForm.isNull())
    return nullptr;
  auto *button = new TvgCornerButton(fContent);
  button->setObjectName(QStringLiteral("tagbutton"));
  if (QLineEdit *box = fTagTextBoxController ? fTagTextBoxController->TextBox() : nullptr) {
    // The box's look, not the pop-up's bold caption font.
    QFont font = box->font();
    // With each property marked as set, Qt inherits nothing from the parent; otherwise the
    // pop-up's bold could merge back in.
    font.setResolveMask(QFont::AllPropertiesResolved);
    button->setFont(font);
  }
  button->SetText(ATag);
  button->resize(int(button->TextWidth(ATag)) + kTextRoom, DefaultTagButtonHeight);
  fHelpTagButtons << button;
  // Normal comes first to give a new button its handlers and colours; a tag the box has is then
  // switched to "d".
  HelpTagButtonNormal(button);
  if (BoxHasTag(ATag))
    HelpTagButtonDisable(button);
  button->show();
  return button;
}

// Deletes at once, not through the event loop, so a button's own handler must not call this.
void TTagHelperCtrl::ClearHelpTagButtons() {
  for (const QPointer<TvgCornerButton> &button : std::as_const(fHelpTagButtons))
    delete button.data();
  fHelpTagButtons.clear();
}

// A button under the mouse whose tag the box lacks falls back from "a" to "n" until the mouse
// enters it again.
void TTagHelperCtrl::UpdateHelpTagButtons() {
  for (TvgCornerButton *button : HelpTagButtons()) {
    if (BoxHasTag(button->Text()))
      HelpTagButtonDisable(button);
    else
      HelpTagButtonNormal(button);
  }
}

// Also serves as the mouse-leave handler, taking a button from "a" back to "n".
void TTagHelperCtrl::HelpTagButtonNormal(TvgCornerButton *AControl) {
  if (AControl->TagString == QLatin1String(kNormal))
    return;
  AControl->TagString = QLatin1String(kNormal);
  AControl->OnMouseEnter = [this](TvgCornerButton *Sender) { DoHelpTagButtonMouseEnter(Sender); };
  AControl->OnMouseLeave = [this](TvgCornerButton *Sender) { HelpTagButtonNormal(Sender); };
  AControl->OnClick = [this](TvgCornerButton *Sender) { DoHelpAddTagButtonOnClick(Sender); };
  SetColors(AControl, 0xFFF0F0F0, 0xFFD2D2D2, 0xFF666666);
}

void TTagHelperCtrl::DoHelpTagButtonMouseEnter(TvgCornerButton *Sender) {
  if (Sender->TagString == QLatin1String(kHover))
    return;
  Sender->TagString = QLatin1String(kHover);
  // The present text colour is passed back in, so hovering changes fill and stroke alone.
  SetColors(Sender, 0xFFF8E5B1, 0xFFE2CE91, Sender->TextColor.rgba());
}

void TTagHelperCtrl::HelpTagButtonDisable(TvgCornerButton *AControl) {
  if (AControl->TagString == QLatin1String(kHas))
    return;
  AControl->TagString = QLatin1String(kHas);
  // Without this, a mouse leaving the button would turn "d" into "n" though the box still has the
  // tag.
  AControl->OnMouseEnter = nullptr;
  AControl->OnMouseLeave = nullptr;
  AControl->OnClick = [this](TvgCornerButton *Sender) { DoHelpDeleteTagButtonOnClick(Sender); };
  SetColors(AControl, 0xFFD1D1D1, 0xFFC5C5C5, 0xFF505050);
}

void TTagHelperCtrl::DoHelpAddTagButtonOnClick(TvgCornerButton *Sender) {
  if (fTagTextBoxController == nullptr)
    return;
  fTagTextBoxController->BeginUpdate();
  // The caret moves and the notice goes out when AddTag returns an object; the button turns "d" in
  // either case.
  if (fTagTextBoxController->AddTag(Sender->Text()) != nullptr) {
    fTagTextBoxController->SetCaretToEnd();
    fTagTextBoxController->UpdateTagNotify();
  }
  fTagTextBoxController->EndUpdate();
  HelpTagButtonDisable(Sender);
}

void TTagHelperCtrl::DoHelpDeleteTagButtonOnClick(TvgCornerButton *Sender) {
  if (fTagTextBoxController == nullptr)
    return;
  fTagTextBoxController->BeginUpdate();
  fTagTextBoxController->DeleteTag(Sender->Text());
  fTagTextBoxController->EndUpdate();
  HelpTagButtonNormal(Sender);
}

// AX and AY carry the next free spot from call to call. In a form 306 wide, buttons of 90 with
// AExtra 1 land at x = 8, 103 and 198; the fourth would need 293 + 91 = 384, so it goes to x = 8,
// one row down. The form's width is used because the content may not be laid out yet.
void TTagHelperCtrl::PlaceInRows(TvgCornerButton *AButton, int AExtra, int &AX, int &AY) {
  if (fForm->width() < AX + AButton->width() + AExtra) {
    AY += DefaultTagButtonHeight + kRowGap;
    AX = kRowStart;
  }
  AButton->move(AX, AY);
  AX += AButton->width() + kButtonGap;
}

bool TTagHelperCtrl::Execute(PRT_Note ANote, TQVBaseQuivetUser *AUser) {
  if (fForm.isNull() || ANote == nullptr)
    return false;
  // A pop-up already on screen keeps its buttons and their states; nothing is refilled.
  if (fForm->isVisible())
    return true;
  ClearHelpTagButtons();
  const QStringList noteTags = SplitNoteTagText(ANote->RemoteInfo.Tags);
  int x = kRowStart;
  int y = kRowStart;
  for (const QString &tag : noteTags)
    if (TvgCornerButton *button = AddTag(tag))
      PlaceInRows(button, 1, x, y);
  // The account's tags follow the note's own, leaving out those the note has already shown.
  for (const QString &name : AccountTagNames(AUser))
    if (!noteTags.contains(name))
      if (TvgCornerButton *button = AddTag(name))
        PlaceInRows(button, 2, x, y);
  if (HelpTagButtons().isEmpty())
    return false;
  // y is the top of the last row. One row gives 8 + 40 + 16 = 64, three give 60 + 20 + 8 = 88.
  // With 25 rows y is 632 and height 660: the form stops at 600 and the content, 658 high,
  // scrolls.
  const int height =
      y == kRowStart ? y + 2 * DefaultTagButtonHeight + 16 : y + DefaultTagButtonHeight + 8;
  const int formHeight = std::min(height, MaxFormHeight);
  fForm->resize(fForm->width(), formHeight);
  fScrollBox->setGeometry(1, 1, fForm->width() - 2, formHeight - 2);
  // Inside the 1-unit border of the background.
  fContent->setMinimumHeight(height - 2);
  fForm->ShowForm(nullptr);
  return true;
}
