// The editor's find bar; see teditorfindjuictrl.h.
#include "ui/dialogs/teditorfindjuictrl.h"

#include "ui/dialogs/dialogbinding.h"
#include "ui/editor/quivet_note_editor.h"
#include "ui/forms/juicontrols.h"

#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace {

// A chevron pointing up (previous) or down (next), drawn for the buttons.
QPixmap Chevron(bool AUp, const QColor &AColour) {
  // Screen y grows downward, so an upward chevron has its ends low and its tip high: ends at y
  // 13.5, tip at (11, 8.5). For the downward one the two values swap. Both stay centred in the 22
  // by 22 picture.
  QPixmap picture(22, 22);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(AColour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const qreal y0 = AUp ? 13.5 : 8.5, y1 = AUp ? 8.5 : 13.5;
  QPainterPath path;
  path.moveTo(6, y0);
  path.lineTo(11, y1);
  path.lineTo(16, y0);
  p.drawPath(path);
  return picture;
}

TJuiBitmapStateButton *MakeArrowButton(QWidget *AParent, const char *AName, bool AUp,
                                       const QString &ATip) {
  auto *button = new TJuiBitmapStateButton(AParent);
  button->setObjectName(QLatin1String(AName));
  button->setToolTip(ATip);
  button->SetPicture(Chevron(AUp, QColor(0x55, 0x5B, 0x66)));
  button->SetHoverPicture(Chevron(AUp, QColor(0x3C, 0x8D, 0xDE)));
  button->SetPressedPicture(Chevron(AUp, QColor(0x2F, 0x78, 0xC2)));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Forwards the keyword box's keys to the controller.
class TFindKeys : public QObject {
public:
  // AHandle gets the Qt key code and says whether the key is used up.
  TFindKeys(QObject *AParent, std::function<bool(int)> AHandle)
      : QObject(AParent), fHandle(std::move(AHandle)) {}

protected:
  bool eventFilter(QObject *, QEvent *AEvent) override {
    // A true result stops the event here, so the box does not also act on the key: without that,
    // Up and Down would step through the combo's items. The cast is reached only for key presses,
    // the type it needs.
    return AEvent->type() == QEvent::KeyPress && fHandle(static_cast<QKeyEvent *>(AEvent)->key());
  }

private:
  std::function<bool(int)> fHandle;
};

} // namespace

TEditorFindJuiCtrl::~TEditorFindJuiCtrl() {
  // A virtual call in a destructor runs this class's CloseFind, not a subclass's. The editor core
  // must therefore still be alive here, or have been set to null before.
  CloseFind();
}

void TEditorFindJuiCtrl::SetEdit_Keywords(QComboBox *ABox) {
  fEdit_Keywords = ABox;
}

QString TEditorFindJuiCtrl::TextToFind() const {
  return fEdit_Keywords ? fEdit_Keywords->currentText() : QString();
}

QStringList TEditorFindJuiCtrl::HistoryItems() const {
  QStringList items;
  if (fEdit_Keywords)
    for (int i = 0; i < fEdit_Keywords->count(); ++i)
      items << fEdit_Keywords->itemText(i);
  return items;
}

void TEditorFindJuiCtrl::SetHistoryItems(const QStringList &AItems) {
  if (!fEdit_Keywords)
    return;
  // Clearing and refilling an editable combo changes its edit text, so what the person typed is
  // kept aside and put back last.
  const QString text = fEdit_Keywords->currentText();
  fEdit_Keywords->clear();
  fEdit_Keywords->addItems(AItems);
  fEdit_Keywords->setEditText(text);
}

void TEditorFindJuiCtrl::AfterLoadJui() {
  TBaseVgJuiFormCtrl::AfterLoadJui();
  if (!fEdit_Keywords)
    return;
  // In an editable combo the inner line edit holds the keyboard focus and sees the keys first; the
  // box itself is only the fallback. The filter is a child of the object it watches and goes with
  // it.
  QObject *keys = fEdit_Keywords->lineEdit() ? static_cast<QObject *>(fEdit_Keywords->lineEdit())
                                             : fEdit_Keywords.data();
  keys->installEventFilter(new TFindKeys(keys, [this](int AKey) { return HandleKey(AKey); }));
  QObject::connect(fEdit_Keywords, &QComboBox::editTextChanged, fEdit_Keywords,
                   [this] { RefreshFindResults(); });
}

bool TEditorFindJuiCtrl::HandleKey(int AKey) {
  switch (AKey) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    AddToHistory(TextToFind());
    // The text is in the history before the search runs; AddToHistory blocks the box's signals, so
    // this remains one search.
    DoSearch(true);
    return true;
  case Qt::Key_Escape:
    if (fEdit_Keywords)
      fEdit_Keywords->setEditText({});
    return false; // the window closes on it too
  case Qt::Key_Up:
    DoSearch(false);
    return true;
  case Qt::Key_Down:
    DoSearch(true);
    return true;
  default:
    return false;
  }
}

