// The theme data module; see tdatamodulenote.h.
#include "ui/theme/tdatamodulenote.h"

#include "ui/theme/themeart.h"

#include "base/bases/tqvbaseapp.h"
#include "base/settings/quivet_folders.h"
#include "platform/profilefile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>

// Builds named brushes, bitmaps and one colour animation in code and registers them in the shared
// style registry, so a usable look exists before any theme folder is read. Applying a theme
// creates no objects: pictures and scheme sections are matched by name to registered objects,
// whose values are overwritten in place, so pointers to them stay valid. Pictures load first, then
// the scheme, then visible windows are scheduled for repaint and the signal goes out. The module
// owns the objects while the registry is given raw pointers, which is why destruction has to
// unregister them.
TDataModuleNote *DataModuleNote = nullptr;

namespace {

// One built-in brush; each point pairs a colour with its offset along the gradient, from 0 to 1.
// The number of points also fixes how many colours a scheme can replace in a gradient.
struct BrushDefault {
  const char *Name;
  QList<TvgGradientPoint> Points; // one point: a solid colour
};

// fromRgba keeps the alpha byte, which the plain QColor constructor from a QRgb would drop:
// 0x72FCFCFC gives alpha 114 of 255, not an opaque colour.
QColor NoteArgb(quint32 AValue) {
  return QColor::fromRgba(AValue);
}

// The brushes a colour scheme addresses, with the built-in colours.
const std::vector<BrushDefault> &BrushDefaults() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const std::vector<BrushDefault> table = {
      {"brWindowBackground",
       {{NoteArgb(0xFF5AB0E3), 0}, {NoteArgb(0xFF99CBEB), 0.1018}, {NoteArgb(0xFF5FA4D2), 1}}},
      {"notepanelbrush", {{NoteArgb(0xFFF3F3F3), 0}}},
      {"brNavigationBackground", {{NoteArgb(0xFFEFF5FB), 0}, {NoteArgb(0xFFE4EEF5), 1}}},
      {"foregroundColor", {{NoteArgb(0xFFFCFCFC), 0}}},
      {"noteformBorder", {{NoteArgb(0xFFB6BBBF), 0}}},
      {"brMainToolbarBackground", {{NoteArgb(0xFF99CBEB), 0}, {NoteArgb(0xFF5FA4D2), 1}}},
      {"brStatusbarBackground", {{NoteArgb(0xFF61A5D3), 0}, {NoteArgb(0xFF5FA4D2), 1}}},
      {"brWindowCaptionBackground", {{NoteArgb(0xFF99CBEB), 0}, {NoteArgb(0xFF5FA4D2), 1}}},
      {"brNavigationSelection", {{NoteArgb(0xFF90C9E9), 0}, {NoteArgb(0xFF74B5DD), 1}}},
      {"brNavigationHover", {{NoteArgb(0x00000000), 0}}},
      {"brNoteListSelectionFlag", {{NoteArgb(0xFF81BEE3), 0}}},
      {"brFormBorder", {{NoteArgb(0xFF005195), 0}}},
      {"brWindowBorder", {{NoteArgb(0xFF005195), 0}}},
      {"brWindowBorderInner", {{NoteArgb(0xFFABD7F0), 0}}},
      {"brNavigationSelectionBorder", {{NoteArgb(0xFF649FCA), 0}}},
      {"brNavigationHoverBorder", {{NoteArgb(0xFFC6DCEB), 0}}},
      {"brNoteListSelectionHover", {{NoteArgb(0x72FCFCFC), 0}, {NoteArgb(0x72EFF3F6), 1}}},
      {"brNoteListSelection", {{NoteArgb(0x72E7F1F9), 0}, {NoteArgb(0x72FFFFFF), 1}}},
      {"brTextBoxBackground", {{NoteArgb(0xFFF9F9F9), 0}, {NoteArgb(0xFFFBFBFB), 1}}},
      {"brTextBoxBorder", {{NoteArgb(0xFFD3DDE6), 0}}},
      {"brTextBoxBorderActive", {{NoteArgb(0xFF94C6EF), 0}}},
      {"brNavigationItemText", {{NoteArgb(0xFF333333), 0}}},
      {"brNavigationGroupText", {{NoteArgb(0xFF969BA5), 0}}},
      // The pack's default brush: solid white.
      {"brNavigationHeaderLine2", {{NoteArgb(0xFFFFFFFF), 0}}},
      {"brNavigationHeaderLine1", {{NoteArgb(0xFFFFFFFF), 0}}},
      {"brUserInfoBackground",
       {{NoteArgb(0xFFEFF5FB), 0}, {NoteArgb(0xFFE4EEF5), 1}, {NoteArgb(0xFFFFFFFF), 1}}},
      {"brToolButtonText", {{NoteArgb(0xFF333333), 0}}},
      {"brLoginUsersSelectionHover", {{NoteArgb(0x72FCFCFC), 0}, {NoteArgb(0x72EFF3F6), 1}}},
      {"brUserInfoPanelBorder", {{NoteArgb(0xFF6DA4C7), 0}}},
      {"brNoteListBackground", {{NoteArgb(0xFFCFCFCF), 0}}},
      {"brTopButtonColor", {{NoteArgb(0xFF333333), 0}}},
      {"brMainSplitter", {{NoteArgb(0xFFD8E2E7), 0}}},
  };
  return table;
}

