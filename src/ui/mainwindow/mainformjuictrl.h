// The controller of the main window's "UserMainForm" file.
//
// It is made for every main window, whether or not the theme holds the file
// (a theme without it gives a window of empty panes, never a missing
// controller), binds controls by name, and answers the toolbar's buttons
// that the window wires itself: their clicks are not the loader's business.
#pragma once

#include "ui/formbase/tfrmqvbase.h"
#include "ui/forms/qvuijsonform.h"

class QListWidget;

struct TUserMainFormJuiData {
  QListWidget *AttachList = nullptr; // the editor pane's attachments
  TResizeBorderSides ResizeBorderSides;
};

class TUserMainFormJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  TUserMainFormJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App)
      : TBaseVgJuiFormCtrl(AForm, App, true) {}

  TUserMainFormJuiData &Data() { return fData; }
  // The buttons the window handles: swallowed here.
  bool DoButtonClickEvent(const QString &AButtonName) override;

private:
  TUserMainFormJuiData fData;
};
