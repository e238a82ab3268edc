// The theme data module: the built-in style every window draws with, and
// SetTheme, which lays a theme's pictures and colours over it.
//
// A theme is a folder under the theme data path (the version folder's
// "Themes/"):
//   default/images/<name>.<ext>   pictures replacing the style bitmap
//                                 "bmp"+<name> for every theme
//   <theme>/images/<name>.<ext>   the theme's pictures ("bmp"+<name>, or
//                                 exactly <name>)
//   <theme>/Schemas.ini           colours: a section per brush object
//                                 ("Color" solid, "Color1".."ColorN"
//                                 gradient points, "Graphic" a picture) or
//                                 per dotted path of a colour animation
//                                 ("StartValue", "StopValue")
//
// SetTheme never resets: what an earlier theme changed stays unless the new
// one changes it again (the default pictures are reloaded each time).  It
// ends by repainting every visible top-level window and its children, and
// by ThemeApplied, so that widgets holding copies of colours can refresh.
//
// One instance per process (DataModuleNote), made by the UI manager before
// the first window.
#pragma once

#include "ui/theme/tvgstyle.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TQVBaseApp;

// A colour of Schemas.ini as #AARRGGBB text: every "#" and blank removed,
// "FF" put in front of fewer than eight digits, "#" in front.
QString NormaliseSchemaColor(const QString &AValue);
// The colour such a text names: "#" and hexadecimal digits read as
// 0xAARRGGBB; anything else gives transparent black.
QColor SchemaColorValue(const QString &ANormalised);

class TDataModuleNote : public QObject {
  Q_OBJECT
public:
  explicit TDataModuleNote(TQVBaseApp *App);
  ~TDataModuleNote() override;

  // The theme data path, ending in '/': the one set, else the application's.
  QString ThemesPath() const;
  void SetThemesPath(const QString &APath) { fThemesPath = APath; }

  // Applies the theme named Value (the folder name as passed).  False when
  // a scheme section named a gradient point the brush lacks: the scheme
  // stopped at that section, as far as it got.
  bool SetTheme(const QString &Value);

  // The highlight a scene draws round an object something is dragged over.
  QColor DragHighlightColor() const { return fDragHighlightColor; }
  double DragHighlightThickness() const { return fDragHighlightThickness; }

signals:
  void ThemeApplied();

private:
  void BuildBuiltInStyle();
  TvgStyleObject *AddObject(TvgKind AKind, const QString &AName);
  void LoadPictures(const QString &AFolder, bool AIsThemeFolder);
  bool ApplySchema(const QString &AThemeFolder);
  bool ApplyBrushSection(TvgStyleObject &ABrush, const QString &AThemeFolder,
                         const class SchemaSection &ASection);
  static void RepaintWindows();

  TQVBaseApp *fApp;
  QString fThemesPath;
  std::vector<std::unique_ptr<TvgStyleObject>> fStyle;
  QColor fDragHighlightColor;
  double fDragHighlightThickness = 1;
};

// The one instance, or nullptr.
extern TDataModuleNote *DataModuleNote;
