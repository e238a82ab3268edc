// The client's own controls; see vg_controls_n.h.
#include "ui/controls/vg_controls_n.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <array>
#include <utility>

namespace {

// Implements window buttons, hot-key capture and several painted controls. The window buttons act
// on the top-level widget they sit in. In the hot-key box, Qt key events become virtual-key codes
// and modifier bits, HotKeyDown turns these into text, and the pair is stored only if it is usable
// and the owner callback allows it. The highlighted text paints its marks and then lets its base
// class draw the text over them, while the picture button and the tree row choose their look from
// hover, press, focus or selection state.
constexpr uint32_t VK_TAB = 0x09;
// HotKeyUp lets this key through on release even after a usable press, because Windows reports
// Print Screen only when it is released.
constexpr uint32_t VK_SNAPSHOT = 0x2C;

// The key names of hot keys, in the settings' order.
constexpr std::array<std::pair<uint32_t, const char *>, 48> kKeyNames = {{
    {0x70, "F1"},         {0x71, "F2"},    {0x72, "F3"},     {0x73, "F4"},
    {0x74, "F5"},         {0x75, "F6"},    {0x76, "F7"},     {0x77, "F8"},
    {0x78, "F9"},         {0x79, "F10"},   {0x7A, "F11"},    {0x7B, "F12"},
    {0x60, "Num0"},       {0x61, "Num1"},  {0x62, "Num2"},   {0x63, "Num3"},
    {0x64, "Num4"},       {0x65, "Num5"},  {0x66, "Num6"},   {0x67, "Num7"},
    {0x68, "Num8"},       {0x69, "Num9"},  {0x6A, "Num*"},   {0x6B, "Num+"},
    {0x6D, "Num-"},       {0x6F, "Num/"},  {0x21, "PageUp"}, {0x22, "PageDown"},
    {0x23, "End"},        {0x24, "Home"},  {0x25, "Left"},   {0x26, "Up"},
    {0x27, "Right"},      {0x28, "Down"},  {0x2D, "Insert"}, {0x2C, "PrintScreen"},
    {0x91, "ScrollLock"}, {0x13, "Pause"}, {0xDB, "["},      {0xDD, "]"},
    {0xDC, "\\"},         {0xBA, ";"},     {0xDE, "'"},      {0xBC, ","},
    {0xBE, "."},          {0xBF, "/"},     {0xBD, "-"},      {0xBB, "="},
}};

// The window a control belongs to, as a top-level widget.
QWidget *FormOf(QWidget *AControl) {
  // window() gives the control itself when it has no parent window, so the result is null only for
  // a null control.
  return AControl != nullptr ? AControl->window() : nullptr;
}

void ToggleMaximised(QWidget *AForm) {
  if (AForm == nullptr)
    return;
  if (AForm->isMaximized())
    AForm->showNormal();
  else
    AForm->showMaximized();
}

} // namespace

// --- window buttons ---------------------------------------------------------

TvgMiniButton::TvgMiniButton(QWidget *AParent) : TvgBitmapStateButton(AParent) {
  resize(20, 20);
}

// The base call must follow in every case: it clears the down state and runs OnClick.
void TvgMiniButton::mouseReleaseEvent(QMouseEvent *AEvent) {
  if (AEvent->button() == Qt::LeftButton && MiniForm)
    if (QWidget *form = FormOf(this))
      form->showMinimized();
  TvgBitmapStateButton::mouseReleaseEvent(AEvent);
}

TvgMaxButton::TvgMaxButton(QWidget *AParent) : TvgBitmapStateButton(AParent) {
  resize(20, 20);
}

void TvgMaxButton::mouseReleaseEvent(QMouseEvent *AEvent) {
  if (AEvent->button() == Qt::LeftButton && MaxForm)
    ToggleMaximised(FormOf(this));
  TvgBitmapStateButton::mouseReleaseEvent(AEvent);
}

// windowHandle() is null until the native window exists. That case, a null AWindow and a refused
// system move all give false, which tells the caller to move the window itself.
bool StartWindowMove(QWidget *AWindow) {
  QWindow *handle = AWindow != nullptr ? AWindow->windowHandle() : nullptr;
  return handle != nullptr && handle->startSystemMove();
}

