// The note information pop-up ("NoteInfoPanel"): a note's creation and
// update times, whether it is shared and synchronised, its source address
// (editable) and, for a shared note, its public address with a QR code.
//
// The pop-up holds the note's local id and finds the record again in the
// account's note store whenever it needs it; a note that is gone closes
// the pop-up.  An edited source address is written through the store (the
// note is marked changed for the sync and saved) when the box loses the
// focus and when the pop-up closes, never only into the record in memory.
//
// Only http and https addresses are opened, with the desktop's opener and
// the address as its one argument: the source address comes from imports,
// clippings and other devices.
//
// The hide check is a looping 100 ms task of the application's timer; the
// pop-up defuses it when it goes, so the task never reaches a freed window.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "base/model/qvbase_classtype.h"
#include "ui/forms/qvuijsonform.h"

#include <QImage>
#include <QPoint>
#include <QPointer>

#include <functional>

class QLineEdit;

// A QR code of AText as a picture of 2 x 2 pixels per module (quiet zone of
// 4 modules), black on white; a null picture when it cannot be encoded.
QImage MakeQRCodeImage(const QString &AText);
// True for an absolute http or https address with a host.
bool IsOpenableWebAddress(const QString &AText);

struct TNoteInfoPanelJuiData {
  QPointer<QWidget> Text_CreateTime;
  QPointer<QWidget> Text_UpdateTime;
  QPointer<QLineEdit> Text_SrcUrl;
  QPointer<QWidget> Text_ShareStatus;
  QPointer<QWidget> Text_SyncStatus;
  QPointer<QWidget> Image_QRCode;
  QPointer<QWidget> Text_ShareAddr;
  QPointer<QWidget> Button_CopyShareAddr;
  QPointer<QWidget> Button_OpenSrcUrl;
  QPointer<QWidget> Label_ShareAddr;
  QPointer<QWidget> Label_QRCode;
};

class TNoteInfoPanelJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  static constexpr int HideCheckMs = 100;

  TNoteInfoPanelJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);
  ~TNoteInfoPanelJuiCtrl() override;

  TNoteInfoPanelJuiData &Data() { return fNoteInfoPanelJuiData; }
  // The note, found again by its local id; nullptr when it is gone.
  PRT_Note Note() const;
  QString ShareAddress() const { return fShareAddress; }

  void AfterLoadJui() override;
  void Execute(PRT_Note ANote, int X, int Y);
  void Initialize(PRT_Note ANote);
  void StartCheckHide();
  bool DoButtonClickEvent(const QString &AButtonName) override;

  // Where the pointer is, in screen coordinates; tests replace it.
  std::function<QPoint()> CursorPos;
  // Opens an address with the desktop; tests replace it.
  std::function<void(const QString &)> OpenAddress;

private:
  void tmrHideCheckTimer(PNormalTimerTask ATimerTask);
  void StoreSourceUrl();
  void StopHideCheck();

  TNoteInfoPanelJuiData fNoteInfoPanelJuiData;
  int32_t fNoteLocalID = 0;
  QString fShareAddress;
  PNormalTimerTask fActionTimerTask = nullptr;
};
