// The tag text box; see vg_tagtextbox.h.
#include "ui/formbase/vg_tagtextbox.h"

#include "ui/controls/tvgcornerbutton.h"
#include "ui/formbase/taghelperform.h"
#include "ui/formbase/tfrmbasevg2.h"

#include "base/store/tqvlocalnotestore.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace {

// Added to a tag text's measured width to get its button's width: a text 40 pixels wide gives a
// button of 40 + 16 = 56.
constexpr int kTagBoxTextRoom = 16;
// Space kept after the text being typed, before the buttons that follow the caret.
constexpr int kTypedTextRoom = 12;
// A press up to this many pixels past a button's right edge still counts as that button.
constexpr int kMouseSlack = 6;

} // namespace

// Hands the box's events to the controller; the box keeps its own handling
// of every key the controller does not take.
class TvgTagTextBoxController::EventFilter : public QObject {
public:
  explicit EventFilter(TvgTagTextBoxController *AOwner) : fOwner(AOwner) {}

protected:
  // Only a key taken by HandleKeyDown is swallowed. Focus and mouse events return false, so the
  // box also handles them itself after the controller has reacted.
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    // A box in its destructor is no QLineEdit any more; it gets nothing.
    if (AWatched != fOwner->fBoxAlive.data() || qobject_cast<QLineEdit *>(AWatched) == nullptr)
      return false;
    switch (AEvent->type()) {
    case QEvent::KeyPress:
      return fOwner->HandleKeyDown(static_cast<QKeyEvent *>(AEvent)->key());
    case QEvent::FocusIn:
      fOwner->OnTagTextBoxEnterFocus();
      return false;
    case QEvent::FocusOut:
      fOwner->OnTagTextBoxKillFocus();
      return false;
    case QEvent::MouseButtonPress:
      fOwner->OnTagTextBoxMouseDown(static_cast<QMouseEvent *>(AEvent)->position().x());
      return false;
    default:
      return false;
    }
  }

private:
  TvgTagTextBoxController *fOwner;
};