TvgDragWinButton::TvgDragWinButton(QWidget *AParent) : TvgVisualObject(AParent) {
  setFocusPolicy(Qt::NoFocus);
  resize(20, 20);
}

void TvgDragWinButton::mousePressEvent(QMouseEvent *AEvent) {
  if (AEvent->button() != Qt::LeftButton)
    return;
  // Set before the maximised check, so a release over a maximised window still runs OnClick
  // although no drag starts.
  fPressing = true;
  QWidget *form = FormOf(this);
  if (form == nullptr || form->isMaximized())
    return;
  // Without a system move loop (no window manager) the button follows the
  // pointer itself.
  fDragging = !StartWindowMove(form);
  // With the window at (300, 200) and the press at (310, 215) the offset is (10, 15); moving the
  // pointer to (350, 240) then puts the window at (340, 225).
  fDragOffset = AEvent->globalPosition().toPoint() - form->pos();
}

void TvgDragWinButton::mouseMoveEvent(QMouseEvent *AEvent) {
  if (fDragging)
    FormOf(this)->move(AEvent->globalPosition().toPoint() - fDragOffset);
}

void TvgDragWinButton::mouseReleaseEvent(QMouseEvent *) {
  fDragging = false;
  // Taking and clearing the flag in one step gives one OnClick per press; a release without a
  // recorded press does nothing.
  if (!std::exchange(fPressing, false))
    return;
  if (OnClick)
    OnClick();
}

// Qt delivers the second press of a double click here instead of to mousePressEvent. As fPressing
// is not set, that press starts no drag and its release runs no second OnClick. DisableDoubleClick
// suppresses OnDblClick as well as the toggle.
void TvgDragWinButton::mouseDoubleClickEvent(QMouseEvent *AEvent) {
  if (AEvent->button() != Qt::LeftButton || DisableDoubleClick)
    return;
  ToggleMaximised(FormOf(this));
  if (OnDblClick)
    OnDblClick();
}

// --- hot keys ---------------------------------------------------------------

THotKeyText HotKeyToText(uint32_t AKey, uint32_t AModifiers) {
  THotKeyText result;
  // The prefixes come in this fixed order whatever the bit values: modifiers 3 with key 0x41 give
  // "Ctrl + Alt + A".
  if (AModifiers & HotKeyCtrl)
    result.Text += QStringLiteral("Ctrl + ");
  if (AModifiers & HotKeyShift)
    result.Text += QStringLiteral("Shift + ");
  if (AModifiers & HotKeyAlt)
    result.Text += QStringLiteral("Alt + ");
  if (AModifiers & HotKeyWin)
    result.Text += QStringLiteral("Win + ");
  // For digits and capital letters the virtual-key code equals the character code, so 0x35 becomes
  // "5" without a table entry.
  if ((AKey >= 0x30 && AKey <= 0x39) || (AKey >= 0x41 && AKey <= 0x5A)) {
    result.Text += QChar(char16_t(AKey));
    result.Usable = true;
    return result;
  }
  // A code missing from the table stays unusable: Delete (0x2E) has a virtual-key code but no name
  // here, so it cannot become a hot key.
  for (const auto &[key, name] : kKeyNames)
    if (key == AKey) {
      result.Text += QLatin1String(name);
      result.Usable = true;
      break;
    }
  return result;
}

