// The style controllers; see qvuivgstyle.h.
#include "ui/theme/qvuivgstyle.h"

#include "base/bases/tqvbaseappuimgr.h"

#include <QAbstractScrollArea>
#include <QFileInfo>
#include <QPainter>
#include <QScrollBar>

namespace {

// Builds in code the style trees of the standard controls and paints such trees with QPainter.
// Each getter makes its controller on first use; the controller fills a tree of parts under a root
// and registers that root by name, and one static set holds the controllers until FreeStyleCtrls.
// Painting is separate: PaintStyle places the root's children, PaintPart draws each and goes down
// the tree, and ApplyAnimations picks colours and pictures from the trigger state. Painting works
// on copies of the brushes, so the trees stay unchanged. Scroll bars are styled apart from this,
// by Qt style sheets.
QColor Argb(quint32 AValue) {
  return QColor::fromRgba(AValue);
}

TvgBrush TwoPointGradient(quint32 ATop, quint32 ABottom) {
  return TvgBrush::Gradient({{Argb(ATop), 0}, {Argb(ABottom), 1}});
}

// Colours in the order of the gradient's points, top first, because ApplyAnimations matches them
// to the points by index.
QVariant GradientValue(quint32 ATop, quint32 ABottom) {
  return QVariantList{Argb(ATop), Argb(ABottom)};
}

// Plain concatenation: AThemesPath must end with its separator, so that themes/ gives
// themes/default/images/checkbox.png.
QString DefaultImage(const QString &AThemesPath, const QString &AFileName) {
  return AThemesPath + QStringLiteral("default/images/") + AFileName;
}

// Registered controllers, one per style, freed at program end.
struct StyleCtrls {
  std::unique_ptr<TvgTextBoxStyleCtrl> TextBox;
  std::unique_ptr<TvgButtonStyleCtrl> Button;
  std::unique_ptr<TvgCheckBoxStyleCtrl> CheckBox;
  std::unique_ptr<TvgComboBoxStyleCtrl> ComboBox;
  std::unique_ptr<TvgMenuStyleCtrl> Menu;
  std::unique_ptr<TvgListBoxStyleCtrl> ListBox;
  std::unique_ptr<TvgListBoxItemStyleCtrl> ListBoxItem;
};

StyleCtrls &Ctrls() {
  static StyleCtrls ctrls;
  return ctrls;
}

// App and AThemesPath count only on the call that fills the slot; later calls get the same
// controller, whatever they pass, until FreeStyleCtrls empties it.
template <typename T>
T *GetStyleCtrl(std::unique_ptr<T> &ASlot, TQVBaseApp *App, const char *AName,
                const QString &AThemesPath) {
  if (!ASlot) {
    ASlot = std::make_unique<T>(App, QLatin1String(AName));
    ASlot->Initialize(AThemesPath);
  }
  return ASlot.get();
}

} // namespace

TvgBaseStyleCtrl::TvgBaseStyleCtrl(TQVBaseApp *App, const QString &AResourceName)
    : fApp(App), fResourceName(AResourceName) {}

// The registry was given a bare pointer, so the root is taken out of it here, before fRoot frees
// the tree.
TvgBaseStyleCtrl::~TvgBaseStyleCtrl() {
  if (fRoot)
    TvgStyleRegistry::Instance().Unregister(fRoot.get());
}

void TvgBaseStyleCtrl::Initialize(const QString &) {}

// An empty resource name gives false, and the Initialize methods then build nothing. AHeight is
// applied only when the root is made, so a repeated call keeps the existing root and its height.
bool TvgBaseStyleCtrl::EnsureRoot(double AHeight) {
  if (fResourceName.isEmpty())
    return false;
  if (!fRoot) {
    fRoot = std::make_unique<TvgStyleObject>(TvgKind::Layout, fResourceName);
    fRoot->Height = AHeight;
  }
  return true;
}

// The first root registered under a name stays: if one is there already, this tree is built but
// not entered. The Initialize methods call this last, when the parts are complete.
void TvgBaseStyleCtrl::RegisterRoot() {
  if (!TvgStyleRegistry::Instance().IsRegistered(fResourceName))
    TvgStyleRegistry::Instance().Register(fRoot.get());
}