// Works with a null box too: nothing is hooked then. fTextBox stays a raw pointer, so fBoxAlive is
// what tells whether it may still be used. fAlive is handed out only weakly, to the timer task,
// which can outlast this object.
TvgTagTextBoxController::TvgTagTextBoxController(PRT_Note ANote, QLineEdit *ATextBox,
                                                 TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : fTextBox(ATextBox), fBoxAlive(ATextBox), fApp(App), fUser(AUser), fNote(ANote),
      fAlive(std::make_shared<TvgTagTextBoxController *>(this)),
      fFilter(std::make_unique<EventFilter>(this)) {
  CursorPos = [] { return QCursor::pos(); };
  if (fBoxAlive.isNull())
    return;
  fTextBox->installEventFilter(fFilter.get());
  // These connections have no receiver object that would end them with the controller, so each is
  // kept in fConnections and cut in the destructor.
  fConnections << QObject::connect(fTextBox, &QLineEdit::editingFinished, [this] {
    if (OnChange)
      OnChange(fTextBox);
  });
  fConnections << QObject::connect(fTextBox, &QLineEdit::textChanged, [this] {
    UpdateTagButtonsBounds();
    fTextBox->update();
  });
  // The buttons are the box's children and go with it.
  fConnections << QObject::connect(fTextBox, &QObject::destroyed,
                                   [this] { fNoteTagButtons.clear(); });
  ShowHint(true);
  UpdateContentPadding();
}

// Callbacks are stopped first (timer, connections, event filter), so nothing calls in during the
// teardown. The helper goes before the pop-up it was built on.
TvgTagTextBoxController::~TvgTagTextBoxController() {
  StopCheckHideTimer();
  for (const QMetaObject::Connection &connection : std::as_const(fConnections))
    QObject::disconnect(connection);
  if (fBoxAlive)
    fTextBox->removeEventFilter(fFilter.get());
  fTagHelperCtrl.reset();
  delete fTagHelpForm.data();
  for (TvgCornerButton *button : std::as_const(fNoteTagButtons))
    delete button;
}

// A visible pop-up still shows the old note's tags, so it is hidden; the next ShowTagHelpForm
// fills it for the new note. The hide timer may keep running and is then reused.
void TvgTagTextBoxController::SetNote(PRT_Note ANote) {
  if (ANote == fNote)
    return;
  fNote = ANote;
  if (fTagHelpForm && fTagHelpForm->isVisible())
    fTagHelpForm->HideForm(nullptr);
}

// --- tags ----------------------------------------------------------------------

bool TvgTagTextBoxController::HasTag(const QString &ATag) const {
  // The comparison is exact, so tags that differ only in case are different tags.
  for (const TvgCornerButton *button : fNoteTagButtons)
    if (button->Text() == ATag)
      return true;
  return false;
}

// Joins the texts in display order; without tags the result is an empty string.
QString TvgTagTextBoxController::Tags() const {
  QStringList texts;
  for (const TvgCornerButton *button : fNoteTagButtons)
    texts << button->Text();
  return texts.join(u',');
}

TvgCornerButton *TvgTagTextBoxController::GetTagButton(int AIndex) const {
  return AIndex >= 0 && AIndex < fNoteTagButtons.size() ? fNoteTagButtons[AIndex] : nullptr;
}

// The box is the button's parent. The caller must put the button into fNoteTagButtons and lay out
// afterwards, as no position is set here.
TvgCornerButton *TvgTagTextBoxController::NewTagButton(const QString &ATag) {
  auto *button = new TvgCornerButton(fTextBox);
  button->setObjectName(QStringLiteral("tagbutton"));
  button->setFont(fTextBox->font());
  button->SetText(ATag);
  button->Fill = TvgBrush::Solid(QColor(0xFFDFF3CE));
  button->Stroke = TvgBrush::Solid(QColor(0xFFC1DEA6));
  button->TextColor = QColor(0xFF666666);
  button->resize(int(QFontMetricsF(fTextBox->font()).horizontalAdvance(ATag)) + kTagBoxTextRoom,
                 TagButtonHeight);
  button->OnClick = [this](TvgCornerButton *Sender) { DoTagButtonClick(Sender); };
  button->show();
  return button;
}

// Returns the last button made, or nullptr when the text held no new tag. It neither lays out nor
// notifies; callers follow with UpdateLayout and, for a change by the person, UpdateTagNotify.
TvgCornerButton *TvgTagTextBoxController::AddTag(const QString &ATag) {
  if (fBoxAlive.isNull())
    return nullptr;
  TvgCornerButton *last = nullptr;
  for (const QString &tag : SplitNoteTagText(ATag)) {
    if (HasTag(tag))
      continue;
    last = NewTagButton(tag);
    // With the caret at the end it moves along: caret 2 of 2 tags becomes 3 of 3. Anywhere else
    // the caret keeps its index and so stands before the inserted button.
    if (fCaretTagIndex >= fNoteTagButtons.size()) {
      fNoteTagButtons.append(last);
      fCaretTagIndex = int(fNoteTagButtons.size());
    } else {
      fNoteTagButtons.insert(fCaretTagIndex, last);
    }
  }
  if (last != nullptr) {
    fTextBox->clear();
    ShowHint(false);
    MarkHoldsTags();
  }
  return last;
}

// AIndex must be valid. Removing index 1 turns caret 3 into 2 but leaves caret 1 alone. Layout and
// notification are left to the caller.
void TvgTagTextBoxController::RemoveButtonAt(int AIndex) {
  delete fNoteTagButtons.takeAt(AIndex);
  // A caret after the removed button moves with the buttons; one before it
  // stays.
  if (fCaretTagIndex > AIndex)
    --fCaretTagIndex;
  MarkHoldsTags();
}

void TvgTagTextBoxController::MarkHoldsTags() {
  if (fBoxAlive)
    fTextBox->setProperty(TextBoxHoldsTags, !fNoteTagButtons.isEmpty());
}

// Removes one matching button and notifies; an unknown tag changes nothing and notifies nobody.
// Unlike UpdateTagNotify, this refreshes the pop-up's helper only if there already is one.
void TvgTagTextBoxController::DeleteTag(const QString &ATag) {
  for (int i = int(fNoteTagButtons.size()) - 1; i >= 0; --i) {
    if (fNoteTagButtons[i]->Text() != ATag)
      continue;
    RemoveButtonAt(i);
    UpdateLayout();
    if (fTagHelperCtrl)
      fTagHelperCtrl->UpdateHelpTagButtons();
    CallOnUpdateTag();
    return;
  }
}

// Does not call OnUpdateTag, and leaves any typed text in the box.
void TvgTagTextBoxController::ClearTags() {
  for (TvgCornerButton *button : std::as_const(fNoteTagButtons))
    delete button;
  fNoteTagButtons.clear();
  fCaretTagIndex = 0;
  MarkHoldsTags();
  UpdateLayout();
  ShowHint(true);
}

void TvgTagTextBoxController::CallOnUpdateTag() {
  if (!OnUpdateTag)
    return;
  // Key and focus handling reach this from inside Qt's event delivery, through which an exception
  // must not pass.
  try {
    OnUpdateTag();
  } catch (...) {
    // The owner's refresh failing leaves the tags as they are.
  }
}

// --- layout --------------------------------------------------------------------

void TvgTagTextBoxController::BeginUpdate() {
  // Calls nest; only the outermost pair switches painting off and on. Layout calls in between
  // still run.
  if (fUpdateCount++ == 0 && fBoxAlive)
    fTextBox->setUpdatesEnabled(false);
}

void TvgTagTextBoxController::EndUpdate() {
  // An EndUpdate without its BeginUpdate is ignored. The layout is done before painting resumes,
  // so no half-placed state is drawn.
  if (fUpdateCount == 0 || --fUpdateCount > 0)
    return;
  UpdateLayout();
  if (fBoxAlive)
    fTextBox->setUpdatesEnabled(true);
}

void TvgTagTextBoxController::SetCaretToStart() {
  fCaretTagIndex = 0;
  UpdateLayout();
}

void TvgTagTextBoxController::SetCaretToEnd() {
  fCaretTagIndex = int(fNoteTagButtons.size());
  UpdateLayout();
}

double TvgTagTextBoxController::TypedTextWidth() const {
  return QFontMetricsF(fTextBox->font()).horizontalAdvance(fTextBox->text());
}

// Moves the typed text behind the buttons left of the caret by means of the left text margin.
// Without tags it is 3, with the caret before all tags 0. Behind two buttons 56 and 40 wide it is
// -1 + 56 + 40 plus two gaps.
void TvgTagTextBoxController::UpdateContentPadding() {
  if (fBoxAlive.isNull())
    return;
  int left = 3;
  if (!fNoteTagButtons.isEmpty()) {
    left = fCaretTagIndex == 0 ? 0 : -1;
    for (int i = 0; i < fCaretTagIndex && i < fNoteTagButtons.size(); ++i)
      left += fNoteTagButtons[i]->width() + TagButtonGap;
  }
  QMargins margins = fTextBox->textMargins();
  if (margins.left() != left) {
    margins.setLeft(left);
    fTextBox->setTextMargins(margins);
  }
}

// Places the buttons in a row from x = 1, opening a hole for typed text at the caret. With caret
// 1, a first button 56 wide and text 30 wide, the second button lands at 1 + 56 + gap + 30 + 12. A
// caret at the end shifts nothing.
void TvgTagTextBoxController::UpdateTagButtonsBounds() {
  if (fBoxAlive.isNull())
    return;
  double x = 1;
  const bool typing = !fTextBox->text().isEmpty();
  const int top = (fTextBox->height() - TagButtonHeight) / 2;
  for (int i = 0; i < fNoteTagButtons.size(); ++i) {
    if (i == fCaretTagIndex && typing)
      x += TypedTextWidth() + kTypedTextRoom;
    fNoteTagButtons[i]->move(int(x), top);
    x += fNoteTagButtons[i]->width() + TagButtonGap;
  }
}

// Margin and button positions both derive from fCaretTagIndex and the button list, so a change to
// either needs this call to keep text and buttons from overlapping.
void TvgTagTextBoxController::UpdateLayout() {
  UpdateContentPadding();
  UpdateTagButtonsBounds();
  if (fBoxAlive)
    fTextBox->update();
}

// A box with the theme's own hint text draws only that one: the placeholder
// would draw the hint a second time over it.
void TvgTagTextBoxController::ShowHint(bool AIsShow) {
  if (!fBoxAlive)
    return;
  const bool themeHint = fTextBox->property(TextBoxHasInputHint).toBool();
  fTextBox->setPlaceholderText(AIsShow && !themeHint ? HintText : QString());
}

void TvgTagTextBoxController::UpdateTagNotify() {
  // Called for its side effect: it creates the pop-up and its helper if they do not exist yet.
  TagHelpForm();
  if (fTagHelperCtrl)
    fTagHelperCtrl->UpdateHelpTagButtons();
  CallOnUpdateTag();
}

// --- the box's events ------------------------------------------------------------

bool TvgTagTextBoxController::CommitTypedText() {
  const bool added = AddTag(fTextBox->text()) != nullptr;
  // AddTag clears the box only when it made a button. This also drops text that was a duplicate or
  // held no tag.
  fTextBox->clear();
  return added;
}

// Returns true when the key is used up. The box's text cursor and fCaretTagIndex together act as
// one caret running through text and tags.
bool TvgTagTextBoxController::HandleKeyDown(int AKey) {
  const bool blank = fTextBox->text().trimmed().isEmpty();
  const int count = int(fNoteTagButtons.size());
  switch (AKey) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    if (CommitTypedText()) {
      UpdateLayout();
      UpdateTagNotify();
    }
    // Taken even when no tag was added, so the box never sees Enter and does not emit
    // editingFinished for it.
    return true;
  case Qt::Key_Left:
    // Inside the text, or with no tag to the left, the key stays with the box.
    if (fTextBox->cursorPosition() != 0 || fCaretTagIndex == 0)
      return false;
    if (!blank && CommitTypedText())
      UpdateTagNotify();
    // At the end of 2 tags, typed text is first committed, giving caret 3, and this step brings it
    // to 2, just before the new tag.
    --fCaretTagIndex;
    UpdateLayout();
    return true;
  case Qt::Key_Right:
    if (!blank) {
      // Text turns into a tag only when its cursor is at the end and a tag follows; otherwise the
      // box moves its own cursor.
      if (fTextBox->cursorPosition() < fTextBox->text().size() || fCaretTagIndex >= count)
        return false;
      if (CommitTypedText())
        UpdateTagNotify();
      UpdateLayout();
      return true;
    }
    if (fCaretTagIndex < count) {
      ++fCaretTagIndex;
      UpdateLayout();
    }
    return true;
  case Qt::Key_Home:
    // Home and End also go on to the box, so its text cursor moves as well.
    SetCaretToStart();
    return false;
  case Qt::Key_End:
    SetCaretToEnd();
    return false;
  case Qt::Key_Backspace:
    // Tests the raw text, not the trimmed one: typed spaces are deleted by the box before a tag
    // is.
    if (!fTextBox->text().isEmpty() || fCaretTagIndex == 0)
      return false;
    RemoveButtonAt(fCaretTagIndex - 1);
    UpdateLayout();
    UpdateTagNotify();
    return true;
  default:
    return false;
  }
}