struct CaptionBitmap {
  const char *Name;
  themeart::CaptionGlyph Glyph;
};

// These are base names; BuildBuiltInStyle appends the state suffix, so five glyphs in three states
// give fifteen bitmaps, such as "bmpWindow_Close_Hover".
const CaptionBitmap kCaptionBitmaps[] = {
    {"bmpWindow_Close", themeart::CaptionGlyph::Close},
    {"bmpWindow_Max", themeart::CaptionGlyph::Max},
    {"bmpWindow_Restore", themeart::CaptionGlyph::Restore},
    {"bmpWindow_Min", themeart::CaptionGlyph::Min},
    {"bmpWindow_Menu", themeart::CaptionGlyph::Menu},
};

// A file's name without its last extension: the part before the last "."
// when the last of ".", "/" and ":" is a "."; the whole name otherwise.
QString NameWithoutExtension(const QString &AFileName) {
  // Searching for all three characters at once keeps a dot in a folder name from counting as an
  // extension: "a.b/c" stays whole, while "a.b.png" becomes "a.b" and ".png" becomes empty.
  const qsizetype cut = AFileName.lastIndexOf(QRegularExpression(QStringLiteral("[.:/]")));
  if (cut >= 0 && AFileName.at(cut) == u'.')
    return AFileName.left(cut);
  return AFileName;
}

QString WithSlash(const QString &APath) {
  return APath.endsWith(u'/') ? APath : APath + u'/';
}

} // namespace

// The keys of one section of a scheme, in file order.
class SchemaSection {
public:
  // Keeps a reference to the file, so a section must not outlive the ProfileFile it was made from.
  // The key list is read once, here.
  SchemaSection(const qvplatform::ProfileFile &AFile, const QString &AName)
      : fFile(AFile), fName(AName), fKeys(AFile.keys(AName)) {}
  // Only the asked name is lowered, so the match relies on the key list holding lower-case names.
  bool Has(const QString &AKey) const { return fKeys.contains(AKey.toLower()); }
  QString Value(const QString &AKey) const { return fFile.value(fName, AKey); }
  const QStringList &Keys() const { return fKeys; }

private:
  const qvplatform::ProfileFile &fFile;
  QString fName;
  QStringList fKeys;
};

// Brings a scheme colour to "#" plus hex digits, dropping spaces and any "#" and adding an opaque
// alpha when fewer than eight digits are left: "5FA4D2" becomes "#FF5FA4D2", while "#72FCFCFC"
// keeps its own alpha. Nothing is validated here; SchemaColorValue deals with bad digits.
QString NormaliseSchemaColor(const QString &AValue) {
  QString digits;
  for (QChar c : AValue)
    if (c != u'#' && !c.isSpace())
      digits.append(c);
  if (digits.size() < 8)
    digits.prepend(QStringLiteral("FF"));
  return u'#' + digits;
}

// Reads the digits as one 32-bit AARRGGBB number. Text that is not hex or does not fit 32 bits
// gives fully transparent black; seven digits, for instance, become nine after the "FF" prefix and
// overflow. An empty value arrives as "#FF", which is the number 255: blue with alpha 0, so also
// invisible.
QColor SchemaColorValue(const QString &ANormalised) {
  bool ok = false;
  const quint32 value = ANormalised.mid(1).toUInt(&ok, 16);
  if (!ANormalised.startsWith(u'#') || !ok)
    return QColor::fromRgba(0);
  return QColor::fromRgba(value);
}

TDataModuleNote::TDataModuleNote(TQVBaseApp *App) : fApp(App) {
  BuildBuiltInStyle();
  // Set only after the built-in style exists, so code reaching the module through this pointer
  // finds the objects registered. A later instance takes the pointer over.
  DataModuleNote = this;
}

TDataModuleNote::~TDataModuleNote() {
  // Another instance may have taken the pointer over since; it must then be left alone.
  if (DataModuleNote == this)
    DataModuleNote = nullptr;
  // This body runs before the member fStyle is destroyed, so each object leaves the registry while
  // it is still alive. Otherwise lookups could return dangling pointers.
  for (const auto &object : fStyle)
    TvgStyleRegistry::Instance().Unregister(object.get());
}

