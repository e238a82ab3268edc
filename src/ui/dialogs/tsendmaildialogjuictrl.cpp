// The send-by-mail dialog; see tsendmaildialogjuictrl.h.
#include "ui/dialogs/tsendmaildialogjuictrl.h"

#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/settings/tqvbasenet.h"
#include "sync/thttpsession.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/forms/juicontrols.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QUrl>

#include <exception>

namespace {

// Splits the typed text into valid and refused addresses, asks the service to mail the note to the
// valid ones and reports the outcome in the dialog. The Enter keys and the send button meet in
// DoButtonClickEvent, which passes the box's text to Send. Send relies on RequestShare for a plain
// yes or no and then either shows an error or ends the dialog. The note's remote id must be set
// beforehand, or no request is made.
const QString kInvalid = QStringLiteral("请输入有效地Email格式");
const QString kNetwork = QStringLiteral("请检查网络连接");

} // namespace

bool IsWholeMailAddress(const QString &AText) {
  static const QRegularExpression pattern(
      QStringLiteral(R"(^\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*$)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return pattern.match(AText).hasMatch();
}

TMailAddressList SplitMailAddresses(const QString &AText) {
  static const QRegularExpression separators(QStringLiteral("[ ,;\\r\\n]"));
  TMailAddressList list;
  for (const QString &entry : AText.split(separators)) {
    const QString address = entry.trimmed();
    if (address.isEmpty())
      continue;
    (IsWholeMailAddress(address) ? list.Valid : list.Rejected) << address;
  }
  return list;
}

TSendMailDialogJuiCtrl::TSendMailDialogJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App,
                                               bool AIsOwned)
    : TConfirmDialogJuiCtrl(AForm, App, AIsOwned) {}

void TSendMailDialogJuiCtrl::AfterLoadJui() {
  TConfirmDialogJuiCtrl::AfterLoadJui();
  ftxtErrorHint = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtErrorHint"));
  fImgAlert = BindVgControl<TvgQVJuiImage>(*this, QStringLiteral("imgAlert"));
  fEmailAddress = BindVgControl<QLineEdit>(*this, QStringLiteral("edmail"));
  SetVgVisible(ftxtErrorHint, false);
  SetVgVisible(fImgAlert, false);
  if (!fEmailAddress)
    return;
  fEmailAddress->setFocus(Qt::OtherFocusReason);
  // Qt reports the main and the keypad Enter as different keys, so both are bound.
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)})
    OnControlKey(fEmailAddress, key, [this] { DoButtonClickEvent(QStringLiteral("btnSend")); });
  OnControlKey(fEmailAddress, Qt::Key_Escape, [this] {
    if (Form())
      Form()->CloseForm(nullptr);
  });
}

QString TSendMailDialogJuiCtrl::ErrorText() const {
  // isHidden looks at the control's own state, so the text is also returned while the window
  // itself is not on screen.
  return ftxtErrorHint && !ftxtErrorHint->isHidden() ? VgControlText(ftxtErrorHint) : QString();
}

bool TSendMailDialogJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  if (TConfirmDialogJuiCtrl::DoButtonClickEvent(AButtonName))
    return true;
  if (AButtonName.compare(QLatin1String("btnSend"), Qt::CaseInsensitive) != 0)
    return false;
  if (fEmailAddress)
    Send(fEmailAddress->text());
  return true;
}

void TSendMailDialogJuiCtrl::ShowError(const QString &AText) {
  SetVgControlText(ftxtErrorHint, AText);
  SetVgVisible(ftxtErrorHint, true);
  SetVgVisible(fImgAlert, true);
}

void TSendMailDialogJuiCtrl::Send(const QString &AText) {
  const TMailAddressList list = SplitMailAddresses(AText);
  // On failure the box keeps its whole text for another try. A refused entry takes precedence over
  // the network message, even if the request failed for another reason.
  if (!RequestShare(list.Valid)) {
    ShowError(list.Rejected.isEmpty() ? kNetwork : kInvalid);
    return;
  }
  if (!list.Rejected.isEmpty()) {
    if (fEmailAddress)
      fEmailAddress->setText(list.Rejected.join(QLatin1Char(' ')));
    ShowError(kInvalid);
    return;
  }
  SetFormModalResult(Form(), 1);
  if (App()->UI())
    App()->UI()->ShowHintMailSent();
}

bool TSendMailDialogJuiCtrl::RequestShare(const QStringList &AAddresses) {
  TQVBaseNet *net = App()->Net();
  TQVBaseQuivetUser *user = Form() ? Form()->User() : nullptr;
  if (!net || fNoteRemoteID.isEmpty())
    return false;
  // Encoding the id keeps a slash or question mark in it from changing the path. The addresses are
  // joined first and encoded together, so the semicolons travel as %3B.
  const QString url =
      net->DefApiProto() + net->quivet_sync_site() + QStringLiteral("/v1.2/share/") +
      QString::fromLatin1(QUrl::toPercentEncoding(fNoteRemoteID)) + QStringLiteral("?to=") +
      QString::fromLatin1(QUrl::toPercentEncoding(AAddresses.join(u';')));
  // A standard exception from the session or the request becomes false, so Send shows an error and
  // nothing escapes into the key or click handler.
  try {
    THttpSession session(App());
    session.SetUserAgent(App()->NoteUserAgent());
    session.ClearHeader();
    if (const QString auth = user ? user->AuthHeader() : QString(); !auth.isEmpty())
      session.AddHeader(auth);
    // A reply that is not JSON parses to an empty document, fails the object test and counts as a
    // failure.
    const QJsonDocument reply = QJsonDocument::fromJson(session.PostJson(url, QString()).toUtf8());
    return reply.isObject() &&
           reply.object().value(QStringLiteral("result")).toString() == QLatin1String("success");
  } catch (const std::exception &) {
    return false;
  }
}
