// The import progress window; see timportprogressjuictrl.h.
#include "app/timportprogressjuictrl.h"

#include "base/bases/tfrmappbaseform.h"
#include "exchange/quivet_import.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/forms/juicontrols.h"

#include <QTimer>
#include <QWidget>

QString ImportedNotesText(int32_t ACount) {
  return QStringLiteral("已导入 %1 篇笔记").arg(ACount);
}

void TImportProgressJuiCtrl::AfterLoadJui() {
  TBaseVgJuiFormCtrl::AfterLoadJui();
  ftxtImportHint = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtImportHint"));
  ftxtImportCount = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtImportCount"));
  fbtnCancel = FindVgObject(QStringLiteral("btnCancel"));
}

// The base would end the window on "btnCancel"; here it stops the import
// and the window stays until the run has ended.
bool TImportProgressJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  if (AButtonName.compare(QLatin1String("btnCancel"), Qt::CaseInsensitive) != 0)
    return TBaseVgJuiFormCtrl::DoButtonClickEvent(AButtonName);
  if (fManager && !fCancelAsked) {
    fCancelAsked = true;
    fManager->CancelImport();
    if (ftxtImportHint)
      ftxtImportHint->SetText(QStringLiteral("正在停止导入…"));
    if (fbtnCancel)
      fbtnCancel->setEnabled(false);
  }
  return true;
}

// Once per window: the UI manager makes a new window for every run.
void TImportProgressJuiCtrl::Watch(TNoteImportManager &AManager) {
  fManager = &AManager;
  fSinceStart.start();
  auto *window = dynamic_cast<QWidget *>(Form());
  if (!window)
    return;
  // A child of the window: it goes with the window, so no step runs after.
  fTimer = new QTimer(window);
  QObject::connect(fTimer, &QTimer::timeout, window, [this] { Step(); });
  fTimer->start(StepMs);
}

void TImportProgressJuiCtrl::Step() {
  TfrmAppBaseForm *form = Form();
  if (!form || !fManager)
    return;
  if (!fManager->Busy()) {
    fTimer->stop();
    form->CloseForm(nullptr);
    return;
  }
  ShowCount();
  auto *window = dynamic_cast<QWidget *>(form);
  if (window && window->isHidden() && fSinceStart.elapsed() >= ShowAfterMs)
    form->ShowForm(nullptr);
}

void TImportProgressJuiCtrl::ShowCount() {
  if (ftxtImportCount)
    ftxtImportCount->SetText(ImportedNotesText(fManager->NotesImported()));
}