uint32_t VirtualKeyOfQtKey(int AQtKey, bool AKeypad) {
  // The number pad has its own digit codes: 7 gives 0x67 there and 0x37 on the main keys.
  if (AQtKey >= Qt::Key_0 && AQtKey <= Qt::Key_9)
    return (AKeypad ? 0x60 : 0x30) + (AQtKey - Qt::Key_0);
  if (AQtKey >= Qt::Key_A && AQtKey <= Qt::Key_Z)
    return 0x41 + (AQtKey - Qt::Key_A);
  // F13 to F24 get codes 0x7C to 0x87, but kKeyNames ends at F12, so HotKeyToText reports them as
  // not usable.
  if (AQtKey >= Qt::Key_F1 && AQtKey <= Qt::Key_F24)
    return 0x70 + (AQtKey - Qt::Key_F1);
  // Backtab shares the code of Tab, so Shift+Tab is treated as Tab too. The modifier keys have
  // entries so that pressing one alone gives a nonzero code and HotKeyDown can show it.
  static const std::pair<int, uint32_t> table[] = {
      {Qt::Key_Asterisk, 0x6A},    {Qt::Key_Plus, 0x6B},         {Qt::Key_PageUp, 0x21},
      {Qt::Key_PageDown, 0x22},    {Qt::Key_End, 0x23},          {Qt::Key_Home, 0x24},
      {Qt::Key_Left, 0x25},        {Qt::Key_Up, 0x26},           {Qt::Key_Right, 0x27},
      {Qt::Key_Down, 0x28},        {Qt::Key_Insert, 0x2D},       {Qt::Key_Delete, 0x2E},
      {Qt::Key_Print, 0x2C},       {Qt::Key_ScrollLock, 0x91},   {Qt::Key_Pause, 0x13},
      {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BracketRight, 0xDD}, {Qt::Key_Backslash, 0xDC},
      {Qt::Key_Semicolon, 0xBA},   {Qt::Key_Apostrophe, 0xDE},   {Qt::Key_Comma, 0xBC},
      {Qt::Key_Period, 0xBE},      {Qt::Key_Equal, 0xBB},        {Qt::Key_Tab, 0x09},
      {Qt::Key_Backtab, 0x09},     {Qt::Key_Escape, 0x1B},       {Qt::Key_Return, 0x0D},
      {Qt::Key_Enter, 0x0D},       {Qt::Key_Space, 0x20},        {Qt::Key_Backspace, 0x08},
      {Qt::Key_Shift, 0x10},       {Qt::Key_Control, 0x11},      {Qt::Key_Alt, 0x12},
      {Qt::Key_Meta, 0x5B},        {Qt::Key_Super_L, 0x5B},      {Qt::Key_Super_R, 0x5C}};
  // Minus and slash have separate number-pad codes, so they are decided here and not in the table.
  if (AQtKey == Qt::Key_Minus)
    return AKeypad ? 0x6D : 0xBD;
  if (AQtKey == Qt::Key_Slash)
    return AKeypad ? 0x6F : 0xBF;
  for (const auto &[qtKey, vk] : table)
    if (qtKey == AQtKey)
      return vk;
  return 0;
}

// Looks at the key as well as the flags, so a modifier counts at its own press even if the event's
// flags lack it: Alt pressed while Ctrl is held gives 1 | 2 = 3.
uint32_t HotKeyModifiersOf(Qt::KeyboardModifiers AModifiers, int AQtKey) {
  uint32_t bits = 0;
  if (AModifiers & Qt::AltModifier || AQtKey == Qt::Key_Alt)
    bits |= HotKeyAlt;
  if (AModifiers & Qt::ControlModifier || AQtKey == Qt::Key_Control)
    bits |= HotKeyCtrl;
  if (AModifiers & Qt::ShiftModifier || AQtKey == Qt::Key_Shift)
    bits |= HotKeyShift;
  if (AModifiers & Qt::MetaModifier || AQtKey == Qt::Key_Meta || AQtKey == Qt::Key_Super_L ||
      AQtKey == Qt::Key_Super_R)
    bits |= HotKeyWin;
  return bits;
}

TvgHotKeyEditBox::TvgHotKeyEditBox(QWidget *AParent)
    : TvgVisualObject(AParent), fClearBtn(new TvgBitmapStateButton(this)) {
  setFocusPolicy(Qt::StrongFocus);
  // Without an input method, keystrokes arrive as plain key events and are not composed into text.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  fClearBtn->setObjectName(QStringLiteral("clearbutton"));
  fClearBtn->Bitmap = QStringLiteral("bmpWindow_Close");
  fClearBtn->resize(20, 20);
  fClearBtn->SetAlign(TvgAlign::Right);
  // Capturing this is sound because the button is a child of the box and is destroyed with it.
  fClearBtn->OnClick = [this] { ClearHotKey(); };
  resize(160, 24);
}

