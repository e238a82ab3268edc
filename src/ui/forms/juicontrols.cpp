// The .jui control classes; see juicontrols.h.
#include "ui/forms/juicontrols.h"

#include "ui/formbase/vg_tagtextbox.h"

#include <QEnterEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QtMath>

namespace {

// The colours of every text box made from a description.
const char *const kTextBoxStyle = "QLineEdit { background: #FFFFFF; color: #535353;"
                                  " border: 1px solid #D3DDE6; border-radius: 2px;"
                                  " selection-background-color: #B5D5FF;"
                                  " selection-color: #535353; padding: 0 4px; }";

// Without AStretch the picture is centred and only ever shrunk: 200 x 100 in a 100 x 100 box is
// drawn 100 x 50, while 16 x 16 keeps its size. A null picture draws nothing.
void PaintPicture(QPainter &APainter, const QRect &ABox, const QPixmap &APicture, bool AStretch) {
  if (APicture.isNull())
    return;
  if (AStretch) {
    APainter.drawPixmap(ABox, APicture);
    return;
  }
  const QSize size = APicture.size().scaled(ABox.size(), Qt::KeepAspectRatio);
  const QSize shown = APicture.width() <= ABox.width() && APicture.height() <= ABox.height()
                          ? APicture.size()
                          : size;
  QRect target(QPoint(), shown);
  target.moveCenter(ABox.center());
  APainter.drawPixmap(target, APicture);
}

} // namespace

TvgQVJuiText::TvgQVJuiText(QWidget *AParent) : QWidget(AParent) {
  fFill = QColor(0x33, 0x33, 0x33);
}

// The size hint depends on the text, so layouts have to be told as well.
void TvgQVJuiText::SetText(const QString &AText) {
  fText = AText;
  updateGeometry();
  update();
}

// Sets the fill and repaints; SetFillColor of the base class only stores the colour.
void TvgQVJuiText::SetTextColor(const QColor &AColor) {
  fFill = AColor;
  update();
}

// Only the horizontal bits of AAlign are taken and the vertical ones kept; SetVertAlign is the
// mirror image, so the two can be called in either order.
void TvgQVJuiText::SetHorzAlign(Qt::Alignment AAlign) {
  fAlign = (fAlign & Qt::AlignVertical_Mask) | (AAlign & Qt::AlignHorizontal_Mask);
  update();
}

void TvgQVJuiText::SetVertAlign(Qt::Alignment AAlign) {
  fAlign = (fAlign & Qt::AlignHorizontal_Mask) | (AAlign & Qt::AlignVertical_Mask);
  update();
}

// Measures the text without word wrap, though painting wraps it once the control is narrower. The
// 2 pixels are slack around the text.
QSize TvgQVJuiText::sizeHint() const {
  return fontMetrics().size(0, fText) + QSize(2, 2);
}

void TvgQVJuiText::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(FillColor());
  p.setFont(font());
  p.drawText(contentsRect(), static_cast<int>(fAlign) | Qt::TextWordWrap, fText);
}

void TvgQVJuiText::enterEvent(QEnterEvent *) {
  fHovering = true;
  update();
}

void TvgQVJuiText::leaveEvent(QEvent *) {
  fHovering = false;
  update();
}

TvgQVJuiRect::TvgQVJuiRect(QWidget *AParent) : QWidget(AParent) {}

void TvgQVJuiRect::SetStrokeColor(const QColor &AColor) {
  fStroke = AColor;
  update();
}

void TvgQVJuiRect::SetStrokeThickness(double AValue) {
  fStrokeThickness = AValue;
  update();
}

void TvgQVJuiRect::SetCorner(int ARadius) {
  fCorner = ARadius;
  update();
}

void TvgQVJuiRect::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pen draws half its width on each side of the path. Moving the path in by half the thickness
  // (1 for a stroke of 2) keeps the whole line inside the widget; without a stroke the fill
  // reaches the edges.
  const double half = fStroke.isValid() ? fStrokeThickness / 2 : 0;
  const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
  QPainterPath path;
  path.addRoundedRect(box, fCorner, fCorner);
  if (FillColor().isValid())
    p.fillPath(path, FillColor());
  if (fStroke.isValid() && fStrokeThickness > 0)
    p.strokePath(path, QPen(fStroke, fStrokeThickness));
}

