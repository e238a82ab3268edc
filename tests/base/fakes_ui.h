// Fakes of the UI manager, window and form-controller bases for tests.
//
// FakeUIMgr answers every question with "yes"/"nothing captured" and counts
// the VIP guide; FakeForm records the messages its window procedure
// receives; FakeFormCtrl records DoFormMessage and reports its own
// destruction through a flag the test owns.
#pragma once

#include "base/bases/tbaseformctrl.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseappuimgr.h"

#include <vector>

class FakeUIMgr : public TQVBaseAppUIMgr {
public:
  using TQVBaseAppUIMgr::TQVBaseAppUIMgr;

  QString DoCaptureScreenFile() override { return {}; }
  QString DoSaveTempGraphicFile(const QByteArray &) override { return {}; }
  bool TryAskUserConfirmDeleteNormalNote(bool &) override { return true; }
  bool TryAskUserConfirmDeleteTrashNote() override { return true; }
  bool TryAskUserConfirmEmptyTrash() override { return true; }
  bool TryAskUserConfirmDeleteCategory() override { return true; }
  bool TryAskUserConfirm(const QString &, bool &) override { return true; }
  void ShowVIPGuide1Form() override { ++VIPGuideShown; }

  int VIPGuideShown = 0;
};

class FakeForm : public TfrmAppBaseForm {
public:
  using TfrmAppBaseForm::TfrmAppBaseForm;

  std::vector<qvplatform::WindowMessage> Received;

protected:
  qint64 WndProc(const qvplatform::WindowMessage &Message) override {
    Received.push_back(Message);
    return TfrmAppBaseForm::WndProc(Message);
  }
};

class FakeFormCtrl : public TBaseJuiFormCtrl {
public:
  struct Message {
    uint32_t Msg;
    int32_t WParam;
    int32_t LParam;
  };

  FakeFormCtrl(TfrmAppBaseForm *AForm, bool AIsOwned, bool *ADestroyed = nullptr)
      : TBaseJuiFormCtrl(AForm, nullptr, AIsOwned), fDestroyed(ADestroyed) {}
  ~FakeFormCtrl() override {
    if (fDestroyed != nullptr)
      *fDestroyed = true;
  }

  void DoFormMessage(uint32_t Msg, int32_t WParam, int32_t LParam) override {
    Messages.push_back({Msg, WParam, LParam});
  }

  std::vector<Message> Messages;

private:
  bool *fDestroyed;
};