// Sets half of the pair without asking the owner. The text is rebuilt from both halves, so between
// this call and SetNormalKey it can show a mixed combination.
void TvgHotKeyEditBox::SetFunKey(uint32_t AValue) {
  if (AValue == fFunKey)
    return;
  fFunKey = AValue;
  RefreshKeyText();
}

void TvgHotKeyEditBox::SetNormalKey(uint32_t AValue) {
  if (AValue == fNormalKey)
    return;
  fNormalKey = AValue;
  RefreshKeyText();
}

// The mask 15 keeps the four modifier bits (1 + 2 + 4 + 8); higher bits stay in fFunKey but do not
// reach the text. An unusable pair shows as empty, unlike the partial text HotKeyDown shows during
// capture.
void TvgHotKeyEditBox::RefreshKeyText() {
  const THotKeyText text = HotKeyToText(fNormalKey, fFunKey & 15);
  fText = text.Usable ? text.Text : QString();
  update();
}

// Runs before the new pair is stored, so the handler still reads the old one from FunKey() and
// NormalKey(). Without a handler the change is allowed.
bool TvgHotKeyEditBox::AskOwner(uint32_t AFunKey, uint32_t ANormalKey) {
  bool allow = true;
  if (OnHotKeyChanged) {
    try {
      OnHotKeyChanged(this, AFunKey, ANormalKey, allow);
    } catch (...) {
      // A failing owner does not veto: Allow stays as it was.
    }
  }
  return allow;
}

void TvgHotKeyEditBox::HotKeyDown(uint32_t AKey, uint32_t AModifiers) {
  if (AKey == 0)
    return;
  const QString before = fText;
  // Tab leaves the text, fCapKey and the stored pair alone. It arrives here at all because
  // focusNextPrevChild returns false, which stops Qt from using it to move the focus.
  if (AKey == VK_TAB) {
    fText = before;
    return;
  }
  // The text is shown before the key is judged, so holding Ctrl alone reads "Ctrl + " while the
  // stored pair stays unchanged.
  const THotKeyText text = HotKeyToText(AKey, AModifiers);
  fText = text.Text;
  fCapKey = text.Usable;
  update();
  if (!text.Usable || !AskOwner(AModifiers, AKey))
    return;
  // Set both before the text is refreshed from them.
  fFunKey = AModifiers;
  fNormalKey = AKey;
  RefreshKeyText();
}

// After a usable press, releases are ignored, so letting go of the modifiers does not wipe the
// captured text. After an unusable one the text follows what is still held: Ctrl pressed shows
// "Ctrl + ", and its release with no modifiers left empties it.
void TvgHotKeyEditBox::HotKeyUp(uint32_t AKey, uint32_t AModifiers) {
  if (!fCapKey || AKey == VK_SNAPSHOT)
    HotKeyDown(AKey, AModifiers);
}

// A refusal leaves everything as it was. The owner sees the clearing as the pair 0, 0.
void TvgHotKeyEditBox::ClearHotKey() {
  if (!AskOwner(0, 0))
    return;
  fText.clear();
  fFunKey = 0;
  fNormalKey = 0;
  update();
  // The clear button takes no focus itself, so the box is given it and can capture the next key at
  // once.
  setFocus(Qt::OtherFocusReason);
}

// Skipping auto-repeat means a held key asks the owner once. The event is not handed to the base
// class, so it stays accepted and keys such as Escape do not travel on to the parent.
void TvgHotKeyEditBox::keyPressEvent(QKeyEvent *AEvent) {
  if (AEvent->isAutoRepeat())
    return;
  HotKeyDown(VirtualKeyOfQtKey(AEvent->key(), AEvent->modifiers() & Qt::KeypadModifier),
             HotKeyModifiersOf(AEvent->modifiers(), AEvent->key()));
}

void TvgHotKeyEditBox::keyReleaseEvent(QKeyEvent *AEvent) {
  if (AEvent->isAutoRepeat())
    return;
  // Passes 0 as the key so that a modifier just released is not counted as still held.
  HotKeyUp(VirtualKeyOfQtKey(AEvent->key(), AEvent->modifiers() & Qt::KeypadModifier),
           HotKeyModifiersOf(AEvent->modifiers(), 0));
}

