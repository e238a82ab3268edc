// The .jui loader; see qvuijsonform.h for the steps and juijson.h for the
// text it reads.
#include "ui/forms/qvuijsonform.h"

#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "ui/controls/mousethrough.h"
#include "ui/forms/juialign.h"
#include "ui/forms/juicontrolregistry.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/juijson.h"
#include "ui/forms/juiwindow.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Marks a control the loader made: it has no resource name, so "parent"
// lookups never find it.
const char *const kMadeByLoader = "juiMadeByLoader";
// Name of the dynamic property with a control's style resource. SetDefaults fills it for some
// kinds, and the file's "res" key then replaces it.
const char *const kStyleResource = "juiStyleResource";
// Holds the "tab" number, or -1 when the value was no number; ApplyTabOrder takes only values from
// 0 up.
const char *const kTabOrder = "juiTabOrder";
const char *const kTag = "juiTag";
// Given to texts and input hints before their keys are applied, so a "font" key replaces it.
const QString kFontFamily = QStringLiteral("微软雅黑");

// What a "type" word leads to. The word "button" splits into three kinds by the object's other
// members, see KindFromType; ClassOf names the class to create for a kind.
enum class TKind {
  Text,
  Rect,
  Image,
  Edit,
  NumEdit,
  BitmapButton,
  ColourButton,
  Button,
  CheckBox,
  ComboBox,
  Layout,
  AniIndicator,
  TrackBar,
  Browser,
  Memo,
  InputHint,
  Restyle, // "control": keys applied by the found control's class
};

// NotMade skips one object with everything nested in it, and the visit goes on with the next
// member. Stop is handed up through all levels and ends the visit of the whole file.
enum class TVisit { Made, NotMade, Stop };

// The context of one load, passed down by reference. It owns nothing. form, window and ctrl may be
// null, so each use checks the one it needs.
struct TLoad {
  TfrmAppBaseForm *form = nullptr;
  TJuiWindow *window = nullptr;
  QWidget *windowWidget = nullptr;
  QWidget *root = nullptr;
  TBaseVgJuiFormCtrl *ctrl = nullptr;
  QString themes;
  QString theme;
};

// Sizes and places beyond this are a broken file, not a layout: they are
// cut to it so that no window asks for an absurd backing store.
constexpr int kMaxExtent = 16384;

// The integer reading of a value: an optional sign and the leading digits;
// 0 when there are none ("12.7" -> 12, "abc" -> 0); within +-kMaxExtent.
int ReadInt(const QString &AValue, bool *AIsNumber = nullptr) {
  static const QRegularExpression lead(QStringLiteral("^\\s*([+-]?\\d+)"));
  const QRegularExpressionMatch m = lead.match(AValue);
  if (AIsNumber)
    *AIsNumber = m.hasMatch();
  if (!m.hasMatch())
    return 0;
  // Read as a double because a long run of digits does not fit an int: "99999999999" is cut to
  // 16384 here, where toInt would fail and give 0.
  const double v = m.captured(1).toDouble();
  return static_cast<int>(std::clamp(v, double(-kMaxExtent), double(kMaxExtent)));
}

// The whole trimmed text must be a number: "12px" gives ADefault, while ReadInt reads 12 from it.
double ReadDouble(const QString &AValue, double ADefault) {
  bool ok = false;
  const double v = AValue.trimmed().toDouble(&ok);
  return ok ? v : ADefault;
}

// Only "0" and "false" are false; an empty value or "no" counts as true.
bool ReadBool(const QString &AValue) {
  const QString v = AValue.trimmed().toLower();
  return v != QLatin1String("0") && v != QLatin1String("false");
}

// The file writes colours without '#': "FF0000" is red, and "80FF0000" the same red with alpha
// 0x80 in front. Text that is no hex colour gives an invalid QColor.
QColor ReadColour(const QString &AValue) {
  return QColor(u'#' + AValue.trimmed());
}

// Four numbers, optionally in square brackets; false unless exactly four.
bool ReadRect(const QString &AValue, QMargins &AOut) {
  // A JSON array arrives here as AsText wrote it, so [1,2,3,4] and the string "1,2,3,4" read
  // alike.
  QString v = AValue.trimmed();
  if (v.startsWith(u'[') && v.endsWith(u']'))
    v = v.mid(1, v.size() - 2);
  const QStringList parts = v.split(u',');
  if (parts.size() != 4)
    return false;
  // In the order left, top, right, bottom. A part that is no number counts as 0, and a fraction is
  // cut off.
  auto n = [&](int i) { return static_cast<int>(ReadDouble(parts[i], 0)); };
  AOut = QMargins(n(0), n(1), n(2), n(3));
  return true;
}

// Qt controls that may hold widgets of their own inside, such as a combo box's line edit.
// FindResource can return such a control but does not look into it.
bool IsStyled(const QWidget *AWidget) {
  return qobject_cast<const QAbstractButton *>(AWidget) ||
         qobject_cast<const QLineEdit *>(AWidget) || qobject_cast<const QComboBox *>(AWidget) ||
         qobject_cast<const QAbstractSlider *>(AWidget) ||
         qobject_cast<const QAbstractScrollArea *>(AWidget);
}

bool SameName(const QString &A, const QString &B) {
  return A.compare(B, Qt::CaseInsensitive) == 0;
}