// A named part is found again on a repeated build, so the tree gets no doubles. An unnamed part is
// made anew at each call, which is why callers guard those themselves.
TvgStyleObject *TvgBaseStyleCtrl::Part(TvgStyleObject *AParent, TvgKind AKind,
                                       const QString &AName) {
  if (TvgStyleObject *found = AName.isEmpty() ? nullptr : AParent->FindChild(AName))
    return found;
  return new TvgStyleObject(AKind, AName, AParent);
}

void TvgTextBoxStyleCtrl::Initialize(const QString &) {
  if (!EnsureRoot(22))
    return;
  BuildTextBox();
  RegisterRoot();
}

void TvgTextBoxStyleCtrl::BuildTextBox() {
  fBackground = Part(Root(), TvgKind::Rectangle, QStringLiteral("background"));
  fBackground->Align = TvgAlign::Contents;
  fBackground->Fill = TvgBrush::Solid(Argb(0xFFFFFFFF));
  fBackground->Stroke = TvgBrush::Solid(Argb(0xFFD7D7D7));
  fBackground->RadiusX = fBackground->RadiusY = 2;
  // The animation has no name for Part to find, so the member decides whether it exists.
  if (fFocusAni == nullptr)
    fFocusAni = Part(fBackground, TvgKind::ColorAnimation, {});
  fFocusAni->Trigger = QStringLiteral("IsFocused=True");
  fFocusAni->TriggerInverse = QStringLiteral("IsFocused=False");
  fFocusAni->PropertyName = QStringLiteral("Stroke.Color");
  fFocusAni->StartValue = Argb(0xFFD7D7D7);
  fFocusAni->StopValue = Argb(0xFF96CB68);
  fContent = Part(Root(), TvgKind::Content, QStringLiteral("content"));
  fContent->Align = TvgAlign::Contents;
  fContent->Padding = QMarginsF(3, 3, 3, 3);
  fForeground = Part(Root(), TvgKind::BrushObject, QStringLiteral("foreground"));
  fForeground->Fill = TvgBrush::Solid(Argb(0xFF000000));
  fSelection = Part(Root(), TvgKind::BrushObject, QStringLiteral("selection"));
  fSelection->Fill = TvgBrush::Solid(Argb(0xFFB5D5FF));
}

void TvgButtonStyleCtrl::Initialize(const QString &) {
  if (!EnsureRoot(22))
    return;
  fBackground = Part(Root(), TvgKind::Rectangle, QStringLiteral("background"));
  fBackground->Align = TvgAlign::Client;
  fBackground->Fill = TwoPointGradient(0xFFFEFFFF, 0xFFE2E8EC);
  fBackground->Stroke = TvgBrush::Solid(Argb(0xFFC2CDD3));
  fBackground->RadiusX = fBackground->RadiusY = 2;
  // Both animations are unnamed, so an empty child list marks the first build; without the test a
  // repeated call would add a second pair.
  if (fBackground->Children().isEmpty()) {
    auto *stroke = Part(fBackground, TvgKind::ColorAnimation, {});
    stroke->Trigger = QStringLiteral("IsMouseOver=true;IsPressed=false");
    stroke->TriggerInverse = QStringLiteral("IsMouseOver=false;IsPressed=false");
    stroke->PropertyName = QStringLiteral("Stroke.Color");
    stroke->StartValue = Argb(0xFFC2CDD3);
    stroke->StopValue = Argb(0xFF92C2DF);
    auto *fill = Part(fBackground, TvgKind::GradientAnimation, {});
    fill->Trigger = QStringLiteral("IsPressed=true");
    fill->TriggerInverse = QStringLiteral("IsPressed=false");
    fill->PropertyName = QStringLiteral("Fill.Gradient");
    fill->StartValue = GradientValue(0xFFFEFFFF, 0xFFE2E8EC);
    fill->StopValue = GradientValue(0xFFC2CDD3, 0xFFFEFFFF);
  }
  fButtonText = Part(Root(), TvgKind::Text, QStringLiteral("text"));
  fButtonText->Align = TvgAlign::Client;
  fButtonText->Fill = TvgBrush::Solid(Argb(0xFF000000));
  RegisterRoot();
}