// A keyword is added at the end unless it is the first item already; an
// older copy further down the list moves to the end.
void TEditorFindJuiCtrl::AddToHistory(const QString &AText) {
  if (!fEdit_Keywords || AText.isEmpty())
    return;
  if (fEdit_Keywords->count() > 0 && fEdit_Keywords->itemText(0) == AText)
    return;
  // Removing and adding items can change the edit text, and each change would start a search
  // through editTextChanged; signals stay blocked until the text is restored below. Example: with
  // "a", "b", "c" in the list, adding "b" finds it at 1, removes it and leaves "a", "c", "b".
  const QSignalBlocker quiet(fEdit_Keywords);
  if (const int at = fEdit_Keywords->findText(AText, Qt::MatchExactly); at > 0)
    fEdit_Keywords->removeItem(at);
  fEdit_Keywords->addItem(AText);
  fEdit_Keywords->setEditText(AText);
}

void TEditorFindJuiCtrl::DoSearch(bool AIsNext) {
  const QString text = TextToFind();
  try {
    // A changed text always starts with AIsNext false, whatever direction was asked; only a
    // repeated text uses the direction. Typing "ab" gives FindText("ab", false), and Enter after
    // it gives FindText("ab", true). A text that becomes empty is passed on once, and repeating it
    // does nothing.
    if (text != fLastTextFind && HasEditor()) {
      FindText(text, false);
      fLastTextFind = text;
    } else if (!text.isEmpty() && HasEditor()) {
      FindText(text, AIsNext);
      fLastTextFind = text;
    }
  } catch (...) {
    // fLastTextFind is left as it was when the find throws, so the same new text counts as changed
    // again at the next try.
    fNeedReload = true;
  }
}

void TEditorFindJuiCtrl::FindText(const QString &AText, bool AIsNext) {
  // No null check here: DoSearch asks HasEditor first. A subclass whose HasEditor is true without
  // a core must override this method too.
  fEditCore->FindText(AText, AIsNext);
}

void TEditorFindJuiCtrl::CloseFind() {
  if (!fEditCore)
    return;
  // The destructor comes through here, and an exception leaving a destructor would end the
  // program.
  try {
    fEditCore->CloseFindForm();
  } catch (...) {
    // The page is going anyway.
  }
}

void TEditorFindJuiCtrl::FocusEditor() {
  if (!fEditCore)
    return;
  try {
    fEditCore->SetFocus();
  } catch (...) {
    // A page that cannot take the focus leaves it where it is.
  }
}

bool TEditorFindJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  if (TBaseVgJuiFormCtrl::DoButtonClickEvent(AButtonName))
    return true;
  const bool previous = AButtonName.compare(QLatin1String("btnPrev"), Qt::CaseInsensitive) == 0;
  const bool next = AButtonName.compare(QLatin1String("btnNext"), Qt::CaseInsensitive) == 0;
  if (!previous && !next)
    return false;
  // Exactly one of the two names matched, so next being false means previous.
  DoSearch(next);
  if (fEdit_Keywords) {
    // The click took the focus from the box; it goes back with the text selected, so typing
    // replaces the keyword.
    fEdit_Keywords->setFocus(Qt::OtherFocusReason);
    if (QLineEdit *edit = fEdit_Keywords->lineEdit())
      edit->selectAll();
  }
  return true;
}