// A descendant of AStart with the resource name AName, visiting children in
// order and not searching inside styled controls.
QWidget *FindResource(QWidget *AStart, const QString &AName) {
  // Depth first: a child is compared before its own descendants, and the first match wins. AStart
  // itself is not compared; FindVgObject does that afterwards.
  for (QObject *object : AStart->children()) {
    auto *child = qobject_cast<QWidget *>(object);
    // Separate windows and controls the loader made are passed over together with everything below
    // them.
    if (!child || child->isWindow() || child->property(kMadeByLoader).toBool())
      continue;
    if (SameName(child->objectName(), AName))
      return child;
    if (!IsStyled(child))
      if (QWidget *found = FindResource(child, AName))
        return found;
  }
  return nullptr;
}

// Stricter than the parser: "btn-ok" is a valid member name in the text but no component name, and
// CreateJuiControl stops on it.
bool IsComponentName(const QString &AName) {
  static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return identifier.match(AName).hasMatch();
}

// Looks at direct children only, so a name may come again under another parent. The parser keeps
// "btnOk" and "btnok" apart as two members; here they are the same name.
bool RepeatsSibling(QWidget *AParent, const QString &AName) {
  for (QObject *object : AParent->children())
    if (object->isWidgetType() && SameName(object->objectName(), AName))
      return true;
  return false;
}

// A directory does not count as a file, so a picture name that leads to a folder gives an empty
// result.
QString ExistingFile(const QString &APath) {
  return QFileInfo(APath).isFile() ? APath : QString();
}

// With an empty theme JuiThemePicture goes straight to default/images.
QString DefaultPicture(const TLoad &ALoad, const QString &AName) {
  return JuiThemePicture(ALoad.themes, QString(), AName);
}

// ---- key groups; each answers whether it took the key ----

bool ApplyCommonKey(QWidget *AControl, const QString &AKey, const QString &AValue) {
  // An explicit size or place ends a client alignment set before it. Keys come in hash order, not
  // file order, so an "align" visited later sets the alignment again.
  auto unalignClient = [&] {
    if (JuiAlignOf(AControl) == TJuiAlign::Client)
      SetJuiAlign(AControl, TJuiAlign::None);
  };
  if (AKey == QLatin1String("width") || AKey == QLatin1String("height")) {
    unalignClient();
    const int v = std::max(0, ReadInt(AValue));
    AControl->resize(AKey == QLatin1String("width") ? QSize(v, AControl->height())
                                                    : QSize(AControl->width(), v));
    // The changed size can move the aligned siblings, so the parent's children are laid out again.
    RealignJuiChildren(AControl->parentWidget());
  } else if (AKey == QLatin1String("left") || AKey == QLatin1String("top")) {
    unalignClient();
    const int v = ReadInt(AValue);
    AControl->move(AKey == QLatin1String("left") ? QPoint(v, AControl->y())
                                                 : QPoint(AControl->x(), v));
  } else if (AKey == QLatin1String("tab")) {
    bool number = false;
    const int v = ReadInt(AValue, &number);
    // -1 keeps the control out of ApplyTabOrder's chain, as if it had no "tab" key.
    AControl->setProperty(kTabOrder, number ? v : -1);
  } else if (AKey == QLatin1String("align")) {
    TJuiAlign align;
    // An unknown word leaves the alignment as it was, yet the key still counts as taken.
    if (JuiAlignFromWord(AValue, align))
      SetJuiAlign(AControl, align);
  } else if (AKey == QLatin1String("visible")) {
    // setVisible also marks the control as explicitly shown or hidden. CreateJuiControl reads that
    // mark to leave a control hidden by the file alone.
    AControl->setVisible(ReadBool(AValue));
  } else if (AKey == QLatin1String("hittest")) {
    // The sense is turned round: "hittest" true means the control takes the mouse, so
    // mouse-through goes off.
    SetMouseThrough(AControl, !ReadBool(AValue));
  } else if (AKey == QLatin1String("enabled")) {
    AControl->setEnabled(ReadBool(AValue));
  } else if (AKey == QLatin1String("res")) {
    AControl->setProperty(kStyleResource, AValue);
  } else if (AKey == QLatin1String("cursor")) {
    // accepted and ignored
  } else if (AKey == QLatin1String("opacity")) {
    const double v = std::clamp(ReadDouble(AValue, 1), 0.0, 1.0);
    // The effect is set only below 1, as it makes Qt paint the control through an offscreen
    // picture. The control owns the effect; setting another one, or null, deletes the old one.
    if (v < 1) {
      auto *effect = new QGraphicsOpacityEffect(AControl);
      effect->setOpacity(v);
      AControl->setGraphicsEffect(effect);
    } else {
      AControl->setGraphicsEffect(nullptr);
    }
  } else if (AKey == QLatin1String("padding") || AKey == QLatin1String("margin")) {
    QMargins m;
    // Without exactly four parts the old margins stay.
    if (ReadRect(AValue, m)) {
      if (AKey == QLatin1String("padding"))
        SetJuiPadding(AControl, m);
      else
        SetJuiMargins(AControl, m);
    }
  } else {
    return false;
  }
  return true;
}

