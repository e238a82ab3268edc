// The controls a .jui description makes, on Qt Widgets.
//
// Each class is a thin widget named after the control class it stands for;
// the loader (qvuijsonform.h) finds and creates them through the control
// registry (juicontrolregistry.h) by those class names, so a richer control
// of the UI kit can replace one at registration time without the loader
// changing.  Three do more than stand in for their class:
//   - the text box shows a white field with a light blue-grey border, dark
//     grey text and a light blue selection, whatever style it is given;
//   - the memo is a place into which a controller puts a multi-line editor
//     (SetMemo), which then fills it;
//   - the browser control keeps a host panel that fills it, and the browser
//     view attached to it (SetChromium) follows the panel's size.
// Drawn shapes (text, rectangle, image, picture button) paint themselves with
// QPainter; a hover colour, when given, replaces the fill colour while the
// pointer is over a control that takes mouse hits.
#pragma once

#include <QBasicTimer>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <functional>

// A widget with a fill colour that a hover colour replaces under the pointer.
class TJuiHoverFill {
public:
  virtual ~TJuiHoverFill() = default;
  QColor FillColor() const { return fHovering && fHover.isValid() ? fHover : fFill; }
  void SetFillColor(const QColor &AColor) { fFill = AColor; }
  const QColor &BaseFillColor() const { return fFill; }
  void SetHoverColor(const QColor &AColor) { fHover = AColor; }
  const QColor &HoverColor() const { return fHover; }

protected:
  QColor fFill;
  QColor fHover;
  bool fHovering = false;
};

class TvgQVJuiText : public QWidget, public TJuiHoverFill {
  Q_OBJECT
public:
  explicit TvgQVJuiText(QWidget *AParent = nullptr);
  QString Text() const { return fText; }
  void SetText(const QString &AText);
  // Colour of the text (its fill).
  void SetTextColor(const QColor &AColor);
  Qt::Alignment TextAlignment() const { return fAlign; }
  void SetHorzAlign(Qt::Alignment AAlign);
  void SetVertAlign(Qt::Alignment AAlign);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *) override;
  void enterEvent(QEnterEvent *) override;
  void leaveEvent(QEvent *) override;

private:
  QString fText;
  Qt::Alignment fAlign = Qt::AlignLeft | Qt::AlignTop;
};

// A rectangle; as a colour button it also reports clicks and key-ups.
class TvgQVJuiRect : public QWidget, public TJuiHoverFill {
  Q_OBJECT
public:
  explicit TvgQVJuiRect(QWidget *AParent = nullptr);
  QColor StrokeColor() const { return fStroke; }
  void SetStrokeColor(const QColor &AColor);
  double StrokeThickness() const { return fStrokeThickness; }
  void SetStrokeThickness(double AValue);
  int Corner() const { return fCorner; }
  void SetCorner(int ARadius);

signals:
  void clicked();
  void keyReleased(int AKey);

protected:
  void paintEvent(QPaintEvent *) override;
  void enterEvent(QEnterEvent *) override;
  void leaveEvent(QEvent *) override;
  void mousePressEvent(QMouseEvent *) override;
  void mouseReleaseEvent(QMouseEvent *) override;
  void keyReleaseEvent(QKeyEvent *) override;

private:
  QColor fStroke;
  double fStrokeThickness = 1;
  int fCorner = 0;
  bool fPressed = false;
};

class TvgQVJuiImage : public QWidget {
  Q_OBJECT
public:
  explicit TvgQVJuiImage(QWidget *AParent = nullptr);
  QString Src() const { return fSrc; }
  void SetSrc(const QString &AValue) { fSrc = AValue; }
  const QPixmap &Picture() const { return fPicture; }
  void SetPicture(const QPixmap &APicture);
  bool IsStretched() const { return fStretch; }
  // Fit keeps the picture's proportions inside the control; stretch fills it.
  void SetStretched(bool AValue);

protected:
  void paintEvent(QPaintEvent *) override;

private:
  QString fSrc;
  QPixmap fPicture;
  bool fStretch = false;
};

// A picture button with hover and pressed pictures (the toolkit's bitmap
// state button, until the UI kit registers its own).
class TJuiBitmapStateButton : public QAbstractButton {
  Q_OBJECT
public:
  explicit TJuiBitmapStateButton(QWidget *AParent = nullptr);
  void SetPicture(const QPixmap &APicture);
  void SetHoverPicture(const QPixmap &APicture);
  void SetPressedPicture(const QPixmap &APicture);
  const QPixmap &Picture() const { return fNormal; }
  const QPixmap &HoverPicture() const { return fHover; }
  const QPixmap &PressedPicture() const { return fPressed; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *) override;
  void enterEvent(QEnterEvent *) override;
  void leaveEvent(QEvent *) override;

private:
  QPixmap fNormal, fHover, fPressed;
  bool fHovering = false;
};