// An explicitly set path wins over the application's theme data path. The result ends in a slash,
// so callers can append folder names directly; it is empty when there is neither a set path nor an
// application path object.
QString TDataModuleNote::ThemesPath() const {
  if (!fThemesPath.isEmpty())
    return WithSlash(fThemesPath);
  if (fApp != nullptr && fApp->Path() != nullptr)
    return WithSlash(fApp->Path()->GetQVV90AppVerThemeDataPath());
  return {};
}

// Stores the object before registering it. Since each one is allocated on its own, its address
// survives growth of fStyle, and both the registry and the caller can keep the raw pointer.
TvgStyleObject *TDataModuleNote::AddObject(TvgKind AKind, const QString &AName) {
  fStyle.push_back(std::make_unique<TvgStyleObject>(AKind, AName));
  TvgStyleRegistry::Instance().Register(fStyle.back().get());
  return fStyle.back().get();
}

void TDataModuleNote::BuildBuiltInStyle() {
  // The names given here are the ones scheme sections and picture files are matched against later,
  // so renaming an object cuts it off from existing themes.
  for (const BrushDefault &entry : BrushDefaults()) {
    TvgStyleObject *brush = AddObject(TvgKind::BrushObject, QLatin1String(entry.Name));
    brush->Fill = entry.Points.size() == 1 ? TvgBrush::Solid(entry.Points.front().Color)
                                           : TvgBrush::Gradient(entry.Points);
  }
  TvgStyleObject *animation =
      AddObject(TvgKind::ColorAnimation, QStringLiteral("edtPasswordAnimation"));
  animation->Duration = 0.2;
  animation->PropertyName = QStringLiteral("Fill.Color");
  animation->StartValue = NoteArgb(0xFFFFFFFF);
  animation->StopValue = NoteArgb(0x00000000);

  // The normal state has an empty suffix, so its bitmap carries the bare base name.
  const std::pair<const char *, themeart::ButtonState> states[] = {
      {"", themeart::ButtonState::Normal},
      {"_Hover", themeart::ButtonState::Hover},
      {"_Active", themeart::ButtonState::Active}};
  for (const CaptionBitmap &bitmap : kCaptionBitmaps)
    for (const auto &[suffix, state] : states)
      AddObject(TvgKind::BitmapObject, QLatin1String(bitmap.Name) + QLatin1String(suffix))->Bitmap =
          themeart::CaptionButton(bitmap.Glyph, state);
  for (const auto &[suffix, state] : states)
    AddObject(TvgKind::BitmapObject, QStringLiteral("bmpNew_Category") + QLatin1String(suffix))
        ->Bitmap = themeart::NewCategoryButton(state);
  AddObject(TvgKind::BitmapObject, QStringLiteral("bmpsubmenu_ancor"))->Bitmap =
      themeart::SubMenuAnchor();
  AddObject(TvgKind::BitmapObject, QStringLiteral("bmpAppLogo"))->Bitmap = themeart::Logo(25);
}

// Applies the theme folder named Value over the current objects. Returns false only when the
// scheme was abandoned at a bad brush section; repainting and the signal happen in either case,
// because pictures and earlier sections may already have changed.
bool TDataModuleNote::SetTheme(const QString &Value) {
  fDragHighlightColor = NoteArgb(0xFFA4C2D8);
  fDragHighlightThickness = 0.5;
  // Without a theme data path there is no folder to read (and a relative
  // path must not be read from wherever the program was started).
  const QString themes = ThemesPath();
  bool whole = true;
  if (!themes.isEmpty()) {
    // The default pictures must go first: the theme's own then replace those it supplies, and a
    // picture it lacks falls back to the default one.
    LoadPictures(themes + QStringLiteral("default/images/"), false);
    LoadPictures(themes + Value + QStringLiteral("/images/"), true);
    whole = ApplySchema(themes + Value + u'/');
  }
  RepaintWindows();
  emit ThemeApplied();
  return whole;
}

// Replaces the bitmaps of registered objects by file name: "Window_Close_Hover.png" goes to
// "bmpWindow_Close_Hover". Files matching no bitmap object are ignored, and a missing folder
// changes nothing.
void TDataModuleNote::LoadPictures(const QString &AFolder, bool AIsThemeFolder) {
  const QDir folder(AFolder);
  if (AFolder.isEmpty() || !folder.exists())
    return;
  TvgStyleRegistry &registry = TvgStyleRegistry::Instance();
  for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::Hidden)) {
    const QString name = NameWithoutExtension(file.fileName());
    if (name.isEmpty())
      continue;
    TvgStyleObject *target = registry.Find(QStringLiteral("bmp") + name);
    // Only a theme's own folder may also use the full object name, as in "bmpAppLogo.png". This is
    // tried only when the prefixed name finds nothing.
    if (target == nullptr && AIsThemeFolder)
      target = registry.Find(name);
    if (target == nullptr || target->Kind != TvgKind::BitmapObject)
      continue;
    // Loaded into a temporary first, so an unreadable file leaves the present bitmap in place.
    QPixmap picture;
    if (picture.load(file.filePath()))
      target->Bitmap = picture;
  }
}