// Called for every key of a text, also for those ApplyCommonKey has taken, because "align" means
// something here too. The font is changed in a copy, which takes effect with the setFont at the
// end.
void ApplyTextKey(TvgQVJuiText *AText, const QString &AKey, const QString &AValue) {
  const QString lower = AValue.toLower();
  QFont font = AText->font();
  if (AKey == QLatin1String("font")) {
    font.setFamily(AValue);
  } else if (AKey == QLatin1String("font-size") || AKey == QLatin1String("size")) {
    // A size of 0, a negative one or a word keeps the present size; larger ones are cut to 512
    // pixels.
    const int size = ReadInt(AValue);
    if (size > 0)
      font.setPixelSize(std::min(size, 512));
  } else if (AKey == QLatin1String("font-color") || AKey == QLatin1String("color")) {
    AText->SetTextColor(ReadColour(AValue));
  } else if (AKey == QLatin1String("font-style")) {
    // Underline wins over bold: "bold,underline" gives underlined text that is not bold. A value
    // with neither word leaves both settings alone.
    const bool underline = lower.contains(QLatin1String("underline"));
    if (underline || lower.contains(QLatin1String("bold"))) {
      font.setUnderline(underline);
      font.setBold(!underline);
    }
  } else if (AKey == QLatin1String("text")) {
    // A text aligned to its parent's client area is centred both ways, just as with "text-align"
    // set to center.
    AText->SetText(AValue);
  } else if ((AKey == QLatin1String("align") && lower.contains(QLatin1String("client"))) ||
             (AKey == QLatin1String("text-align") && lower.contains(QLatin1String("center")))) {
    AText->SetHorzAlign(Qt::AlignHCenter);
    AText->SetVertAlign(Qt::AlignVCenter);
  } else if (AKey == QLatin1String("text-valign")) {
    AText->SetVertAlign(lower.contains(QLatin1String("near"))  ? Qt::AlignTop
                        : lower.contains(QLatin1String("far")) ? Qt::AlignBottom
                                                               : Qt::AlignVCenter);
  } else if (AKey == QLatin1String("text-halign")) {
    // "near" wins over "far", and both win over left and right: "far left" ends at the right edge.
    // A value with none of these words is centred.
    const bool near = lower.contains(QLatin1String("near"));
    const bool far = !near && lower.contains(QLatin1String("far"));
    AText->SetHorzAlign(near || (!far && lower.contains(QLatin1String("left"))) ? Qt::AlignLeft
                        : far || lower.contains(QLatin1String("right"))         ? Qt::AlignRight
                                                                                : Qt::AlignHCenter);
  }
  AText->setFont(font);
}

// Reached only for keys that ApplyCommonKey did not take. "corner" is read as a whole number, so
// "4.5" gives 4.
void ApplyShapeKey(TvgQVJuiRect *ARect, const QString &AKey, const QString &AValue) {
  if (AKey == QLatin1String("color") || AKey == QLatin1String("fill-color")) {
    ARect->SetFillColor(ReadColour(AValue));
    ARect->update();
  } else if (AKey == QLatin1String("stroke-color")) {
    ARect->SetStrokeColor(ReadColour(AValue));
  } else if (AKey == QLatin1String("stroke-size")) {
    ARect->SetStrokeThickness(ReadDouble(AValue, 1));
  } else if (AKey == QLatin1String("corner")) {
    ARect->SetCorner(ReadInt(AValue));
  }
}

void ApplyImageKey(const TLoad &ALoad, TvgQVJuiImage *AImage, const QString &AKey,
                   const QString &AValue) {
  // ApplyCommonKey has already aligned the control; this adds that the picture stretches with it.
  if (AKey == QLatin1String("align") && AValue.trimmed().toLower() == QLatin1String("client")) {
    AImage->SetStretched(true);
  } else if (AKey == QLatin1String("src")) {
    const QString file = JuiThemePicture(ALoad.themes, ALoad.theme, AValue);
    if (!file.isEmpty())
      AImage->SetPicture(QPixmap(file));
    // The name is handed over as written even when no picture was found for it.
    AImage->SetSrc(AValue);
  }
}

// The caption is a label laid over the whole button. It lets the mouse through so that clicks
// reach the button, and it carries the loader's mark so that FindResource and WindowComponent pass
// it over.
TvgQVJuiText *MakeButtonText(QWidget *AButton, const QString &AValue) {
  auto *text = new TvgQVJuiText(AButton);
  text->setProperty(kMadeByLoader, true);
  QFont font = text->font();
  font.setPixelSize(12);
  text->setFont(font);
  text->setAttribute(Qt::WA_TransparentForMouseEvents);
  text->SetHorzAlign(Qt::AlignHCenter);
  text->SetVertAlign(Qt::AlignVCenter);
  text->SetText(AValue);
  SetJuiAlign(text, TJuiAlign::Client);
  // A child added to a parent that is already visible stays hidden until it is shown itself.
  text->show();
  return text;
}

void ApplyButtonKey(const TLoad &ALoad, QAbstractButton *AButton, const QString &AKey,
                    const QString &AValue) {
  auto *bitmap = qobject_cast<TJuiBitmapStateButton *>(AButton);
  if (AKey == QLatin1String("image") && bitmap) {
    const QString file = JuiThemePicture(ALoad.themes, ALoad.theme, AValue);
    if (file.isEmpty())
      return;
    bitmap->SetPicture(QPixmap(file));
    // The pictures for the other two states are derived from the name: "ok.png" leads to
    // "ok_hover.png" and "ok_active.png". They are looked up in the default theme only, and a
    // state whose file does not exist keeps the picture it had.
    QString hover = AValue, active = AValue;
    hover.replace(u'.', QStringLiteral("_hover."));
    active.replace(u'.', QStringLiteral("_active."));
    if (const QString h = DefaultPicture(ALoad, hover); !h.isEmpty())
      bitmap->SetHoverPicture(QPixmap(h));
    if (const QString a = DefaultPicture(ALoad, active); !a.isEmpty())
      bitmap->SetPressedPicture(QPixmap(a));
  } else if (AKey == QLatin1String("hover") && bitmap) {
    if (const QString h = DefaultPicture(ALoad, AValue); !h.isEmpty())
      bitmap->SetHoverPicture(QPixmap(h));
  } else if (AKey == QLatin1String("active") && bitmap) {
    if (const QString a = DefaultPicture(ALoad, AValue); !a.isEmpty())
      bitmap->SetPressedPicture(QPixmap(a));
  } else if (AKey == QLatin1String("text")) {
    TvgQVJuiText *text = MakeButtonText(AButton, AValue);
    // Only this class is told about its label; on other buttons the label is just a child widget.
    if (auto *own = qobject_cast<TvgQVJuiButton *>(AButton))
      own->SetButtonText(text);
  }
}

