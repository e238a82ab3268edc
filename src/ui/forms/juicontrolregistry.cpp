// The control registry; see juicontrolregistry.h.
#include "ui/forms/juicontrolregistry.h"

#include "ui/controls/tvgmenus.h"
#include "ui/controls/vg_controls_n.h"
#include "ui/forms/juicontrols.h"

namespace {

// Turns a control class name into a new widget at run time. Make wraps a widget type, which needs
// a constructor taking the parent, into a creator function; Register files it under the
// lower-cased name, and Create looks it up the same way and calls it. The one shared registry
// fills itself with the default classes on first use, and later registrations add to them or
// replace them.
template <class T> TJuiControlRegistry::TCreator Make() {
  return [](QWidget *AParent) -> QWidget * { return new T(AParent); };
}

} // namespace

// The registry is built on the first call, so its constructor must register directly and not go
// through Instance.
TJuiControlRegistry &TJuiControlRegistry::Instance() {
  static TJuiControlRegistry registry;
  return registry;
}

TJuiControlRegistry::TJuiControlRegistry() {
  Register(QStringLiteral("TvgQVJuiText"), Make<TvgQVJuiText>());
  Register(QStringLiteral("TvgQVJuiRect"), Make<TvgQVJuiRect>());
  Register(QStringLiteral("TvgQVJuiImage"), Make<TvgQVJuiImage>());
  Register(QStringLiteral("TvgQVJuiTextBox"), Make<TvgQVJuiTextBox>());
  Register(QStringLiteral("TvgQVJuiNumTextBox"), Make<TvgQVJuiNumTextBox>());
  Register(QStringLiteral("TvgQVJuiButton"), Make<TvgQVJuiButton>());
  // The only default whose name differs from its C++ type, so names cannot be derived from the
  // types.
  Register(QStringLiteral("TvgBitmapStateButton"), Make<TJuiBitmapStateButton>());
  Register(QStringLiteral("TvgQVJuiCheckBox"), Make<TvgQVJuiCheckBox>());
  Register(QStringLiteral("TvgQVJuiComboTextBox"), Make<TvgQVJuiComboTextBox>());
  Register(QStringLiteral("TvgQVJuiLayout"), Make<TvgQVJuiLayout>());
  Register(QStringLiteral("TvgQVJuiAniIndicator"), Make<TvgQVJuiAniIndicator>());
  Register(QStringLiteral("TvgQVJuiTrackBar"), Make<TvgQVJuiTrackBar>());
  Register(QStringLiteral("TvgQVJuiBrowser"), Make<TvgQVJuiBrowser>());
  Register(QStringLiteral("TvgQVJuiMemo"), Make<TvgQVJuiMemo>());
}

// A name registered again, in whatever case, replaces the earlier creator; controls already made
// stay as they are.
void TJuiControlRegistry::Register(const QString &AClassName, TCreator ACreator) {
  fCreators.insert(AClassName.toLower(), std::move(ACreator));
}

// The caller has to check for nullptr. The new control's lifetime is the parent's business when
// AParent is given.
QWidget *TJuiControlRegistry::Create(const QString &AClassName, QWidget *AParent) const {
  const auto it = fCreators.constFind(AClassName.toLower());
  return it == fCreators.cend() ? nullptr : (*it)(AParent);
}

// Instance puts the defaults in first, and none of these names collides with them. A second call
// just stores the same entries again.
void RegisterVgControlsN() {
  TJuiControlRegistry &registry = TJuiControlRegistry::Instance();
  registry.Register(QStringLiteral("TvgMiniButton"), Make<TvgMiniButton>());
  registry.Register(QStringLiteral("TvgDragWinButton"), Make<TvgDragWinButton>());
  registry.Register(QStringLiteral("TvgMaxButton"), Make<TvgMaxButton>());
  registry.Register(QStringLiteral("TvgMenuLayout"), Make<TvgMenuLayout>());
  registry.Register(QStringLiteral("TvgMenuItemButton"), Make<TvgMenuItemButton>());
  registry.Register(QStringLiteral("TvgBitmapMenuButton"), Make<TvgBitmapMenuButton>());
  registry.Register(QStringLiteral("TvgImageButton"), Make<TvgImageButton>());
  registry.Register(QStringLiteral("TvgMenuPopup"), Make<TvgMenuPopup>());
  registry.Register(QStringLiteral("TvgHotKeyEditBox"), Make<TvgHotKeyEditBox>());
  registry.Register(QStringLiteral("TvgHighlightText"), Make<TvgHighlightText>());
  registry.Register(QStringLiteral("TvgImageTreeViewItem"), Make<TvgImageTreeViewItem>());
}