void TvgCheckBoxStyleCtrl::Initialize(const QString &AThemesPath) {
  if (!EnsureRoot(21))
    return;
  Root()->ClipChildren = true;
  const QString normal = DefaultImage(AThemesPath, QStringLiteral("checkbox.png"));
  const QString active = DefaultImage(AThemesPath, QStringLiteral("checkbox_active.png"));
  if (QFileInfo::exists(normal)) {
    fCheckImage = Part(Root(), TvgKind::Image, QStringLiteral("image"));
    fCheckImage->Width = 17;
    fCheckImage->Height = 18;
    // On a root 21 high, PartRect takes the 3 off the top and leaves 17 by 18, the size given
    // above.
    fCheckImage->Padding = QMarginsF(0, 3, 0, 0);
    fCheckImage->Align = TvgAlign::Left;
    fCheckImage->Bitmap.load(normal);
    fCheckImageActiveAni = Part(fCheckImage, TvgKind::BitmapAnimation, QStringLiteral("ani"));
    fCheckImageActiveAni->PropertyName = QStringLiteral("Bitmap");
    fCheckImageActiveAni->Trigger = QStringLiteral("IsChecked=True");
    fCheckImageActiveAni->TriggerInverse = QStringLiteral("IsChecked=False");
    fCheckImageActiveAni->Duration = 1e-8;
    fCheckImageActiveAni->StartValue = fCheckImage->Bitmap;
    // When the active picture is missing, StopValue stays unset and ApplyAnimations keeps the
    // normal picture.
    if (QPixmap stop; QFileInfo::exists(active) && stop.load(active))
      fCheckImageActiveAni->StopValue = stop;
  }
  fCheckBoxText = Part(Root(), TvgKind::Text, QStringLiteral("text"));
  fCheckBoxText->Align = TvgAlign::Client;
  fCheckBoxText->Padding = QMarginsF(0, 0, 1, 0);
  fCheckBoxText->TextAlign = Qt::AlignLeft | Qt::AlignVCenter;
  fCheckBoxText->Fill = TvgBrush::Solid(Argb(0xFF707070));
  RegisterRoot();
}

void TvgComboBoxStyleCtrl::Initialize(const QString &AThemesPath) {
  // The root test must come before EnsureRoot, which would make one. It stops a repeated build,
  // since the right padding below is added to what is there: 3 + 15 = 18 once, but 33 after a
  // second run.
  if (Root() != nullptr || !EnsureRoot(22))
    return;
  BuildTextBox();
  const QString theme =
      fApp != nullptr && fApp->UI() != nullptr ? fApp->UI()->UITheme() : QString();
  const QString arrow = GetThemeImageFile(AThemesPath, theme, QStringLiteral("dropdown_arrow.png"));
  // Room for the arrow is taken only when its picture loads. PaintStyle does not shorten the area
  // for parts at the right, so the content has to give up the 15 itself.
  if (QPixmap picture; QFileInfo::exists(arrow) && picture.load(arrow)) {
    Content()->Padding.setRight(Content()->Padding.right() + 15);
    fLayoutDropDownButton = Part(Root(), TvgKind::Layout, QStringLiteral("dropdownbutton"));
    fLayoutDropDownButton->Align = TvgAlign::MostRight;
    fLayoutDropDownButton->Width = 15;
    auto *image = Part(fLayoutDropDownButton, TvgKind::Image, QStringLiteral("arrow"));
    image->Align = TvgAlign::Client;
    image->Bitmap = picture;
  }
  RegisterRoot();
}

void TvgMenuStyleCtrl::Initialize(const QString &) {
  if (!EnsureRoot(22))
    return;
  // The parts are nested, each inside the last one's padding. Painted 100 wide, content runs from
  // 6 to 94 and background from 7 to 93; the indent strip starts as 7 to 27 and loses 2 at its
  // left, leaving 9 to 27.
  auto *content = Part(Root(), TvgKind::Rectangle, QStringLiteral("content"));
  content->Align = TvgAlign::Client;
  content->Fill = TvgBrush::Solid(Argb(0xFFFFFFFF));
  content->Stroke = TvgBrush::Solid(Argb(0xFFC1D0D9));
  content->Padding = QMarginsF(6, 6, 6, 6);
  auto *background = Part(content, TvgKind::Rectangle, QStringLiteral("background"));
  background->Align = TvgAlign::Client;
  background->Fill = {};
  background->Fill.Color = Argb(0xFFFFFFFF);
  background->Stroke = TvgBrush::Solid(Argb(0xFFFFFFFF));
  background->Padding = QMarginsF(1, 1, 1, 1);
  auto *indent = Part(background, TvgKind::Rectangle, QStringLiteral("indent"));
  indent->Align = TvgAlign::MostLeft;
  indent->Width = 20;
  indent->Fill = TvgBrush::Solid(Argb(0xFFF2F2F2));
  indent->Stroke = {};
  indent->Padding = QMarginsF(2, 2, 0, 2);
  RegisterRoot();
}