// Clicks go to the controller by way of OnButtonClickEvent; without a controller the button stays
// unwired. The button is the connection's context, so the connection ends with it. The controller
// is held as a plain pointer and must live as long as the button can be clicked.
void WireButton(const TLoad &ALoad, QAbstractButton *AButton) {
  if (!ALoad.ctrl)
    return;
  TBaseVgJuiFormCtrl *ctrl = ALoad.ctrl;
  QObject::connect(AButton, &QAbstractButton::clicked, AButton,
                   [ctrl, AButton] { ctrl->OnButtonClickEvent(AButton); });
}

void WireColourButton(const TLoad &ALoad, TvgQVJuiRect *AButton) {
  if (!ALoad.ctrl)
    return;
  TBaseVgJuiFormCtrl *ctrl = ALoad.ctrl;
  QObject::connect(AButton, &TvgQVJuiRect::clicked, AButton,
                   [ctrl, AButton] { ctrl->OnButtonClickEvent(AButton); });
  // A rectangle has no keyboard click of its own. Return and Enter both become 13, the value
  // OnButtonKeyUpEvent treats as a click.
  QObject::connect(AButton, &TvgQVJuiRect::keyReleased, AButton, [ctrl, AButton](int AKey) {
    uint16_t key =
        AKey == Qt::Key_Return || AKey == Qt::Key_Enter ? 13 : static_cast<uint16_t>(AKey);
    char16_t keyChar = 0;
    ctrl->OnButtonKeyUpEvent(AButton, key, keyChar, Qt::NoModifier);
  });
}

// Applies one key by the kind of control; "control" targets go by class.
void ApplyKey(const TLoad &ALoad, QWidget *AControl, const QString &AKey, const QString &AValue) {
  // The result matters for rectangles only: their shape keys are tried when no common key matched.
  // Texts, images and buttons see every key, since some keys have a second meaning for them.
  const bool common = ApplyCommonKey(AControl, AKey, AValue);
  if (auto *text = qobject_cast<TvgQVJuiText *>(AControl)) {
    ApplyTextKey(text, AKey, AValue);
  } else if (auto *rect = qobject_cast<TvgQVJuiRect *>(AControl)) {
    if (!common)
      ApplyShapeKey(rect, AKey, AValue);
  } else if (auto *image = qobject_cast<TvgQVJuiImage *>(AControl)) {
    ApplyImageKey(ALoad, image, AKey, AValue);
  } else if (auto *box = qobject_cast<QLineEdit *>(AControl)) {
    if (AKey == QLatin1String("text"))
      box->setText(AValue);
  } else if (auto *check = qobject_cast<QCheckBox *>(AControl)) {
    if (AKey == QLatin1String("text"))
      check->setText(AValue);
  } else if (auto *button = qobject_cast<QAbstractButton *>(AControl)) {
    ApplyButtonKey(ALoad, button, AKey, AValue);
  } else if (auto *browser = qobject_cast<TvgQVJuiBrowser *>(AControl)) {
    if (AKey == QLatin1String("url"))
      browser->SetUrl(AValue);
  }
}

// False for an unknown word, which makes the caller skip the object.
bool KindFromType(const TJuiValue &AObject, const QString &AType, TKind &AKind) {
  static const std::pair<const char *, TKind> types[] = {
      {"text", TKind::Text},
      {"rect", TKind::Rect},
      {"image", TKind::Image},
      {"edit", TKind::Edit},
      {"numedit", TKind::NumEdit},
      {"checkbox", TKind::CheckBox},
      {"combobox", TKind::ComboBox},
      {"layout", TKind::Layout},
      {"aniindicator", TKind::AniIndicator},
      {"trackbar", TKind::TrackBar},
      {"browser", TKind::Browser},
      {"memo", TKind::Memo},
      {"inputhint", TKind::InputHint},
      {"control", TKind::Restyle},
  };
  const QString type = AType.trimmed().toLower();
  if (type == QLatin1String("button")) {
    // A non-empty "image" wins over a non-empty "color"; with neither it is a plain button. Member
    // compares names with case, so "Image" does not make a bitmap button, although VisitMembers
    // lowers the key before applying it.
    const TJuiValue *image = AObject.Member(QStringLiteral("image"));
    const TJuiValue *colour = AObject.Member(QStringLiteral("color"));
    AKind = image && !image->AsText().isEmpty()     ? TKind::BitmapButton
            : colour && !colour->AsText().isEmpty() ? TKind::ColourButton
                                                    : TKind::Button;
    return true;
  }
  for (const auto &[word, kind] : types)
    if (type == QLatin1String(word)) {
      AKind = kind;
      return true;
    }
  return false;
}

