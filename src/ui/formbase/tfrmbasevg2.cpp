// The pop-up form base; see tfrmbasevg2.h.
#include "ui/formbase/tfrmbasevg2.h"

#include <QCloseEvent>

TfrmBaseVG2::TfrmBaseVG2(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : TfrmBaseVG(AOwner, App, AUser), fHudWindow(new TvgLayout(vgRoot1())) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFocusPolicy(Qt::NoFocus);
  vg1()->setFocusPolicy(Qt::NoFocus);
  fHudWindow->setObjectName(QStringLiteral("vgHudWindow1"));
  fHudWindow->SetAlign(TvgAlign::Client);
  // The parts of the pop-up take clicks, and a widget that lets the mouse
  // through does so for everything inside it too.
  vgRoot1()->SetHitTest(true);
  fHudWindow->SetHitTest(true);
  QFont bold = font();
  bold.setBold(true);
  fHudWindow->setFont(bold);
}

void TfrmBaseVG2::closeEvent(QCloseEvent *AEvent) {
  AEvent->ignore();
  HideForm(this);
}