TfrmFind::TfrmFind(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                   TEditorFindJuiCtrl *ACtrl, const QString &AThemeFile)
    : TfrmBaseVG(AOwner, App, AUser),
      fCtrl(ACtrl ? ACtrl : new TEditorFindJuiCtrl(this, App, true)) {
  setWindowTitle(QStringLiteral("查找"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  SetIsCloseOnCancelKey(true);
  resize(ClientWidth, ClientHeight);
  auto *background = new TvgQVJuiRect(vgRoot1());
  background->setObjectName(QStringLiteral("Rectangle1"));
  background->SetFillColor(QColor(0xF6, 0xF6, 0xF6));
  background->SetStrokeColor(QColor(0xD5, 0xDB, 0xE3));
  background->setGeometry(0, 0, ClientWidth, ClientHeight);
  fKeywords = new TvgQVJuiComboTextBox(background);
  fKeywords->setObjectName(QStringLiteral("cmbKeywords"));
  fKeywords->setEditable(true);
  // Enter would otherwise make the combo insert the text by itself; the history is kept by
  // AddToHistory alone.
  fKeywords->setInsertPolicy(QComboBox::NoInsert);
  fKeywords->setProperty("juiStyleResource", QStringLiteral("ComboTextBox2Style1"));
  fKeywords->setFont(QFont(QStringLiteral("微软雅黑")));
  fKeywords->setGeometry(12, 17, 274, 22);
  fPrevious = MakeArrowButton(background, "btnPrevious", true, QStringLiteral("查找上一处"));
  fPrevious->setGeometry(292, 17, 22, 22);
  fNext = MakeArrowButton(background, "btnNext", false, QStringLiteral("查找下一处"));
  fNext->setGeometry(316, 17, 23, 22);
  SetFormCtrl(fCtrl);
  fCtrl->SetForm(this);
  // A controller passed in as ACtrl is marked as owned too, like the one made above.
  fCtrl->SetIsOwned(true);
  // The box must be known before AfterLoadJui runs, which returns early without it and would leave
  // keys and typing unconnected.
  fCtrl->SetEdit_Keywords(fKeywords);
  if (!AThemeFile.isEmpty() && QFileInfo(AThemeFile).isFile())
    LoadJuiFile(this, vgRoot1(), QFileInfo(AThemeFile).absolutePath(), AThemeFile);
  else
    fCtrl->AfterLoadJui();
  // The controller answers to "btnPrev" while the button object is called "btnPrevious", so the
  // name is given here explicitly.
  QObject::connect(fPrevious, &QAbstractButton::clicked, this,
                   [this] { fCtrl->DoButtonClickEvent(QStringLiteral("btnPrev")); });
  QObject::connect(fNext, &QAbstractButton::clicked, this,
                   [this] { fCtrl->DoButtonClickEvent(QStringLiteral("btnNext")); });
  fKeywords->setFocus(Qt::OtherFocusReason);
}

// Left to the window manager, the bar lands wherever it puts new windows,
// often in a corner far from the editor it searches; it is designed to open
// in the middle of the screen, above every window.
void TfrmFind::ShowForm(QObject *Sender) {
  if (!isVisible())
    SetCenterOnScreen(true);
  TfrmBaseVG::ShowForm(Sender);
}

void TfrmFind::keyPressEvent(QKeyEvent *AEvent) {
  if (AEvent->key() == Qt::Key_Escape) {
    // HandleKey lets Escape through after emptying the box, and it ends here. The focus request
    // goes out while the bar is still open; nothing of the window is used after CloseForm.
    fCtrl->FocusEditor();
    CloseForm(this);
    return;
  }
  TfrmBaseVG::keyPressEvent(AEvent);
}