// The names are keys for TJuiControlRegistry. A colour button is a rectangle and an input hint a
// text, and the casts in SetDefaults and CreateJuiControl depend on this pairing. Restyle has no
// class, since it creates nothing.
const char *ClassOf(TKind AKind) {
  switch (AKind) {
  case TKind::Text:
    return "TvgQVJuiText";
  case TKind::Rect:
    return "TvgQVJuiRect";
  case TKind::Image:
    return "TvgQVJuiImage";
  case TKind::Edit:
    return "TvgQVJuiTextBox";
  case TKind::NumEdit:
    return "TvgQVJuiNumTextBox";
  case TKind::BitmapButton:
    return "TvgBitmapStateButton";
  case TKind::ColourButton:
    return "TvgQVJuiRect";
  case TKind::Button:
    return "TvgQVJuiButton";
  case TKind::CheckBox:
    return "TvgQVJuiCheckBox";
  case TKind::ComboBox:
    return "TvgQVJuiComboTextBox";
  case TKind::Layout:
    return "TvgQVJuiLayout";
  case TKind::AniIndicator:
    return "TvgQVJuiAniIndicator";
  case TKind::TrackBar:
    return "TvgQVJuiTrackBar";
  case TKind::Browser:
    return "TvgQVJuiBrowser";
  case TKind::Memo:
    return "TvgQVJuiMemo";
  case TKind::InputHint:
    return "TvgQVJuiText";
  case TKind::Restyle:
    return "";
  }
  return "";
}

// Objects inside these kinds are skipped without being looked at; in the other kinds they become
// child controls.
bool NestedObjectsIgnored(TKind AKind) {
  return AKind == TKind::AniIndicator || AKind == TKind::Browser || AKind == TKind::Memo;
}

// A component of the window itself, by name (not one the loader made).
QWidget *WindowComponent(const TLoad &ALoad, const QString &AName) {
  if (!ALoad.windowWidget || AName.isEmpty())
    return nullptr;
  // The window itself is compared first, then its descendants at every depth, including those
  // inside styled controls, where FindResource does not look.
  if (SameName(ALoad.windowWidget->objectName(), AName))
    return ALoad.windowWidget;
  const QList<QWidget *> all = ALoad.windowWidget->findChildren<QWidget *>();
  for (QWidget *w : all)
    if (!w->property(kMadeByLoader).toBool() && SameName(w->objectName(), AName))
      return w;
  return nullptr;
}

// The window's own components come first, then the resources below the root. A name found in
// neither falls back to the enclosing control, so a misspelt "parent" still gives a control, only
// in another place.
QWidget *ResolveParent(const TLoad &ALoad, const TJuiValue &AObject, QWidget *ADefault) {
  const TJuiValue *parent = AObject.Member(QStringLiteral("parent"));
  const QString name = parent ? parent->AsText().trimmed() : QString();
  if (name.isEmpty())
    return ADefault;
  if (QWidget *own = WindowComponent(ALoad, name))
    return own;
  if (QWidget *found = FindResource(ALoad.root, name))
    return found;
  return ADefault;
}

// Runs before the object's members are visited, so the file's keys override what is set here: a
// text lets the mouse through unless it has "hittest" true. The static casts rely on the registry
// having made the class that ClassOf names.
void SetDefaults(const TLoad &ALoad, TKind AKind, QWidget *AControl) {
  const auto noHits = [&] { SetMouseThrough(AControl, true); };
  switch (AKind) {
  case TKind::Text:
  case TKind::InputHint: {
    noHits();
    QFont font = AControl->font();
    font.setFamily(kFontFamily);
    AControl->setFont(font);
    break;
  }
  case TKind::Rect:
  case TKind::Layout:
    noHits();
    break;
  case TKind::Image:
    noHits();
    break;
  case TKind::Edit:
  case TKind::NumEdit:
    AControl->setProperty(kStyleResource, QStringLiteral("qvcusttextbox"));
    break;
  case TKind::BitmapButton:
    AControl->setCursor(Qt::PointingHandCursor);
    WireButton(ALoad, static_cast<QAbstractButton *>(AControl));
    break;
  case TKind::ColourButton:
    AControl->setCursor(Qt::PointingHandCursor);
    // Without a focus policy the rectangle would get no key events, and the Enter handling in
    // WireColourButton would never run.
    AControl->setFocusPolicy(Qt::StrongFocus);
    WireColourButton(ALoad, static_cast<TvgQVJuiRect *>(AControl));
    break;
  case TKind::Button:
    AControl->setCursor(Qt::PointingHandCursor);
    AControl->setProperty(kStyleResource, QStringLiteral("qvcustbutton"));
    WireButton(ALoad, static_cast<QAbstractButton *>(AControl));
    break;
  case TKind::CheckBox:
    AControl->setProperty(kStyleResource, QStringLiteral("qvcustcheck"));
    break;
  case TKind::ComboBox:
    AControl->setProperty(kStyleResource, QStringLiteral("qvcustcombo"));
    break;
  case TKind::Browser:
    // The token is set before the members are visited, so it is there before a "url" is applied
    // and before AttachBrowser starts the view.
    if (ALoad.form && ALoad.form->User())
      static_cast<TvgQVJuiBrowser *>(AControl)->SetAuthToken(ALoad.form->User()->AuthToken());
    break;
  case TKind::AniIndicator:
  case TKind::TrackBar:
  case TKind::Memo:
  case TKind::Restyle:
    break;
  }
}

// The hint is a child of the box and fills it, with its grey text 8 pixels in from the left. This
// happens before the hint's own members are visited, so the file can still change colour and
// alignment.
void MakeInputHint(TvgQVJuiTextBox *ABox, TvgQVJuiText *AHint) {
  AHint->setProperty(kTag, QStringLiteral("inputhint"));
  AHint->SetTextColor(QColor(0xAA, 0xAA, 0xAA));
  AHint->SetHorzAlign(Qt::AlignLeft);
  AHint->SetVertAlign(Qt::AlignVCenter);
  AHint->setContentsMargins(8, 0, 0, 0);
  SetJuiAlign(AHint, TJuiAlign::Client);
  ABox->SetInputHint(AHint);
}