class TvgQVJuiTextBox : public QLineEdit {
  Q_OBJECT
public:
  explicit TvgQVJuiTextBox(QWidget *AParent = nullptr);
  // The text shown while the box is empty and unfocused ("inputhint"), and
  // holds no tags when it is a tag box.
  TvgQVJuiText *InputHint() const { return fInputHint; }
  void SetInputHint(TvgQVJuiText *AHint);

protected:
  bool event(QEvent *) override;
  void changeEvent(QEvent *) override;
  void focusInEvent(QFocusEvent *) override;
  void focusOutEvent(QFocusEvent *) override;

private:
  void Recolour();
  void UpdateInputHint();
  QPointer<TvgQVJuiText> fInputHint;
  bool fRecolouring = false;
};

class TvgQVJuiNumTextBox : public QLineEdit {
  Q_OBJECT
public:
  explicit TvgQVJuiNumTextBox(QWidget *AParent = nullptr);
};

class TvgQVJuiButton : public QPushButton {
  Q_OBJECT
public:
  explicit TvgQVJuiButton(QWidget *AParent = nullptr);
  TvgQVJuiText *ButtonText() const { return fButtonText; }
  void SetButtonText(TvgQVJuiText *AValue) { fButtonText = AValue; }

private:
  TvgQVJuiText *fButtonText = nullptr;
};

class TvgQVJuiCheckBox : public QCheckBox {
  Q_OBJECT
public:
  explicit TvgQVJuiCheckBox(QWidget *AParent = nullptr);
};

class TvgQVJuiLayout : public QWidget {
  Q_OBJECT
public:
  explicit TvgQVJuiLayout(QWidget *AParent = nullptr);
};

class TvgQVJuiMemo : public QWidget {
  Q_OBJECT
public:
  explicit TvgQVJuiMemo(QWidget *AParent = nullptr);
  QPlainTextEdit *Memo() const { return fMemo; }
  // Puts AMemo into the placeholder, which then owns it.
  void SetMemo(QPlainTextEdit *AMemo);

protected:
  void resizeEvent(QResizeEvent *) override;

private:
  QPlainTextEdit *fMemo = nullptr;
};

class TvgQVJuiComboTextBox : public QComboBox {
  Q_OBJECT
public:
  explicit TvgQVJuiComboTextBox(QWidget *AParent = nullptr);
};

// A busy indicator: a ring of dots turning while it is shown and enabled.
// Its timer runs only then, so a hidden indicator (a sign-in dialog waiting
// for its next try) does not wake the client.
class TvgQVJuiAniIndicator : public QWidget {
  Q_OBJECT
public:
  explicit TvgQVJuiAniIndicator(QWidget *AParent = nullptr);

protected:
  void paintEvent(QPaintEvent *) override;
  void timerEvent(QTimerEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;
  void hideEvent(QHideEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;

private:
  void UpdateTurning();

  QBasicTimer fTurn;
  int fStep = 0;
};

class TvgQVJuiTrackBar : public QSlider {
  Q_OBJECT
public:
  explicit TvgQVJuiTrackBar(QWidget *AParent = nullptr);
};

class TvgQVJuiBrowser;

// The browser's host: fills its control; an attached browser view follows
// its size.
class TQVJuiBrowserPanel : public QWidget {
  Q_OBJECT
public:
  explicit TQVJuiBrowserPanel(TvgQVJuiBrowser *ABrowser);
  TvgQVJuiBrowser *Browser() const { return fBrowser; }

protected:
  void resizeEvent(QResizeEvent *) override;

private:
  TvgQVJuiBrowser *fBrowser;
};

class TvgQVJuiBrowser : public QWidget {
  Q_OBJECT
public:
  // Makes the browser view of a "browser" control; set by the application
  // once its browser layer is up.  Without it the control stays empty.
  using TBrowserFactory = std::function<QWidget *(TvgQVJuiBrowser *)>;
  static TBrowserFactory &BrowserFactory();

  explicit TvgQVJuiBrowser(QWidget *AParent = nullptr);
  ~TvgQVJuiBrowser() override;
  TQVJuiBrowserPanel *HostPanel() const { return fHostPanel; }
  QWidget *Chromium() const { return fChromium; }
  // AOwned: the control frees the view with itself.
  void SetChromium(QWidget *AChromium, bool AOwned);
  QString Url() const { return fUrl; }
  void SetUrl(const QString &AValue) { fUrl = AValue; }
  QString AuthToken() const { return fAuthToken; }
  void SetAuthToken(const QString &AValue) { fAuthToken = AValue; }
  // Puts the attached view into the host panel at the panel's size.
  void InitializeBrowser();

protected:
  void focusInEvent(QFocusEvent *) override;
  void resizeEvent(QResizeEvent *) override;

private:
  TQVJuiBrowserPanel *fHostPanel;
  QPointer<QWidget> fChromium;
  bool fIsChromiumOwned = false;
  QString fUrl;
  QString fAuthToken;
};