// A missing or unreadable scheme counts as success and leaves the colours as they are. Sections
// are applied in turn, and the first brush section that fails ends the run; the sections before it
// stay applied.
bool TDataModuleNote::ApplySchema(const QString &AThemeFolder) {
  qvplatform::ProfileFile scheme;
  if (!QFileInfo::exists(AThemeFolder + QStringLiteral("Schemas.ini")) ||
      !scheme.load(AThemeFolder + QStringLiteral("Schemas.ini")))
    return true;
  TvgStyleRegistry &registry = TvgStyleRegistry::Instance();
  for (const QString &name : scheme.sections()) {
    const SchemaSection section(scheme, name);
    // A dot marks a path to an animation, resolved through FindPath; a plain name is looked up
    // directly and must be a brush. Unknown names and objects of another kind are skipped without
    // failing the scheme.
    if (name.contains(u'.')) {
      TvgStyleObject *animation = registry.FindPath(name);
      if (animation == nullptr || animation->Kind != TvgKind::ColorAnimation)
        continue;
      animation->StartValue =
          SchemaColorValue(NormaliseSchemaColor(section.Value(QStringLiteral("StartValue"))));
      animation->StopValue =
          SchemaColorValue(NormaliseSchemaColor(section.Value(QStringLiteral("StopValue"))));
      continue;
    }
    TvgStyleObject *brush = registry.Find(name);
    if (brush == nullptr || brush->Kind != TvgKind::BrushObject)
      continue;
    if (!ApplyBrushSection(*brush, AThemeFolder, section))
      return false;
  }
  return true;
}

// The first form present decides: "Color" beats "Color1", which beats "Graphic". Only the gradient
// form can fail.
bool TDataModuleNote::ApplyBrushSection(TvgStyleObject &ABrush, const QString &AThemeFolder,
                                        const SchemaSection &ASection) {
  TvgBrush &fill = ABrush.Fill;
  if (ASection.Has(QStringLiteral("Color"))) {
    fill.Color = SchemaColorValue(NormaliseSchemaColor(ASection.Value(QStringLiteral("Color"))));
    // The gradient points are left untouched, so a later scheme using "Color1" can still recolour
    // them.
    fill.Style = TvgBrushStyle::Solid;
    return true;
  }
  if (ASection.Has(QStringLiteral("Color1"))) {
    // A scheme recolours the points a gradient has; it cannot add one.
    for (const QString &key : ASection.Keys()) {
      bool ok = false;
      // Point numbers start at 1. For brNavigationBackground, which has two points, "color2"
      // recolours Points[1] and "color3" fails. Any key that is not "color" plus a number also
      // fails the section, and points recoloured before it keep their new colours.
      const int number = QString(key).remove(QStringLiteral("color")).toInt(&ok);
      if (!ok || number < 1 || number > fill.Points.size())
        return false;
      fill.Points[number - 1].Color = SchemaColorValue(NormaliseSchemaColor(ASection.Value(key)));
    }
    fill.Style = TvgBrushStyle::Gradient;
    return true;
  }
  if (ASection.Has(QStringLiteral("Graphic"))) {
    const QString file =
        AThemeFolder + QStringLiteral("images/") + ASection.Value(QStringLiteral("Graphic"));
    QPixmap picture;
    // The isFile test also turns down an empty value, which would leave just the images folder.
    // Without a loadable picture the brush keeps its former fill, and the section still succeeds.
    if (QFileInfo(file).isFile() && picture.load(file)) {
      fill.Bitmap = picture;
      fill.Style = TvgBrushStyle::Bitmap;
    }
  }
  return true;
}

void TDataModuleNote::RepaintWindows() {
  // Widgets exist only under a QApplication; with a plain core application, or none at all, there
  // is nothing to repaint.
  if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr)
    return;
  for (QWidget *window : QApplication::topLevelWidgets()) {
    if (!window->isVisible())
      continue;
    window->update();
    // findChildren searches recursively, so deeply nested controls are included. update only
    // schedules a paint event, so the painting itself happens later, in the event loop.
    for (QWidget *child : window->findChildren<QWidget *>())
      child->update();
  }
}
