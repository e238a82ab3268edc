// The send-by-mail dialog ("DlgSendMail"): the user types one or more
// e-mail addresses and the service mails the note's share page to them.
//
// Addresses are split at blanks, commas, semicolons and line breaks; an
// entry is sent only when it is one whole e-mail address (an address
// followed by anything else is refused, so no entry can change the
// request), and the list goes out percent-encoded in the query of
//   POST https://<sync site>/v1.2/share/<note id>?to=<a;b;...>
// through the sync's HTTP session: certificate checks and time-outs, the
// sign-in token only to the service's own hosts.  The send succeeded only
// when the service answered 2xx with a JSON object whose "result" is
// "success".
//
// Valid entries are sent even when others were refused; the box then keeps
// only the refused ones, so that correcting them and sending again does not
// mail the others twice.
#pragma once

#include "ui/forms/qvuijsonform.h"

#include <QPointer>
#include <QStringList>

class QLineEdit;

// The entries of an address box: the valid addresses and the refused ones.
struct TMailAddressList {
  QStringList Valid;
  QStringList Rejected;
};
TMailAddressList SplitMailAddresses(const QString &AText);
// True when the whole text is one e-mail address.
bool IsWholeMailAddress(const QString &AText);

class TSendMailDialogJuiCtrl : public TConfirmDialogJuiCtrl {
public:
  TSendMailDialogJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);

  const QString &NoteRemoteID() const { return fNoteRemoteID; }
  void SetNoteRemoteID(const QString &AValue) { fNoteRemoteID = AValue; }
  QLineEdit *AddressBox() const { return fEmailAddress; }
  // The error line as shown; empty while hidden.
  QString ErrorText() const;

  void AfterLoadJui() override;
  bool DoButtonClickEvent(const QString &AButtonName) override;
  void Send(const QString &AText);

private:
  // True when the service confirmed the mail to AAddresses.
  bool RequestShare(const QStringList &AAddresses);
  void ShowError(const QString &AText);

  QString fNoteRemoteID;
  QPointer<QWidget> ftxtErrorHint;
  QPointer<QWidget> fImgAlert;
  QPointer<QLineEdit> fEmailAddress;
};
