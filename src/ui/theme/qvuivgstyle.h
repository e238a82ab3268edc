// The style controllers: seven control styles built in code and registered
// by name, so that dialog controls, pop-up menus and drop-down lists share
// one look that no theme file can take away.
//
//   "qvcusttextbox"  TvgTextBoxStyleCtrl      text boxes
//   "qvcustbutton"   TvgButtonStyleCtrl       buttons
//   "qvcustcheck"    TvgCheckBoxStyleCtrl     check boxes
//   "qvcustcombo"    TvgComboBoxStyleCtrl     combo boxes
//   "qvcustmenu"     TvgMenuStyleCtrl         pop-up menus
//   "qvcustlistbox"  TvgListBoxStyleCtrl      drop-down lists
//   "qvcustlistitem" TvgListBoxItemStyleCtrl  their items
//
// Each style is a tree of style objects (tvgstyle.h) under a root layout
// named after the style; it is built once per process on first request and
// registered unless a style of that name is registered already.  A control
// draws its style with PaintStyle, which applies the animations whose
// trigger holds in the control's state (the durations here are all zero, so
// an animation is simply its stop value while its trigger holds).
//
// TvgScrollBoxCtrl restyles the scroll bars of a scroll area: a flat grey
// thumb at half opacity that brightens under the mouse, on a track without
// frame.
#pragma once

#include "ui/theme/tvgstyle.h"

#include <QString>

#include <memory>

class QAbstractScrollArea;
class QPainter;
class TQVBaseApp;

class TvgBaseStyleCtrl {
public:
  TvgBaseStyleCtrl(TQVBaseApp *App, const QString &AResourceName);
  virtual ~TvgBaseStyleCtrl();
  TvgBaseStyleCtrl(const TvgBaseStyleCtrl &) = delete;
  TvgBaseStyleCtrl &operator=(const TvgBaseStyleCtrl &) = delete;

  const QString &ResourceName() const { return fResourceName; }
  TvgStyleObject *Root() const { return fRoot.get(); }
  virtual void Initialize(const QString &AThemesPath);

protected:
  // Makes the root when missing; false without a style name.
  bool EnsureRoot(double AHeight);
  // Registers the root unless the name is taken.
  void RegisterRoot();
  // The named part under AParent, made when missing.
  TvgStyleObject *Part(TvgStyleObject *AParent, TvgKind AKind, const QString &AName);

  TQVBaseApp *fApp;

private:
  QString fResourceName;
  std::unique_ptr<TvgStyleObject> fRoot;
};

class TvgTextBoxStyleCtrl : public TvgBaseStyleCtrl {
public:
  using TvgBaseStyleCtrl::TvgBaseStyleCtrl;
  void Initialize(const QString &AThemesPath) override;
  TvgStyleObject *Background() const { return fBackground; }
  TvgStyleObject *Foreground() const { return fForeground; }
  TvgStyleObject *Selection() const { return fSelection; }
  TvgStyleObject *Content() const { return fContent; }
  TvgStyleObject *FocusAni() const { return fFocusAni; }

protected:
  void BuildTextBox();

private:
  TvgStyleObject *fBackground = nullptr;
  TvgStyleObject *fForeground = nullptr;
  TvgStyleObject *fSelection = nullptr;
  TvgStyleObject *fContent = nullptr;
  TvgStyleObject *fFocusAni = nullptr;
};

class TvgButtonStyleCtrl : public TvgBaseStyleCtrl {
public:
  using TvgBaseStyleCtrl::TvgBaseStyleCtrl;
  void Initialize(const QString &AThemesPath) override;
  TvgStyleObject *Background() const { return fBackground; }
  TvgStyleObject *ButtonText() const { return fButtonText; }

private:
  TvgStyleObject *fBackground = nullptr;
  TvgStyleObject *fButtonText = nullptr;
};

class TvgCheckBoxStyleCtrl : public TvgBaseStyleCtrl {
public:
  using TvgBaseStyleCtrl::TvgBaseStyleCtrl;
  void Initialize(const QString &AThemesPath) override;
  TvgStyleObject *CheckImage() const { return fCheckImage; }
  TvgStyleObject *CheckImageActiveAni() const { return fCheckImageActiveAni; }
  TvgStyleObject *CheckBoxText() const { return fCheckBoxText; }

private:
  TvgStyleObject *fCheckImage = nullptr;
  TvgStyleObject *fCheckImageActiveAni = nullptr;
  TvgStyleObject *fCheckBoxText = nullptr;
};

class TvgComboBoxStyleCtrl : public TvgTextBoxStyleCtrl {
public:
  using TvgTextBoxStyleCtrl::TvgTextBoxStyleCtrl;
  void Initialize(const QString &AThemesPath) override;
  TvgStyleObject *Layout_DropDownButton() const { return fLayoutDropDownButton; }

private:
  TvgStyleObject *fLayoutDropDownButton = nullptr;
};

class TvgMenuStyleCtrl : public TvgBaseStyleCtrl {
public:
  using TvgBaseStyleCtrl::TvgBaseStyleCtrl;
  void Initialize(const QString &AThemesPath) override;
};

class TvgListBoxStyleCtrl : public TvgBaseStyleCtrl {
public:
  using TvgBaseStyleCtrl::TvgBaseStyleCtrl;
  void Initialize(const QString &AThemesPath) override;
};

class TvgListBoxItemStyleCtrl : public TvgBaseStyleCtrl {
public:
  using TvgBaseStyleCtrl::TvgBaseStyleCtrl;
  void Initialize(const QString &AThemesPath) override;
};

// The single controller of each style; the first call makes it.
TvgTextBoxStyleCtrl *GetTextBoxStyleCtrl(TQVBaseApp *App, const QString &AThemesPath);
TvgButtonStyleCtrl *GetButtonStyleCtrl(TQVBaseApp *App, const QString &AThemesPath);
TvgCheckBoxStyleCtrl *GetCheckBoxStyleCtrl(TQVBaseApp *App, const QString &AThemesPath);
TvgComboBoxStyleCtrl *GetComboBoxStyleCtrl(TQVBaseApp *App, const QString &AThemesPath);
TvgMenuStyleCtrl *GetMenuStyleCtrl(TQVBaseApp *App, const QString &AThemesPath);
TvgListBoxStyleCtrl *GetListBoxStyleCtrl(TQVBaseApp *App, const QString &AThemesPath);
TvgListBoxItemStyleCtrl *GetListBoxItemStyleCtrl(TQVBaseApp *App, const QString &AThemesPath);
// Frees every controller and unregisters its style (at program end).
void FreeStyleCtrls();

// AThemesPath + ATheme + "/images/" + AFileName when ATheme is set and that
// file exists, else AThemesPath + "default/images/" + AFileName.
QString GetThemeImageFile(const QString &AThemesPath, const QString &ATheme,
                          const QString &AFileName);

// Draws a style tree into ARect for a control in AState; AText goes to the
// parts named "text".
void PaintStyle(QPainter &APainter, const QRectF &ARect, const TvgStyleObject &ARoot,
                const TvgTriggerState &AState, const QString &AText = {});

class TvgScrollBoxCtrl {
public:
  // Gives the scroll area's bars the flat thumb.
  void DoOnScrollboxApplyResource(QAbstractScrollArea *Sender);
};