// Called after the members were visited, so a "url" key has been applied by the time the browser
// is initialized. Without a factory, or when it returns null, the control stays without a view.
void AttachBrowser(TvgQVJuiBrowser *ABrowser) {
  const auto &factory = TvgQVJuiBrowser::BrowserFactory();
  if (!factory)
    return;
  if (QWidget *view = factory(ABrowser)) {
    ABrowser->SetChromium(view, true);
    ABrowser->InitializeBrowser();
  }
}

// Declared ahead because CreateJuiControl and VisitMembers call each other, one level deeper for
// each nested object. The parser's depth limit bounds this recursion too.
TVisit VisitMembers(const TLoad &ALoad, const TJuiValue &AObject, TKind AKind, QWidget *AControl);

// Makes or finds one control, applies its members including nested controls, and shows it. AName
// is the member's name in the enclosing object and becomes the control's object name.
TVisit CreateJuiControl(const TLoad &ALoad, QWidget *ADefaultParent, const QString &AName,
                        const TJuiValue &AObject) {
  const TJuiValue *typeValue = AObject.Member(QStringLiteral("type"));
  TKind kind;
  if (!typeValue || !KindFromType(AObject, typeValue->AsText(), kind))
    return TVisit::NotMade;
  QWidget *parent = ResolveParent(ALoad, AObject, ADefaultParent);

  QWidget *control = nullptr;
  if (kind == TKind::Restyle) {
    control = WindowComponent(ALoad, AName);
    if (!control)
      return TVisit::NotMade;
    // SetDefaults is not run for a component that already exists, so its clicks are connected
    // here.
    if (auto *button = qobject_cast<QAbstractButton *>(control))
      WireButton(ALoad, button);
  } else {
    // Tested before the name, so a hint outside a text box is merely skipped and does not stop the
    // load.
    if (kind == TKind::InputHint && !qobject_cast<TvgQVJuiTextBox *>(parent))
      return TVisit::NotMade;
    // A name that is no identifier, or that a sibling already has, ends the whole visit; what was
    // made until then stays.
    if (!IsComponentName(AName) || RepeatsSibling(parent, AName))
      return TVisit::Stop;
    control = TJuiControlRegistry::Instance().Create(QLatin1String(ClassOf(kind)), parent);
    if (!control)
      return TVisit::NotMade;
    control->setObjectName(AName);
    // The name and the mark are set before the members are visited, so lookups made for nested
    // objects already pass this control over.
    control->setProperty(kMadeByLoader, true);
    if (ALoad.ctrl)
      ALoad.ctrl->AddControl(AName, control);
    SetDefaults(ALoad, kind, control);
    if (kind == TKind::InputHint)
      MakeInputHint(static_cast<TvgQVJuiTextBox *>(parent), static_cast<TvgQVJuiText *>(control));
  }
  // A Stop from inside is kept until the end, so this control is still finished and shown before
  // the Stop is handed up.
  const TVisit visit = VisitMembers(ALoad, AObject, kind, control);
  if (kind == TKind::Text || kind == TKind::ColourButton) {
    // For these two kinds "hover" is a colour, not a picture name. ApplyKey does nothing with it,
    // so it is applied here, provided the class has a hover fill.
    const TJuiValue *hover = AObject.Member(QStringLiteral("hover"));
    auto *fill = dynamic_cast<TJuiHoverFill *>(control);
    if (fill && hover && !hover->AsText().isEmpty())
      fill->SetHoverColor(ReadColour(hover->AsText()));
  }
  if (kind == TKind::Browser)
    AttachBrowser(static_cast<TvgQVJuiBrowser *>(control));
  // isHidden is also true for a new child that was never shown. Only together with the explicit
  // mark does it mean that a "visible" key hid the control.
  const bool hiddenByFile =
      control->testAttribute(Qt::WA_WState_ExplicitShowHide) && control->isHidden();
  // A component of the window keeps the visibility it had unless a key changed it.
  if (kind != TKind::Restyle && !hiddenByFile)
    control->show();
  return visit == TVisit::Stop ? TVisit::Stop : TVisit::Made;
}

TVisit VisitMembers(const TLoad &ALoad, const TJuiValue &AObject, TKind AKind, QWidget *AControl) {
  // Members come in hash order, so the place of a key or child in the file does not decide when it
  // is applied.
  for (const TJuiMember *member : JuiMemberOrder(AObject)) {
    const TJuiValue &value = *member->second;
    const QString key = member->first.trimmed();
    // A null member is treated as if it were absent.
    if (value.kind == TJuiValue::Null)
      continue;
    if (value.IsObject()) {
      if (NestedObjectsIgnored(AKind))
        continue;
      // NotMade is passed over here; only Stop ends the loop.
      if (CreateJuiControl(ALoad, AControl, key, value) == TVisit::Stop)
        return TVisit::Stop;
      continue;
    }
    const QString lowerKey = key.toLower();
    // Already used by CreateJuiControl to choose the class and the parent.
    if (lowerKey == QLatin1String("type") || lowerKey == QLatin1String("parent"))
      continue;
    ApplyKey(ALoad, AControl, lowerKey, value.AsText());
  }
  return TVisit::Made;
}