void TvgQVJuiRect::enterEvent(QEnterEvent *) {
  fHovering = true;
  update();
}

void TvgQVJuiRect::leaveEvent(QEvent *) {
  fHovering = false;
  fPressed = false;
  update();
}

// Pressing another button while the left one is down clears the flag, which cancels the click.
void TvgQVJuiRect::mousePressEvent(QMouseEvent *AEvent) {
  fPressed = AEvent->button() == Qt::LeftButton;
}

// A click needs the left button both pressed and released inside the rectangle. The flag is
// cleared before the signal, so a handler finds no press pending.
void TvgQVJuiRect::mouseReleaseEvent(QMouseEvent *AEvent) {
  const bool click = fPressed && AEvent->button() == Qt::LeftButton &&
                     rect().contains(AEvent->position().toPoint());
  fPressed = false;
  if (click)
    emit clicked();
}

// Auto-repeat releases are reported too. The base class is not called, so the key does not travel
// on to the parent.
void TvgQVJuiRect::keyReleaseEvent(QKeyEvent *AEvent) {
  emit keyReleased(AEvent->key());
}

TvgQVJuiImage::TvgQVJuiImage(QWidget *AParent) : QWidget(AParent) {}

void TvgQVJuiImage::SetPicture(const QPixmap &APicture) {
  fPicture = APicture;
  update();
}

void TvgQVJuiImage::SetStretched(bool AValue) {
  fStretch = AValue;
  update();
}

void TvgQVJuiImage::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  PaintPicture(p, rect(), fPicture, fStretch);
}

TJuiBitmapStateButton::TJuiBitmapStateButton(QWidget *AParent) : QAbstractButton(AParent) {}

void TJuiBitmapStateButton::SetPicture(const QPixmap &APicture) {
  fNormal = APicture;
  updateGeometry();
  update();
}

// Only stored, with no repaint: the picture shows at the next paint that picks it.
void TJuiBitmapStateButton::SetHoverPicture(const QPixmap &APicture) {
  fHover = APicture;
}

void TJuiBitmapStateButton::SetPressedPicture(const QPixmap &APicture) {
  fPressed = APicture;
}

// The fallback keeps a button without a picture from asking for no space.
QSize TJuiBitmapStateButton::sizeHint() const {
  return fNormal.isNull() ? QSize(24, 24) : fNormal.size();
}

void TJuiBitmapStateButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Pressed comes before hover, and a missing picture falls through to the next, ending at the
  // normal one.
  const QPixmap &shown = isDown() && !fPressed.isNull()  ? fPressed
                         : fHovering && !fHover.isNull() ? fHover
                                                         : fNormal;
  PaintPicture(p, rect(), shown, false);
  if (!text().isEmpty())
    p.drawText(rect(), Qt::AlignCenter, text());
}

void TJuiBitmapStateButton::enterEvent(QEnterEvent *) {
  fHovering = true;
  update();
}

void TJuiBitmapStateButton::leaveEvent(QEvent *) {
  fHovering = false;
  update();
}

TvgQVJuiTextBox::TvgQVJuiTextBox(QWidget *AParent) : QLineEdit(AParent) {
  Recolour();
  // textChanged also fires for text set by code, so the hint follows that as well as typing.
  connect(this, &QLineEdit::textChanged, this, [this] { UpdateInputHint(); });
}

void TvgQVJuiTextBox::SetInputHint(TvgQVJuiText *AHint) {
  fInputHint = AHint;
  // The theme's hint is the one drawn; a placeholder would double it.
  setProperty(TextBoxHasInputHint, AHint != nullptr);
  if (AHint)
    setPlaceholderText(QString());
  UpdateInputHint();
}