void TvgTagTextBoxController::OnTagTextBoxEnterFocus() {
  ShowHint(false);
  ShowTagHelpForm();
}

// Leaving the box commits what was typed. The hint returns only when neither tags nor text remain.
void TvgTagTextBoxController::OnTagTextBoxKillFocus() {
  if (!fTextBox->text().trimmed().isEmpty() && CommitTypedText()) {
    UpdateLayout();
    UpdateTagNotify();
  }
  ShowHint(fNoteTagButtons.isEmpty() && fTextBox->text().trimmed().isEmpty());
}

void TvgTagTextBoxController::OnTagTextBoxMouseDown(double AX) {
  fCaretTagIndex = int(fNoteTagButtons.size());
  // Finds the first button whose edge plus slack lies beyond the press. A button at x = 1, 56
  // wide, reaches to 63, so a press at 60 sets caret 1. While there are tags, the caret never
  // lands before the first one this way.
  for (int i = 0; i < fNoteTagButtons.size(); ++i)
    if (fNoteTagButtons[i]->geometry().right() + 1 + kMouseSlack > AX) {
      fCaretTagIndex = i + 1;
      break;
    }
  UpdateLayout();
  ShowTagHelpForm();
  fTextBox->setFocus(Qt::MouseFocusReason);
}

