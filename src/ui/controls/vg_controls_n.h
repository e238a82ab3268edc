// The client's own controls beside the basic vector objects: caption-bar
// buttons that minimise, maximise or drag their window, a box that captures
// a hot key, a text with marked keywords, a three-state picture button and a
// tree item with an icon and a count.  The menu bar and the no-focus pop-up
// menus are in tvgmenus.h.
//
// Hot keys are kept as the settings store them: FunKey holds the modifier
// bits (Alt 1, Ctrl 2, Shift 4, Win 8) and NormalKey a virtual-key code
// (VirtualKeyOfQtKey maps a Qt key to it).
#pragma once

#include "ui/controls/tvgobjects.h"

#include <QList>
#include <QPair>

#include <cstdint>
#include <functional>

// --- window buttons ---------------------------------------------------------

// Minimises its window on a left click (when MiniForm), then OnClick.
class TvgMiniButton : public TvgBitmapStateButton {
public:
  explicit TvgMiniButton(QWidget *AParent = nullptr);
  bool MiniForm = true;

protected:
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
};

// Toggles its window between maximised and normal (when MaxForm), then OnClick.
class TvgMaxButton : public TvgBitmapStateButton {
public:
  explicit TvgMaxButton(QWidget *AParent = nullptr);
  bool MaxForm = true;

protected:
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
};

// Drags its window on a single left press (not while maximised); a double
// click toggles maximised unless DisableDoubleClick.
class TvgDragWinButton : public TvgVisualObject {
public:
  explicit TvgDragWinButton(QWidget *AParent = nullptr);
  bool DisableDoubleClick = false;
  std::function<void()> OnClick;
  std::function<void()> OnDblClick;

protected:
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;

private:
  bool fPressing = false;
  bool fDragging = false;
  QPoint fDragOffset; // where the press was, relative to the window
};

// Moves AWindow by the system's move loop, or follows the pointer itself
// where the platform has no such loop (see TvgDragWinButton).
bool StartWindowMove(QWidget *AWindow);

// --- hot keys ---------------------------------------------------------------

enum : uint32_t { HotKeyAlt = 1, HotKeyCtrl = 2, HotKeyShift = 4, HotKeyWin = 8 };

struct THotKeyText {
  QString Text;
  bool Usable = false;
};

// "Ctrl + Shift + F5" for NormalKey 0x74 and modifiers 6; a key without a
// name leaves only the modifier text and is not usable.
THotKeyText HotKeyToText(uint32_t AKey, uint32_t AModifiers);
// The virtual-key code of a Qt key (AKeypad: pressed on the number pad); 0
// when it has none.
uint32_t VirtualKeyOfQtKey(int AQtKey, bool AKeypad);
// The modifier bits held, counting a modifier key that is itself AQtKey.
uint32_t HotKeyModifiersOf(Qt::KeyboardModifiers AModifiers, int AQtKey);

using TOnHotKeyChangedEvent =
    std::function<void(QObject *Sender, uint32_t AFunKey, uint32_t ANormalKey, bool &Allow)>;

class TvgHotKeyEditBox : public TvgVisualObject {
public:
  explicit TvgHotKeyEditBox(QWidget *AParent = nullptr);

  uint32_t FunKey() const { return fFunKey; }
  uint32_t NormalKey() const { return fNormalKey; }
  void SetFunKey(uint32_t AValue);
  void SetNormalKey(uint32_t AValue);
  bool CapKey() const { return fCapKey; }
  QString Text() const { return fText; }
  uint32_t DefaultFunKey = 0;
  uint32_t DefaultNormalKey = 0;
  TOnHotKeyChangedEvent OnHotKeyChanged;

  // One key press or release, as a virtual-key code and modifier bits.
  void HotKeyDown(uint32_t AKey, uint32_t AModifiers);
  void HotKeyUp(uint32_t AKey, uint32_t AModifiers);
  // The clear button: asks the owner, then empties the box.
  void ClearHotKey();

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void keyReleaseEvent(QKeyEvent *AEvent) override;
  void focusInEvent(QFocusEvent *AEvent) override;
  void focusOutEvent(QFocusEvent *AEvent) override;
  bool focusNextPrevChild(bool) override { return false; }

private:
  void RefreshKeyText();
  bool AskOwner(uint32_t AFunKey, uint32_t ANormalKey);

  uint32_t fFunKey = 0;
  uint32_t fNormalKey = 0;
  bool fCapKey = false;
  QString fText;
  TvgBitmapStateButton *fClearBtn;
};

// --- highlighted text -------------------------------------------------------

// Where AKeywords occurs in AText (case-sensitive), as (start, length), at
// most 255 ranges; none for an empty text or keywords.
QList<QPair<int, int>> FindKeywordRanges(const QString &AText, const QString &AKeywords);

class TvgHighlightText : public TvgText {
public:
  explicit TvgHighlightText(QWidget *AParent = nullptr);
  QString Keywords() const { return fKeywords; }
  void SetKeywords(const QString &AValue);
  // Asked for the text before each paint when set (the list's get-text).
  std::function<QString(QObject *Sender)> OnGetText;

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QString fKeywords;
};

// --- picture button ---------------------------------------------------------

// Shows the down picture while pressed, the hover picture while the mouse
// is over it or it has the focus, else the normal one; a plain control
// without pictures.
class TvgImageButton : public TvgVisualObject {
public:
  explicit TvgImageButton(QWidget *AParent = nullptr);
  QPixmap BitmapNormal;
  QPixmap BitmapHover;
  QPixmap BitmapDown;
  std::function<void()> OnClick;
  QPixmap CurrentBitmap() const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  bool fHover = false;
  bool fDown = false;
};

// --- tree item --------------------------------------------------------------

// A row of the category tree: icon (style bitmap Bitmap, BitmapHot while
// selected), name, and a count such as "(12)".
class TvgImageTreeViewItem : public TvgVisualObject {
public:
  explicit TvgImageTreeViewItem(QWidget *AParent = nullptr);

  QString Bitmap;
  QString BitmapHot;
  bool SwitchSelectedFontColor = true;
  QString Text() const { return fText->Text(); }
  void SetText(const QString &AValue) { fText->SetText(AValue); }
  QString StaticText() const { return fStaticText->Text(); }
  void SetStaticText(const QString &AValue);
  bool IsSelected() const { return fSelected; }
  void SetIsSelected(bool AValue);
  TvgImage *Image() const { return fImage; }
  TvgText *TextControl() const { return fText; }
  TvgText *StaticTextControl() const { return fStaticText; }
  // Icon and text colour for the selection state.
  void UpdateIcon();

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  bool fSelected = false;
  QColor fDefaultTextColor;
  TvgImage *fImage;
  TvgText *fText;
  TvgText *fStaticText;
};