void TvgListBoxStyleCtrl::Initialize(const QString &) {
  if (!EnsureRoot(22))
    return;
  auto *background = Part(Root(), TvgKind::Rectangle, QStringLiteral("background"));
  background->Align = TvgAlign::Client;
  background->Fill = TvgBrush::Solid(Argb(0xFFFCFCFC));
  background->Stroke = TvgBrush::Solid(Argb(0xFFD7D7D7));
  const struct {
    const char *Name;
    TvgKind Kind;
    TvgAlign Align;
    double Size;
    bool Visible;
  } bars[] = {{"vscrollbar", TvgKind::ScrollBar, TvgAlign::Right, 30, true},
              {"hscrollbar", TvgKind::ScrollBar, TvgAlign::Bottom, 30, true},
              {"vsmallscrollbar", TvgKind::SmallScrollBar, TvgAlign::Right, 20, false},
              {"hsmallscrollbar", TvgKind::SmallScrollBar, TvgAlign::Bottom, 20, false}};
  // Size is a width for the bars at the right and a height for those at the bottom: vscrollbar
  // gets Width 30, hsmallscrollbar gets Height 20.
  for (const auto &bar : bars) {
    auto *part = Part(background, bar.Kind, QLatin1String(bar.Name));
    part->Align = bar.Align;
    (bar.Align == TvgAlign::Right ? part->Width : part->Height) = bar.Size;
    part->HitTest = true;
    part->Visible = bar.Visible;
  }
  auto *content = Part(background, TvgKind::Layout, QStringLiteral("content"));
  content->Align = TvgAlign::Client;
  // Starts hidden, and PaintPart skips it until Visible is set. Its fill has alpha 0x72, 114 of
  // 255 or about 45 percent, so what lies below shows through.
  auto *hover = Part(content, TvgKind::Rectangle, QStringLiteral("hover"));
  hover->Visible = false;
  hover->Fill = TvgBrush::Solid(Argb(0x72FCFCFC));
  hover->Stroke = TvgBrush::Solid(Argb(0xFFD6D6D6));
  auto *selection = Part(content, TvgKind::Layout, QStringLiteral("selection"));
  auto *flag = Part(selection, TvgKind::Rectangle, QStringLiteral("selectionflag"));
  flag->Align = TvgAlign::Left;
  flag->Width = 5;
  flag->Fill = TvgBrush::Solid(Argb(0xFF81BEE3));
  flag->Stroke = {};
  RegisterRoot();
}

void TvgListBoxItemStyleCtrl::Initialize(const QString &) {
  if (!EnsureRoot(22))
    return;
  auto *background = Part(Root(), TvgKind::Rectangle, QStringLiteral("background"));
  background->Align = TvgAlign::Client;
  background->Fill = {};
  background->Fill.Color = Argb(0xFF0000FF);
  background->Stroke = {};
  background->Stroke.Color = Argb(0xFF00FF00);
  auto *text = Part(background, TvgKind::Text, QStringLiteral("text"));
  text->Align = TvgAlign::Client;
  // An item 100 by 22 leaves 94 by 20 for its text.
  text->Padding = QMarginsF(3, 1, 3, 1);
  text->TextAlign = Qt::AlignLeft | Qt::AlignVCenter;
  RegisterRoot();
}