// Puts the caret behind the clicked tag, except that a caret standing before all tags stays there.
void TvgTagTextBoxController::DoTagButtonClick(TvgCornerButton *Sender) {
  ShowTagHelpForm();
  const int index = int(fNoteTagButtons.indexOf(Sender));
  if (fCaretTagIndex != 0 && index >= 0)
    fCaretTagIndex = index + 1;
  UpdateLayout();
  if (fBoxAlive)
    fTextBox->setFocus(Qt::MouseFocusReason);
}

// --- the pop-up ------------------------------------------------------------------

TfrmBaseVG2 *TvgTagTextBoxController::TagHelpForm() {
  // Made on first need, and again if the old pop-up was destroyed. The old helper is dropped first
  // because it belongs to that lost form.
  if (fTagHelpForm.isNull() && fBoxAlive) {
    fTagHelperCtrl.reset();
    fTagHelpForm = new TfrmBaseVG2(fTextBox, fApp, fUser);
    fTagHelpForm->setObjectName(QStringLiteral("TagHelpForm"));
    fTagHelperCtrl = std::make_unique<TTagHelperCtrl>(fTagHelpForm);
    fTagHelperCtrl->SetTagTextBoxController(this);
  }
  return fTagHelpForm;
}

void TvgTagTextBoxController::ShowTagHelpForm() {
  if (fNote == nullptr || fBoxAlive.isNull() || TagHelpForm() == nullptr)
    return;
  const QPoint at = fTextBox->mapToGlobal(QPoint(0, 0));
  // Placed 11 pixels below the box and 5 wider. This runs for a visible pop-up too, so it follows
  // a box that moved or was resized.
  fTagHelpForm->setGeometry(at.x(), at.y() + fTextBox->height() + 11, fTextBox->width() + 5,
                            std::max(1, fTagHelpForm->height()));
  if (fTagHelpForm->isVisible())
    return;
  // A check timer still running from an earlier showing is kept, so there is at most one.
  if (!fTagHelperCtrl->Execute(fNote, fUser) || fCheckHideTagHelpFormTimer != nullptr ||
      fApp == nullptr)
    return;
  PNormalTimerTask task = fApp->AddTimerTask(CheckHideInterval, QStringLiteral("TagHelpHide"));
  if (task == nullptr)
    return;
  task->IsLoop = true;
  // The application's timer task may fire after the controller is gone, so it holds no bare this;
  // when the lock fails, the task ends itself.
  std::weak_ptr<TvgTagTextBoxController *> alive = fAlive;
  task->OnTimerEvent = [alive](PNormalTimerTask ATask) {
    if (std::shared_ptr<TvgTagTextBoxController *> owner = alive.lock()) {
      (*owner)->DoCheckHideTagHelpFormTimerProc(ATask);
      return;
    }
    ATask->IsLoop = false;
    ATask->ActiveStatus = TimerTaskFinished;
  };
  // Armed only once its loop flag and handler are set.
  task->ActiveStatus = TimerTaskArmed;
  fCheckHideTagHelpFormTimer = task;
}