// Takes the members of the outermost object that are not objects themselves. Unknown names are
// ignored, and so are known ones whose target, form or window, is null.
void ApplyFormProperty(const TLoad &ALoad, const QString &AName, const QString &AValue) {
  const QString key = AName.trimmed().toLower();
  QWidget *w = ALoad.windowWidget;
  if (key == QLatin1String("width") && w) {
    w->resize(std::max(0, ReadInt(AValue)), w->height());
  } else if (key == QLatin1String("height") && w) {
    w->resize(w->width(), std::max(0, ReadInt(AValue)));
  } else if (key == QLatin1String("height2") && ALoad.form) {
    ALoad.form->SetHeight2(ReadInt(AValue));
  } else if (key == QLatin1String("code") && ALoad.form) {
    ALoad.form->SetFormCode(AValue);
  } else if (key == QLatin1String("caption")) {
    // Both are set because a window may draw its caption in a bar of its own; TJuiDialogForm uses
    // the same title for both.
    if (w)
      w->setWindowTitle(AValue);
    if (ALoad.window)
      ALoad.window->SetCaptionText(AValue);
  } else if (key == QLatin1String("image") && ALoad.window) {
    const QString file = DefaultPicture(ALoad, AValue);
    if (!file.isEmpty())
      ALoad.window->SetSceneImage(QPixmap(file));
  } else if (key == QLatin1String("window")) {
    // The value may hold several words, and "top,center" applies both. A word only switches its
    // setting on; leaving it out switches nothing off.
    const QString words = AValue.toLower();
    if (words.contains(QLatin1String("top")) && ALoad.form)
      ALoad.form->SetIsTopMost(true);
    if (words.contains(QLatin1String("center")) && ALoad.window)
      ALoad.window->SetCenterOnScreen(true);
    if (words.contains(QLatin1String("transparent")) && ALoad.window)
      ALoad.window->SetSceneTransparent(true);
  }
}

// Controls with a "tab" value take the focus in ascending order of it.
void ApplyTabOrder(QWidget *ARoot) {
  QList<QWidget *> ordered;
  // Validity is tested as well, because a missing property reads as 0 and would put every control
  // without a "tab" key into the chain.
  for (QWidget *w : ARoot->findChildren<QWidget *>())
    if (w->property(kTabOrder).isValid() && w->property(kTabOrder).toInt() >= 0)
      ordered << w;
  // Equal numbers keep the order in which findChildren returned them.
  std::stable_sort(ordered.begin(), ordered.end(), [](QWidget *a, QWidget *b) {
    return a->property(kTabOrder).toInt() < b->property(kTabOrder).toInt();
  });
  // Links neighbours pair by pair: values 3, 1, 2 are sorted to 1, 2, 3 and linked 1 to 2, then 2
  // to 3. With fewer than two controls nothing is done.
  for (qsizetype i = 1; i < ordered.size(); ++i)
    QWidget::setTabOrder(ordered[i - 1], ordered[i]);
}

void RunAfterLoad(const TLoad &ALoad) {
  if (ALoad.form)
    if (auto *jui = dynamic_cast<TBaseJuiFormCtrl *>(ALoad.form->FormCtrl()))
      jui->AfterLoadJui();
}

} // namespace

// AThemesPath must end with a separator, since the parts are joined as they are. With "themes/",
// "dark" and "ok.png" it tries themes/dark/images/ok.png, then themes/default/images/ok.png. The
// result is empty when neither is a file.
QString JuiThemePicture(const QString &AThemesPath, const QString &ATheme, const QString &AName) {
  const QString name = AName.trimmed();
  // Names with "..", or starting with '/', find nothing; a subfolder such as "icons/ok.png" is
  // accepted.
  if (name.isEmpty() || name.contains(QLatin1String("..")) || name.startsWith(u'/') ||
      AThemesPath.isEmpty())
    return {};
  if (!ATheme.isEmpty() && !ATheme.contains(u'/') && !ATheme.contains(QLatin1String(".."))) {
    const QString themed = ExistingFile(AThemesPath + ATheme + QStringLiteral("/images/") + name);
    if (!themed.isEmpty())
      return themed;
  }
  return ExistingFile(AThemesPath + QStringLiteral("default/images/") + name);
}