void TvgHotKeyEditBox::focusInEvent(QFocusEvent *AEvent) {
  update();
  TvgVisualObject::focusInEvent(AEvent);
}

void TvgHotKeyEditBox::focusOutEvent(QFocusEvent *AEvent) {
  update();
  TvgVisualObject::focusOutEvent(AEvent);
}

void TvgHotKeyEditBox::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  TvgStyleRegistry &style = TvgStyleRegistry::Instance();
  PaintStyleRect(painter, rect(), style.Brush(QStringLiteral("brTextBoxBackground")),
                 style.Brush(hasFocus() ? QStringLiteral("brTextBoxBorderActive")
                                        : QStringLiteral("brTextBoxBorder")),
                 2);
  painter.setPen(QColor(0xFF333333));
  // The right edge stops short of the clear button: in a box 160 wide with a 20 wide button the
  // text runs from x 6 to 140.
  painter.drawText(rect().adjusted(6, 0, -fClearBtn->width(), 0), Qt::AlignLeft | Qt::AlignVCenter,
                   fText);
}

// --- highlighted text -------------------------------------------------------

QList<QPair<int, int>> FindKeywordRanges(const QString &AText, const QString &AKeywords) {
  constexpr qsizetype kMaxRanges = 255;
  QList<QPair<int, int>> ranges;
  if (AText.isEmpty() || AKeywords.isEmpty())
    return ranges;
  // AKeywords is sought as one phrase, not split into words. Each search resumes behind the last
  // match, so ranges do not overlap: "aa" in "aaaa" gives (0, 2) and (2, 2).
  for (qsizetype at = AText.indexOf(AKeywords); at >= 0 && ranges.size() < kMaxRanges;
       at = AText.indexOf(AKeywords, at + AKeywords.size()))
    ranges.append({int(at), int(AKeywords.size())});
  return ranges;
}

TvgHighlightText::TvgHighlightText(QWidget *AParent) : TvgText(AParent) {}

void TvgHighlightText::SetKeywords(const QString &AValue) {
  if (AValue == fKeywords)
    return;
  fKeywords = AValue;
  update();
}

// The owner's text is fetched first, so the ranges are computed on the same text that is then
// drawn.
void TvgHighlightText::paintEvent(QPaintEvent *AEvent) {
  if (OnGetText)
    SetText(OnGetText(this));
  const QList<QPair<int, int>> ranges = FindKeywordRanges(Text(), fKeywords);
  // The painter lives only in this block: it must be gone before TvgText::paintEvent opens its own
  // on the same widget. The marks are opaque, so they have to be drawn before the text.
  if (!ranges.isEmpty()) {
    // Measured on one line, near and centred vertically, as the text is laid.
    QPainter painter(this);
    const QFontMetricsF metrics(font());
    const double top = (height() - metrics.height()) / 2;
    for (const auto &[start, length] : ranges) {
      // The width of the text before the match gives its left edge: for "bc" in "abcabc" the marks
      // start after "a" and after "abca".
      const double left = metrics.horizontalAdvance(Text().left(start));
      const double width = metrics.horizontalAdvance(Text().mid(start, length));
      painter.fillRect(QRectF(left, top, width, metrics.height()), QColor::fromRgba(0xFFFFFF96));
    }
  }
  TvgText::paintEvent(AEvent);
}

// --- picture button ---------------------------------------------------------

TvgImageButton::TvgImageButton(QWidget *AParent) : TvgVisualObject(AParent) {
  resize(75, 28);
  setFocusPolicy(Qt::StrongFocus);
}

// A state without a picture falls through, so a pressed button lacking BitmapDown shows the hover
// picture if the mouse or focus is on it.
QPixmap TvgImageButton::CurrentBitmap() const {
  if (fDown && !BitmapDown.isNull())
    return BitmapDown;
  if ((fHover || hasFocus()) && !BitmapHover.isNull())
    return BitmapHover;
  return BitmapNormal;
}

