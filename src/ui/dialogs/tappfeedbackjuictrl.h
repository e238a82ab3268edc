// The feedback dialog ("AppFeedback"): a free text and a way to reach the
// user (e-mail or QQ number), handed to the feedback manager, which keeps
// and uploads them.
//
// The contact the user gave last is kept in "AppData/tovikfuser.txt" of the
// data root (section "User", keys "Email" and "QQ"), readable by the user
// only, and filled in again next time.  Without any contact the dialog
// stays open and says so; a contact with an empty text closes the dialog
// without sending anything (the contact is still remembered).
//
// The text is a plain native memo; its vertical scroll bar appears once
// the text has as many lines as the memo shows and goes below that.
#pragma once

#include "ui/forms/juicontrols.h"
#include "ui/forms/qvuijsonform.h"

#include <QPointer>

class QLineEdit;

class TAppFeedBackJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  static constexpr int NoContactHintMs = 2000;

  TAppFeedBackJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);

  QLineEdit *MailBox() const { return fEdit_Mail; }
  QLineEdit *QQBox() const { return fEdit_QQ; }
  TvgQVJuiMemo *ContentBox() const { return fEdit_Content; }

  void AfterLoadJui() override;
  // The memo takes the focus (when the window becomes active).
  void FormShowEvent();
  bool DoButtonClickEvent(const QString &AButtonName) override;
  void DoSendFeedback();
  QString GetQVV5UserInfoFilename() const;
  // Shows or removes the memo's vertical scroll bar by its line count.
  void AdjustScrollBar();

private:
  QPointer<QLineEdit> fEdit_Mail;
  QPointer<QLineEdit> fEdit_QQ;
  QPointer<TvgQVJuiMemo> fEdit_Content;
  int fMemoDisplayCount = 0;
};