// Whatever style sheet reaches the box, its own colours are put back.
void TvgQVJuiTextBox::changeEvent(QEvent *AEvent) {
  QLineEdit::changeEvent(AEvent);
  if (AEvent->type() == QEvent::StyleChange && !fRecolouring &&
      styleSheet() != QLatin1String(kTextBoxStyle))
    Recolour();
}

// Setting the style sheet itself raises a StyleChange; the flag keeps changeEvent from answering
// it with another Recolour.
void TvgQVJuiTextBox::Recolour() {
  fRecolouring = true;
  setStyleSheet(QLatin1String(kTextBoxStyle));
  fRecolouring = false;
}

void TvgQVJuiTextBox::focusInEvent(QFocusEvent *AEvent) {
  QLineEdit::focusInEvent(AEvent);
  UpdateInputHint();
}

void TvgQVJuiTextBox::focusOutEvent(QFocusEvent *AEvent) {
  QLineEdit::focusOutEvent(AEvent);
  UpdateInputHint();
}

// A tag box's controller marks the box while it holds tags
// (TextBoxHoldsTags): the hint would show through beside them.
bool TvgQVJuiTextBox::event(QEvent *AEvent) {
  // Every dynamic property raises this event, TextBoxHasInputHint included, so the name is
  // compared before the hint is refreshed.
  const bool handled = QLineEdit::event(AEvent);
  if (AEvent->type() == QEvent::DynamicPropertyChange &&
      static_cast<QDynamicPropertyChangeEvent *>(AEvent)->propertyName() == TextBoxHoldsTags)
    UpdateInputHint();
  return handled;
}

// Called on every change of text, focus or tag mark, and decides afresh each time. A box never
// marked reads as holding no tags, and the guarded pointer turns null if the hint widget is
// destroyed first.
void TvgQVJuiTextBox::UpdateInputHint() {
  if (fInputHint)
    fInputHint->setVisible(!hasFocus() && text().isEmpty() && !property(TextBoxHoldsTags).toBool());
}

// No validator is set, so the text can hold more than digits.
TvgQVJuiNumTextBox::TvgQVJuiNumTextBox(QWidget *AParent) : QLineEdit(AParent) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

TvgQVJuiButton::TvgQVJuiButton(QWidget *AParent) : QPushButton(AParent) {}

TvgQVJuiCheckBox::TvgQVJuiCheckBox(QWidget *AParent) : QCheckBox(AParent) {}

TvgQVJuiLayout::TvgQVJuiLayout(QWidget *AParent) : QWidget(AParent) {}

TvgQVJuiMemo::TvgQVJuiMemo(QWidget *AParent) : QWidget(AParent) {}

void TvgQVJuiMemo::SetMemo(QPlainTextEdit *AMemo) {
  fMemo = AMemo;
  if (!fMemo)
    return;
  fMemo->setParent(this);
  fMemo->setGeometry(rect());
  // Changing a widget's parent hides it, so it has to be shown again.
  fMemo->show();
}

void TvgQVJuiMemo::resizeEvent(QResizeEvent *) {
  if (fMemo)
    fMemo->setGeometry(rect());
}

TvgQVJuiComboTextBox::TvgQVJuiComboTextBox(QWidget *AParent) : QComboBox(AParent) {
  setEditable(true);
}

TvgQVJuiAniIndicator::TvgQVJuiAniIndicator(QWidget *AParent) : QWidget(AParent) {}

// Starts or stops the timer to match the present state. The check for a running timer keeps
// repeated calls from restarting its 100 ms interval.
void TvgQVJuiAniIndicator::UpdateTurning() {
  if (!isVisible() || !isEnabled())
    fTurn.stop();
  else if (!fTurn.isActive())
    fTurn.start(100, this);
}

void TvgQVJuiAniIndicator::showEvent(QShowEvent *AEvent) {
  QWidget::showEvent(AEvent);
  UpdateTurning();
}

void TvgQVJuiAniIndicator::hideEvent(QHideEvent *AEvent) {
  QWidget::hideEvent(AEvent);
  UpdateTurning();
}

