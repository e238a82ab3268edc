// The default theme's pictures, drawn in code.
//
// The built-in style needs the caption-bar buttons in three states, the
// navigation tree's new-category "+" in three states, the sub-menu arrow,
// the logo, the check box pictures and the drop-down arrow.
// They are drawn here with QPainter at twice their size for sharp edges on
// dense screens, so the program ships no picture it did not draw.  The
// files of "default/images/" (logo.png, checkbox.png, ...) are written from
// the same routines (WriteDefaultImages).
#pragma once

#include <QPixmap>
#include <QString>

namespace themeart {

enum class ButtonState { Normal, Hover, Active };
enum class CaptionGlyph { Close, Max, Restore, Min, Menu };

// A caption-bar button (40 x 26 for close, 30 x 26 for the others).
QPixmap CaptionButton(CaptionGlyph AGlyph, ButtonState AState);
// The "+" of the navigation tree's "笔记" header (16 x 16).
QPixmap NewCategoryButton(ButtonState AState);
// The application's leaf, ASize pixels square.
QPixmap Logo(int ASize);
QPixmap CheckBox(bool AChecked);
QPixmap DropDownArrow();
QPixmap SubMenuAnchor();

// Writes logo.png, checkbox.png, checkbox_active.png and dropdown_arrow.png
// into AFolder (made when missing); false when a file cannot be written.
bool WriteDefaultImages(const QString &AFolder);

} // namespace themeart
