// The client's dialog controllers (see clientdialogs.h).
#include "app/clientdialogs.h"

#include "app/timportprogressjuictrl.h"
#include "app/tqvuimgr.h"
#include "ui/dialogs/tuserloginjuictrl.h"
#include "ui/forms/juiwindow.h"

// Ties two dialog codes to factories that build their controllers on demand, so App must stay
// valid as long as they can run; a non-empty AOnLoginForm gets the sign-in form before its
// controller exists.
void RegisterClientDialogs(TQVUIMgr &AUIMgr, TQVBaseApp *App,
                           std::function<void(QWidget *ALoginForm)> AOnLoginForm) {
  AUIMgr.RegisterDialog(QStringLiteral("UserLogin"), [App, AOnLoginForm](TJuiDialogForm *AForm) {
    if (AOnLoginForm)
      AOnLoginForm(AForm);
    return new TUserLoginJuiCtrl(AForm, App, true);
  });
  AUIMgr.RegisterDialog(QStringLiteral("DlgImportProgress"), [App](TJuiDialogForm *AForm) {
    return new TImportProgressJuiCtrl(AForm, App, true);
  });
}