void TvgImageButton::paintEvent(QPaintEvent *) {
  const QPixmap picture = CurrentBitmap();
  if (picture.isNull())
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Scales up as well as down, unlike TvgImage: in the default 75x28 a 20x14 picture is drawn
  // 40x28 at (17.5, 0).
  const QSizeF size =
      picture.deviceIndependentSize().scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
  painter.drawPixmap(
      QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), picture,
      picture.rect());
}

void TvgImageButton::enterEvent(QEnterEvent *AEvent) {
  fHover = true;
  update();
  TvgVisualObject::enterEvent(AEvent);
}

// fDown is kept here, unlike in TvgBitmapStateButton; where the button is released decides whether
// it was a click.
void TvgImageButton::leaveEvent(QEvent *AEvent) {
  fHover = false;
  update();
  TvgVisualObject::leaveEvent(AEvent);
}

void TvgImageButton::mousePressEvent(QMouseEvent *AEvent) {
  // Pressing another button while the left one is held clears fDown and so cancels the click.
  fDown = AEvent->button() == Qt::LeftButton;
  update();
}

void TvgImageButton::mouseReleaseEvent(QMouseEvent *AEvent) {
  const bool click = std::exchange(fDown, false) && rect().contains(AEvent->position().toPoint());
  update();
  if (click && OnClick)
    OnClick();
}

// --- tree item --------------------------------------------------------------

TvgImageTreeViewItem::TvgImageTreeViewItem(QWidget *AParent)
    : TvgVisualObject(AParent), fImage(new TvgImage(this)), fText(new TvgText(this)),
      fStaticText(new TvgText(this)) {
  // Children are laid out in creation order, so the icon, created first, takes the left edge. Its
  // strip is 20 + 4 + 4 = 28 wide, the name starts at x 28, and the count fills the rest as the
  // Client child.
  fImage->setObjectName(QStringLiteral("icon"));
  fImage->resize(20, 20);
  fImage->SetAlign(TvgAlign::Left);
  fImage->SetPadding(QMarginsF(4, 0, 4, 0));
  fText->setObjectName(QStringLiteral("text"));
  fText->ColorResource = QStringLiteral("brNavigationItemText");
  // The text is still empty, so this is only 4 wide. SetText does not widen it; UpdateIcon or
  // SetIsSelected must run afterwards to fit the name.
  fText->resize(fText->TextWidth() + 4, 20);
  fText->SetAlign(TvgAlign::Left);
  fStaticText->setObjectName(QStringLiteral("staticText"));
  fStaticText->Color = QColor(0xFF969BA5);
  fStaticText->SetAlign(TvgAlign::Client);
  fStaticText->SetText(QStringLiteral("(0)"));
  fDefaultTextColor = fText->Color;
  resize(180, 24);
}

void TvgImageTreeViewItem::SetStaticText(const QString &AValue) {
  if (AValue != fStaticText->Text())
    fStaticText->SetText(AValue);
}

void TvgImageTreeViewItem::SetIsSelected(bool AValue) {
  fSelected = AValue;
  UpdateIcon();
}

void TvgImageTreeViewItem::UpdateIcon() {
  fImage->BitmapResource = fSelected ? BitmapHot : Bitmap;
  fImage->update();
  // The fraction is cut off and 6 added, so a text 41.7 wide gets 47. The new width moves the
  // count, which is why Realign must follow.
  fText->resize(int(fText->TextWidth()) + 6, fText->height());
  if (SwitchSelectedFontColor) {
    // EffectiveColor prefers the style brush, so its name has to be emptied for the white to show;
    // deselecting puts it back.
    fText->ColorResource = fSelected ? QString() : QStringLiteral("brNavigationItemText");
    fText->Color = fSelected ? QColor(Qt::white) : fDefaultTextColor;
  }
  fText->update();
  Realign();
}

void TvgImageTreeViewItem::paintEvent(QPaintEvent *) {
  // An unselected row paints no background, so whatever lies behind it shows through.
  if (!fSelected)
    return;
  QPainter painter(this);
  TvgStyleRegistry &style = TvgStyleRegistry::Instance();
  PaintStyleRect(painter, rect(), style.Brush(QStringLiteral("brNavigationSelection")),
                 style.Brush(QStringLiteral("brNavigationSelectionBorder")), 0);
}