// Fails without touching the controls when there is no root, the file cannot be opened or is
// blank, or the text does not parse. After that the tree is visited and the controller is told.
bool LoadJuiFile(TfrmAppBaseForm *AForm, QWidget *ARoot, const QString &AThemesPath,
                 const QString &AFileName, QString *AError) {
  auto fail = [&](const QString &AWhy) {
    if (AError)
      *AError = AWhy;
    return false;
  };
  if (!ARoot)
    return fail(QStringLiteral("no place to load %1 into").arg(AFileName));
  QFile file(AFileName);
  if (!QFileInfo(AFileName).isFile() || !file.open(QIODevice::ReadOnly))
    return fail(QStringLiteral("%1: no such file").arg(AFileName));
  // Set as soon as the file is open, so the form carries the name even if the content then fails
  // to parse.
  if (AForm)
    AForm->SetFormJuiCode(QFileInfo(AFileName).fileName());
  const QString text = DecodeJuiBytes(file.readAll());
  if (text.trimmed().isEmpty())
    return fail(QStringLiteral("%1: the file is empty").arg(AFileName));
  QString parseError;
  // This pointer keeps the tree alive for the whole visit; the members handed around below are
  // plain pointers into it.
  const std::shared_ptr<TJuiValue> value = ParseJuiText(text, &parseError);
  if (!value)
    return fail(QStringLiteral("%1: %2").arg(AFileName, parseError));

  TLoad load;
  load.form = AForm;
  // A cross cast: the form's class may implement TJuiWindow beside its form base. A form that does
  // not, or a null one, leaves window null, and the root's top-level widget takes its place for
  // size and title.
  load.window = dynamic_cast<TJuiWindow *>(AForm);
  load.windowWidget = load.window ? load.window->JuiWidget() : ARoot->window();
  load.root = ARoot;
  load.ctrl = AForm ? dynamic_cast<TBaseVgJuiFormCtrl *>(AForm->FormCtrl()) : nullptr;
  load.themes = AThemesPath;
  if (AForm && AForm->App() && AForm->App()->UI())
    load.theme = AForm->App()->UI()->UITheme();

  // The parser accepts any value at the top, so a text such as [1] gets this far and is refused
  // here.
  bool result = value->IsObject();
  if (result) {
    for (const TJuiMember *member : JuiMemberOrder(*value)) {
      const TJuiValue &v = *member->second;
      if (v.kind == TJuiValue::Null)
        continue;
      if (!v.IsObject()) {
        ApplyFormProperty(load, member->first, v.AsText());
      } else if (CreateJuiControl(load, ARoot, member->first.trimmed(), v) == TVisit::Stop) {
        // Leaves the loop only: the controls made so far still get their tab order and alignment,
        // and the load still reports true.
        break;
      }
    }
    // Both need the finished set of controls, so they come after the loop.
    ApplyTabOrder(ARoot);
    RealignJuiChildren(ARoot);
  } else {
    fail(QStringLiteral("%1: the file does not hold a JSON object").arg(AFileName));
  }
  // Also runs when the top value was no object, but not after the earlier failures, which have
  // returned by then.
  RunAfterLoad(load);
  // ParseJuiText and the steps above leave AError alone on success, so a message from an earlier
  // load is removed here.
  if (result && AError)
    AError->clear();
  return result;
}

// Controls from the file are found in fControls. The window's own components are not in that list,
// so the widget tree is searched next and the window itself last.
QWidget *TBaseVgJuiFormCtrl::FindVgObject(const QString &AName) const {
  const int32_t index = fControls->IndexOf(AName);
  if (index >= 0)
    return static_cast<QWidget *>(fControls->Objects(index));
  auto *window = dynamic_cast<TJuiWindow *>(fForm);
  if (!window)
    return nullptr;
  QWidget *top = window->JuiWidget();
  if (QWidget *found = FindResource(top, AName))
    return found;
  return SameName(top->objectName(), AName) ? top : nullptr;
}

bool TBaseVgJuiFormCtrl::LoadFromJUI(QWidget *ARootParent, const QString &AThemesPath,
                                     const QString &AJUIFileUrl) {
  return LoadJuiFile(fForm, ARootParent, AThemesPath, AJUIFileUrl, &fLoadError);
}

// The loader calls this for each control it creates, before the control's members are applied. The
// labels made for button captions and the components found by "control" are not added.
void TBaseVgJuiFormCtrl::AddControl(const QString &AName, QWidget *AControl) {
  fControls->AddObject(AName, AControl);
}

// Buttons are told apart by object name, which the loader took from the member's name in the file.
void TBaseVgJuiFormCtrl::OnButtonClickEvent(QObject *Sender) {
  if (Sender)
    DoButtonClickEvent(Sender->objectName());
}

// Returns whether the name was known, even if there was no form or window to act on. "btnClose"
// closes the form, whereas "btnCancel" only sets the modal result, which ends a modal run of
// TJuiDialogForm.
bool TBaseVgJuiFormCtrl::DoButtonClickEvent(const QString &AButtonName) {
  if (SameName(AButtonName, QStringLiteral("btnClose"))) {
    if (fForm)
      fForm->CloseForm(nullptr);
    return true;
  }
  if (SameName(AButtonName, QStringLiteral("btnCancel"))) {
    if (auto *window = dynamic_cast<TJuiWindow *>(fForm))
      window->SetModalResult(mrCancel);
    return true;
  }
  return false;
}

void TBaseVgJuiFormCtrl::OnButtonKeyUpEvent(QObject *Sender, uint16_t &Key, char16_t &KeyChar,
                                            TShiftState Shift) {
  if (!Sender)
    return;
  // 13 is Enter, so a key release takes the same way as a click; other keys go to
  // DoButtonKeyUpEvent.
  if (Key == 13)
    DoButtonClickEvent(Sender->objectName());
  else
    DoButtonKeyUpEvent(Sender->objectName(), Key, KeyChar, Shift);
}

bool TConfirmDialogJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  // The base may close the form here for "btnClose", and fForm is used right after. CloseForm must
  // therefore not delete the form at once; TJuiDialogForm puts that off with deleteLater.
  const bool handled = TBaseVgJuiFormCtrl::DoButtonClickEvent(AButtonName);
  auto *window = dynamic_cast<TJuiWindow *>(fForm);
  if (SameName(AButtonName, QStringLiteral("btnOk"))) {
    if (window)
      window->SetModalResult(mrOk);
    return true;
  }
  // The base has already set this result; setting the same value again changes nothing.
  if (SameName(AButtonName, QStringLiteral("btnCancel"))) {
    if (window)
      window->SetModalResult(mrCancel);
    return true;
  }
  return handled;
}

// False also when the dialog has no such control or it is not a check box of this class, so a
// description may leave it out.
bool TConfirmDialogJuiCtrl::IsKeepSilent() const {
  const int32_t index = fControls->IndexOf(QStringLiteral("chkKeepSilent"));
  if (index < 0)
    return false;
  auto *box = qobject_cast<TvgQVJuiCheckBox *>(static_cast<QWidget *>(fControls->Objects(index)));
  return box && box->isChecked();
}
