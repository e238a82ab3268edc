/*
 * Sets up a controller's control list and, on destruction, breaks the window's link back to it.
 */
#include "base/bases/tbaseformctrl.h"

#include "base/bases/tfrmappbaseform.h"

TBaseFormCtrl::TBaseFormCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned)
    : fApp(App), fForm(AForm), fControls(std::make_unique<TQVStringList>()), fIsOwned(AIsOwned) {
  fControls->SetCaseSensitive(false);
  fControls->SetDuplicates(dupAccept);
}

TBaseFormCtrl::~TBaseFormCtrl() {
  fControls->Clear();
  // fForm is already null when the window itself deletes this controller.
  if (fForm != nullptr && fForm->FormCtrl() == this)
    fForm->SetFormCtrl(nullptr);
}
