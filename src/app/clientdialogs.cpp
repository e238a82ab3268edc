// The client's dialog controllers (see clientdialogs.h).
#include "app/clientdialogs.h"

#include "app/tqvuimgr.h"
#include "ui/dialogs/tuserloginjuictrl.h"
#include "ui/forms/juiwindow.h"

void RegisterClientDialogs(TQVUIMgr &AUIMgr, TQVBaseApp *App) {
  AUIMgr.RegisterDialog(QStringLiteral("UserLogin"), [App](TJuiDialogForm *AForm) {
    return new TUserLoginJuiCtrl(AForm, App, true);
  });
}