TvgTextBoxStyleCtrl *GetTextBoxStyleCtrl(TQVBaseApp *App, const QString &AThemesPath) {
  return GetStyleCtrl(Ctrls().TextBox, App, "qvcusttextbox", AThemesPath);
}
TvgButtonStyleCtrl *GetButtonStyleCtrl(TQVBaseApp *App, const QString &AThemesPath) {
  return GetStyleCtrl(Ctrls().Button, App, "qvcustbutton", AThemesPath);
}
TvgCheckBoxStyleCtrl *GetCheckBoxStyleCtrl(TQVBaseApp *App, const QString &AThemesPath) {
  return GetStyleCtrl(Ctrls().CheckBox, App, "qvcustcheck", AThemesPath);
}
TvgComboBoxStyleCtrl *GetComboBoxStyleCtrl(TQVBaseApp *App, const QString &AThemesPath) {
  return GetStyleCtrl(Ctrls().ComboBox, App, "qvcustcombo", AThemesPath);
}
TvgMenuStyleCtrl *GetMenuStyleCtrl(TQVBaseApp *App, const QString &AThemesPath) {
  return GetStyleCtrl(Ctrls().Menu, App, "qvcustmenu", AThemesPath);
}
TvgListBoxStyleCtrl *GetListBoxStyleCtrl(TQVBaseApp *App, const QString &AThemesPath) {
  return GetStyleCtrl(Ctrls().ListBox, App, "qvcustlistbox", AThemesPath);
}
TvgListBoxItemStyleCtrl *GetListBoxItemStyleCtrl(TQVBaseApp *App, const QString &AThemesPath) {
  return GetStyleCtrl(Ctrls().ListBoxItem, App, "qvcustlistitem", AThemesPath);
}

// Replacing the set destroys each controller, which takes its root out of the registry, so
// pointers from the getters must not be used afterwards. The next getter call builds a fresh
// controller with the theme path given then.
void FreeStyleCtrls() {
  Ctrls() = StyleCtrls();
}

// Only the theme's own picture is checked for existence. The default path is returned unchecked,
// so a caller must be ready for a path with no file, as the combo box is.
QString GetThemeImageFile(const QString &AThemesPath, const QString &ATheme,
                          const QString &AFileName) {
  if (!ATheme.isEmpty()) {
    const QString own = AThemesPath + ATheme + QStringLiteral("/images/") + AFileName;
    if (QFileInfo::exists(own))
      return own;
  }
  return DefaultImage(AThemesPath, AFileName);
}

