/*
 * Stores the theme name and frees the owned popup menu; closing twice does nothing more.
 */
#include "base/bases/tqvbaseappuimgr.h"

TQVBaseAppUIMgr::~TQVBaseAppUIMgr() = default;

void TQVBaseAppUIMgr::SetUITheme(const QString &Value) {
  if (Value != fBaseUIData.UITheme)
    fBaseUIData.UITheme = Value;
}

void TQVBaseAppUIMgr::CloseVGPopMenu() {
  fBaseUIData.VGPopMenu.reset();
}
