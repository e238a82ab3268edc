// The feedback dialog; see tappfeedbackjuictrl.h.
#include "ui/dialogs/tappfeedbackjuictrl.h"

#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/files/quivet_pathname.h"
#include "base/settings/quivet_folders.h"
#include "platform/knownfolders.h"
#include "session/tfeedbackmanager.h"
#include "session/tinitext.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/forms/juicontrols.h"

#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>

namespace {

// Runs the feedback dialog from loading to closing. Loading binds the boxes by name, fills in the
// stored contact and builds the native memo for the text; a send click then checks the contact,
// stores it and passes contact and text to the feedback manager. Loading and sending share the
// section name and the file name, so what one send stores is what the next dialog reads. The box
// pointers may be null, so the code tests them before use and carries on with the boxes that are
// there.
const QString kNoContact = QStringLiteral("请输入一个联系方式 QQ 或 Email邮箱地址");
const QString kSection = QStringLiteral("User");

QString Trimmed(const QLineEdit *ABox) {
  return ABox ? ABox->text().trimmed() : QString();
}

} // namespace

TAppFeedBackJuiCtrl::TAppFeedBackJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned)
    : TBaseVgJuiFormCtrl(AForm, App, AIsOwned) {}

// An empty data root gives an empty name, which both callers take to mean that there is no contact
// file to read or write.
QString TAppFeedBackJuiCtrl::GetQVV5UserInfoFilename() const {
  const QString root = App() && App()->Path() ? App()->Path()->V90AppDataRootPath() : QString();
  return root.isEmpty() ? QString()
                        : IncludeTrailingSlash(root) + QStringLiteral("AppData/tovikfuser.txt");
}

void TAppFeedBackJuiCtrl::AfterLoadJui() {
  TBaseVgJuiFormCtrl::AfterLoadJui();
  fEdit_Mail = BindVgControl<QLineEdit>(*this, QStringLiteral("edtMail"));
  fEdit_QQ = BindVgControl<QLineEdit>(*this, QStringLiteral("edtQQ"));
  TIniText contact;
  // The contact is filled in before the memo is bound, because the early return for an absent memo
  // box would otherwise skip it.
  if (const QString file = GetQVV5UserInfoFilename(); !file.isEmpty() && contact.Load(file)) {
    if (fEdit_Mail)
      fEdit_Mail->setText(contact.Value(kSection, QStringLiteral("Email")));
    if (fEdit_QQ)
      fEdit_QQ->setText(contact.Value(kSection, QStringLiteral("QQ")));
  }
  fEdit_Content = BindVgControl<TvgQVJuiMemo>(*this, QStringLiteral("edtContent"));
  if (!fEdit_Content)
    return;
  fEdit_Content->setVisible(true);
  // A memo that is already set is kept. A new one starts with its bar on, the state
  // AdjustScrollBar then finds through the policy.
  if (!fEdit_Content->Memo()) {
    auto *memo = new QPlainTextEdit(fEdit_Content);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fEdit_Content->SetMemo(memo);
  }
  QPlainTextEdit *memo = fEdit_Content->Memo();
  QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [this] { AdjustScrollBar(); });
  OnControlKey(memo, Qt::Key_Tab, [this] {
    if (fEdit_Mail)
      fEdit_Mail->setFocus(Qt::TabFocusReason);
  });
  AdjustScrollBar();
  FormShowEvent();
}

void TAppFeedBackJuiCtrl::AdjustScrollBar() {
  QPlainTextEdit *memo = fEdit_Content ? fEdit_Content->Memo() : nullptr;
  if (!memo)
    return;
  // Zero means not measured yet, so the height is taken once and kept. A memo 120 high with lines
  // of 15 holds 8: the bar goes at 7 lines and comes back at 8. The lower bound of 1 keeps a tiny
  // memo from giving 0.
  if (fMemoDisplayCount == 0) {
    const int lineHeight = QFontMetrics(memo->font()).boundingRect(QStringLiteral("A")).height();
    fMemoDisplayCount = lineHeight > 0 ? std::max(1, memo->height() / lineHeight) : 1;
  }
  const int lines = memo->document()->blockCount();
  const bool shown = memo->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
  if (shown && lines < fMemoDisplayCount)
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  else if (!shown && lines >= fMemoDisplayCount)
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TAppFeedBackJuiCtrl::FormShowEvent() {
  if (QPlainTextEdit *memo = fEdit_Content ? fEdit_Content->Memo() : nullptr)
    memo->setFocus(Qt::OtherFocusReason);
}

bool TAppFeedBackJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  if (AButtonName.compare(QLatin1String("btnSend"), Qt::CaseInsensitive) == 0) {
    DoSendFeedback();
    return true;
  }
  if (AButtonName.compare(QLatin1String("btnCancel"), Qt::CaseInsensitive) == 0) {
    if (Form())
      Form()->CloseForm(nullptr);
    return true;
  }
  return TBaseVgJuiFormCtrl::DoButtonClickEvent(AButtonName);
}

// The contact file holds personal data: written whole, then made readable
// by the user only.
void TAppFeedBackJuiCtrl::DoSendFeedback() {
  const QString mail = Trimmed(fEdit_Mail);
  const QString qq = Trimmed(fEdit_QQ);
  // One filled box is enough. With neither box in the window the user cannot give a contact, so
  // the check passes.
  const bool given = (!fEdit_Mail && !fEdit_QQ) || !mail.isEmpty() || !qq.isEmpty();
  if (!given) {
    if (App()->UI())
      App()->UI()->ShowAppMsgHint(kNoContact, NoContactHintMs, Form());
    return;
  }
  Form()->HideForm(nullptr);
  const QString file = GetQVV5UserInfoFilename();
  TIniText contact;
  // Dropping the last part of the name leaves its folder, which must exist before the save. The
  // file is loaded before it is changed, and a failed load skips the write.
  if (!file.isEmpty() && qvplatform::KnownFolders::makeFolders(file.section('/', 0, -2)) &&
      contact.Load(file)) {
    if (fEdit_Mail)
      contact.SetValue(kSection, QStringLiteral("Email"), mail);
    if (fEdit_QQ)
      contact.SetValue(kSection, QStringLiteral("QQ"), qq);
    if (contact.Save(file))
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
  }
  QPlainTextEdit *memo = fEdit_Content ? fEdit_Content->Memo() : nullptr;
  const QString text = memo ? memo->toPlainText().trimmed() : QString();
  auto *manager = dynamic_cast<TFeedbackManager *>(App()->BaseAppData().FeedBackMgr);
  if (!text.isEmpty() && manager) {
    // The record is filled through the manager's pointer before the save and the upload start,
    // since those calls take no arguments.
    PFeedbackInfo info = manager->GetFeedbackInfo();
    if (fEdit_Mail)
      info->fEmail = mail;
    if (fEdit_QQ)
      info->fQQ = qq;
    info->fDesc = text;
    manager->GetBaseInfo();
    manager->SaveFeedbackInfo();
    manager->StartUpload();
    if (App()->UI())
      App()->UI()->ShowThankFeedBack();
  }
  // Reached with or without a text, so the window that was hidden above is closed either way.
  Form()->CloseForm(nullptr);
}