namespace {

// A part's area inside its parent's, by its alignment; the rest of the
// parent's area for the parts after it is not tracked: style trees here
// put at most one edge part beside their client part.
QRectF PartRect(const TvgStyleObject &APart, const QRectF &AParent) {
  // Sizes count before padding, which comes off at the end. In a parent from 0 to 100, a Right
  // part 15 wide gets 85 to 100; alignments without a case, such as Client, keep the parent's
  // whole area.
  QRectF area = AParent;
  switch (APart.Align) {
  case TvgAlign::Left:
  case TvgAlign::MostLeft:
    area.setWidth(APart.Width);
    break;
  case TvgAlign::Right:
  case TvgAlign::MostRight:
    area.setLeft(AParent.right() - APart.Width);
    break;
  case TvgAlign::Top:
  case TvgAlign::MostTop:
    area.setHeight(APart.Height);
    break;
  case TvgAlign::Bottom:
    area.setTop(AParent.bottom() - APart.Height);
    break;
  case TvgAlign::None:
    if (APart.Width > 0 && APart.Height > 0)
      area.setSize(QSizeF(APart.Width, APart.Height));
    break;
  default:
    break;
  }
  return area.marginsRemoved(APart.Padding);
}

// Goes straight to the end value of each child animation whose trigger matches; Duration is not
// read. Children that are not animations match no branch. When two set the same property, the
// later child wins.
void ApplyAnimations(const TvgStyleObject &APart, const TvgTriggerState &AState, TvgBrush &AFill,
                     TvgBrush &AStroke, QPixmap &ABitmap, double &AOpacity) {
  for (const TvgStyleObject *child : APart.Children()) {
    const bool on = TriggerMatches(child->Trigger, AState);
    const QVariant &value = on ? child->StopValue : child->StartValue;
    // An animation that is off leaves the part's own value alone. Bitmap animations are the
    // exception: they put back StartValue.
    if (!on && child->Kind != TvgKind::BitmapAnimation)
      continue;
    if (child->Kind == TvgKind::ColorAnimation && child->PropertyName == u"Stroke.Color")
      AStroke.Color = value.value<QColor>();
    else if (child->Kind == TvgKind::ColorAnimation && child->PropertyName == u"Fill.Color")
      AFill.Color = value.value<QColor>();
    else if (child->Kind == TvgKind::GradientAnimation) {
      // Colours replace points by index and the offsets stay. The shorter list sets the limit, so
      // a fill with no points is left as it is.
      const QVariantList colors = value.toList();
      for (qsizetype i = 0; i < colors.size() && i < AFill.Points.size(); ++i)
        AFill.Points[i].Color = colors[i].value<QColor>();
    } else if (child->Kind == TvgKind::BitmapAnimation && value.canConvert<QPixmap>() &&
               !value.value<QPixmap>().isNull())
      ABitmap = value.value<QPixmap>();
    else if (child->Kind == TvgKind::FloatAnimation)
      AOpacity = value.toDouble();
  }
}

void PaintPart(QPainter &APainter, const TvgStyleObject &APart, const QRectF &AArea,
               const TvgTriggerState &AState, const QString &AText) {
  if (!APart.Visible)
    return;
  TvgBrush fill = APart.Fill;
  TvgBrush stroke = APart.Stroke;
  QPixmap bitmap = APart.Bitmap;
  double opacity = APart.Opacity;
  ApplyAnimations(APart, AState, fill, stroke, bitmap, opacity);
  APainter.save();
  // The part's opacity multiplies the painter's: 0.5 and 0.5 give 0.25. The restore below comes
  // before the children, so they do not inherit it.
  APainter.setOpacity(APainter.opacity() * opacity);
  switch (APart.Kind) {
  case TvgKind::Rectangle:
  case TvgKind::RoundRect:
    PaintStyleRect(APainter, AArea, fill, stroke, APart.RadiusX);
    break;
  case TvgKind::Image:
    if (!bitmap.isNull()) {
      // Fitted to the area, up or down, with its proportions kept, and centred: 34 by 34 in an
      // area of 17 by 18 becomes 17 by 17, with 0.5 left above and below.
      const QSizeF size = bitmap.deviceIndependentSize().scaled(AArea.size(), Qt::KeepAspectRatio);
      APainter.drawPixmap(QRectF(AArea.center() - QPointF(size.width(), size.height()) / 2, size),
                          bitmap, bitmap.rect());
    }
    break;
  case TvgKind::Text:
    APainter.setPen(fill.MainColor());
    APainter.drawText(AArea, APart.TextAlign, AText);
    break;
  default:
    break;
  }
  APainter.restore();
  // Children are drawn after their parent, so on top of it, and inside its area, from which the
  // padding is already gone.
  for (const TvgStyleObject *child : APart.Children())
    PaintPart(APainter, *child, PartRect(*child, AArea), AState, AText);
}

} // namespace

void PaintStyle(QPainter &APainter, const QRectF &ARect, const TvgStyleObject &ARoot,
                const TvgTriggerState &AState, const QString &AText) {
  // The root itself is not drawn, only its parts. In a check box 100 wide the picture gets 0 to
  // 17; rest then starts at 17, and the text gets 17 to 99 after its right padding of 1.
  QRectF rest = ARect;
  for (const TvgStyleObject *part : ARoot.Children()) {
    const QRectF area = PartRect(*part, rest);
    PaintPart(APainter, *part, area, AState, AText);
    // An edge part takes its strip from the parts after it (the check box's
    // picture before its text).
    if (part->Align == TvgAlign::Left || part->Align == TvgAlign::MostLeft)
      rest.setLeft(rest.left() + part->Width);
  }
}

void TvgScrollBoxCtrl::DoOnScrollboxApplyResource(QAbstractScrollArea *Sender) {
  if (Sender == nullptr)
    return;
  // Grey #FF888888 at half opacity, 0.7 under the mouse; no frame, no arrows.
  static const QString kFlatBar = QStringLiteral(
      "QScrollBar { background: transparent; border: none; margin: 0; }"
      "QScrollBar:vertical { width: 8px; } QScrollBar:horizontal { height: 8px; }"
      "QScrollBar::handle { background: rgba(136,136,136,128); border: none; border-radius: 0;"
      " min-height: 20px; min-width: 20px; }"
      "QScrollBar::handle:hover { background: rgba(136,136,136,179); }"
      "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
      "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
  // Set on the two bars and not on Sender, so a style sheet of the area itself is not replaced.
  Sender->verticalScrollBar()->setStyleSheet(kFlatBar);
  Sender->horizontalScrollBar()->setStyleSheet(kFlatBar);
}
