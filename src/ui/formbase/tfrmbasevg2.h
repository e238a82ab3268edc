// The pop-up form base: a borderless window that floats over its owner
// without ever taking the activation, so that the control that opened it
// keeps the keyboard (the tag text box goes on taking keys while its helper
// is shown).  Closing it only hides it; it lives until its owner frees it.
//
// vgHudWindow1 fills the root and draws nothing.
#pragma once

#include "ui/formbase/tfrmqvbase.h"

class TfrmBaseVG2 : public TfrmBaseVG {
public:
  TfrmBaseVG2(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser);

  TvgLayout *vgHudWindow1() const { return fHudWindow; }

protected:
  void closeEvent(QCloseEvent *AEvent) override;

private:
  TvgLayout *fHudWindow;
};