void TvgQVJuiAniIndicator::changeEvent(QEvent *AEvent) {
  QWidget::changeEvent(AEvent);
  // Qt also sends this when an ancestor is disabled or enabled, so the ring follows its whole
  // dialog.
  if (AEvent->type() == QEvent::EnabledChange)
    UpdateTurning();
}

// Eight dots stand 45 degrees apart, their opacity rising from 0.2 to 0.9, and fStep turns the
// pattern by one place. In a 40 x 40 box the radius is 20, a dot's radius 4 and the ring's 16, so
// the dots just touch the edge.
void TvgQVJuiAniIndicator::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  const double radius = qMin(width(), height()) / 2.0;
  const double dot = qMax(1.5, radius / 5);
  for (int i = 0; i < 8; ++i) {
    const double angle = (i + fStep) * M_PI / 4;
    QColor c(0x4A, 0x90, 0xD9);
    c.setAlphaF(0.2 + 0.1 * i);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre + QPointF(qCos(angle), qSin(angle)) * (radius - dot), dot, dot);
  }
}

void TvgQVJuiAniIndicator::timerEvent(QTimerEvent *AEvent) {
  if (AEvent->timerId() != fTurn.timerId()) {
    QWidget::timerEvent(AEvent);
    return;
  }
  // Eight steps are one full turn, 0.8 seconds at 100 ms each, so wrapping to 0 shows no jump.
  fStep = (fStep + 1) % 8;
  update();
}

TvgQVJuiTrackBar::TvgQVJuiTrackBar(QWidget *AParent) : QSlider(Qt::Horizontal, AParent) {}

TQVJuiBrowserPanel::TQVJuiBrowserPanel(TvgQVJuiBrowser *ABrowser)
    : QWidget(ABrowser), fBrowser(ABrowser) {}

// Last link of the size chain: the control resizes the panel, and the panel the view. No view may
// be attached yet.
void TQVJuiBrowserPanel::resizeEvent(QResizeEvent *) {
  if (QWidget *view = fBrowser->Chromium())
    view->setGeometry(0, 0, width(), height());
}

// Returned by reference so that the application can assign it. It starts out empty, and calling an
// empty function throws, so test it first.
TvgQVJuiBrowser::TBrowserFactory &TvgQVJuiBrowser::BrowserFactory() {
  static TBrowserFactory factory;
  return factory;
}

TvgQVJuiBrowser::TvgQVJuiBrowser(QWidget *AParent)
    : QWidget(AParent), fHostPanel(new TQVJuiBrowserPanel(this)) {
  setFocusPolicy(Qt::StrongFocus);
}

// This has to happen before the base destructor, which deletes the panel together with its
// children. A view that InitializeBrowser put into the panel and that the control owns goes that
// way.
TvgQVJuiBrowser::~TvgQVJuiBrowser() {
  // A view the control does not own goes back to its creator unharmed.
  if (fChromium && !fIsChromiumOwned)
    fChromium->setParent(nullptr);
}

// Only records the view and who owns it; InitializeBrowser must follow to place and show it.
void TvgQVJuiBrowser::SetChromium(QWidget *AChromium, bool AOwned) {
  fChromium = AChromium;
  fIsChromiumOwned = AOwned;
}

// Does nothing until SetChromium has supplied a view. Taking a new parent hides the view, hence
// the show at the end.
void TvgQVJuiBrowser::InitializeBrowser() {
  if (!fChromium)
    return;
  fChromium->setParent(fHostPanel);
  fChromium->setGeometry(0, 0, fHostPanel->width(), fHostPanel->height());
  fChromium->show();
}

// The control accepts focus by Tab or click only to hand it on, so that keys reach the view.
void TvgQVJuiBrowser::focusInEvent(QFocusEvent *AEvent) {
  QWidget::focusInEvent(AEvent);
  if (fChromium)
    fChromium->setFocus();
}

void TvgQVJuiBrowser::resizeEvent(QResizeEvent *) {
  fHostPanel->setGeometry(rect());
}