// Only flags the task as finished and forgets it. The task is not deleted here, as this can run
// inside its own handler.
void TvgTagTextBoxController::StopCheckHideTimer() {
  if (fCheckHideTagHelpFormTimer == nullptr)
    return;
  fCheckHideTagHelpFormTimer->IsLoop = false;
  fCheckHideTagHelpFormTimer->ActiveStatus = TimerTaskFinished;
  fCheckHideTagHelpFormTimer = nullptr;
}

// Runs at each timer tick. While the pop-up is hidden it just waits, leaving the task in place for
// the next showing.
void TvgTagTextBoxController::DoCheckHideTagHelpFormTimerProc(PNormalTimerTask) {
  if (fTagHelpForm.isNull() || !fTagHelpForm->isVisible() || fBoxAlive.isNull())
    return;
  QRect area = fTagHelpForm->frameGeometry();
  // The area reaches up to 10 pixels above the box, so the pointer can cross the gap between box
  // and pop-up. A pop-up at x = 100, 205 wide, then covers x from 96 to 314.
  area.setTop(fTextBox->mapToGlobal(QPoint(0, 0)).y() - 10);
  area.adjust(-4, 0, 10, 10);
  if (area.contains(CursorPos()))
    return;
  // Clearing the timer pointer lets the next ShowTagHelpForm start a fresh task.
  StopCheckHideTimer();
  fTagHelpForm->HideForm(nullptr);
}
