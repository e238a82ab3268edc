// The send-by-mail dialog: how the address box is read, and the request
// against the local note service (https, token, encoded query, the reply's
// status and field).
#include "dialogs_fixture.h"
#include "noteservicefixture.h"

#include "base/settings/tqvbasenet.h"
#include "ui/dialogs/tsendmaildialogjuictrl.h"

#include <QLineEdit>
#include <QTest>

namespace {

// Checks how typed text is split into whole addresses and rejected entries, then sends real
// requests to a local service. Blanks, commas, semicolons and line breaks separate entries, and an
// entry with anything beyond a plain address is rejected whole instead of being cut down. For the
// dialog tests one service, account and note are set up for the suite, while its log and faults
// are reset before each test. A test fills the box, presses send and compares the logged calls
// with the dialog's result and error text.
TEST(MailAddresses, OnlyWholeAddressesAreSent) {
  struct Case {
    const char *text;
    QStringList valid;
    QStringList rejected;
  } cases[] = {
      {"a@b.com, c.d@e-f.org", {"a@b.com", "c.d@e-f.org"}, {}},
      {"a@b.com;;x\n\ny@z.cn", {"a@b.com", "y@z.cn"}, {"x"}},
      {"a@b.com&x=1 a@b.com# a@b.com/../x", {}, {"a@b.com&x=1", "a@b.com#", "a@b.com/../x"}},
      {"  ", {}, {}},
  };
  for (const Case &c : cases) {
    const TMailAddressList list = SplitMailAddresses(QString::fromUtf8(c.text));
    EXPECT_EQ(list.Valid, c.valid) << c.text;
    EXPECT_EQ(list.Rejected, c.rejected) << c.text;
  }
}

class SendMail : public DialogsTest {
protected:
  // The setup runs once: it signs in for a token and creates the note whose id the dialog will
  // share. Its application object is local, so the tests take over only the token and the id.
  static void SetUpTestSuite() {
    sService = new LocalNoteService;
    ASSERT_TRUE(sService->Start());
    sToken = sService->SignIn(QStringLiteral("mail@example.org"), QStringLiteral("pw-mail"));
    ASSERT_FALSE(sToken.isEmpty());
    TestNetApp app(*sService);
    THttpSession session(&app);
    session.AddHeader(QStringLiteral("Authorization:") + sToken);
    QJsonValue reply;
    session.PostJson(sService->BaseUrl() + QStringLiteral("/v2/note"),
                     QJsonObject{{"title", "t"}, {"content", "c"}, {"tags", QJsonArray()}}, reply);
    sNote = reply[u"id"].toString();
    ASSERT_FALSE(sNote.isEmpty());
  }
  static void TearDownTestSuite() {
    delete sService;
    sService = nullptr;
  }
  void SetUp() override {
    DialogsTest::SetUp();
    ASSERT_NE(sService, nullptr);
    TServiceEndpoints endpoints = TServiceEndpoints::Defaults();
    // Pointing the four sites at one host keeps the requests on the local service.
    endpoints.SyncSite = endpoints.MainSite = endpoints.PassportSite = endpoints.FilesSite =
        sService->Host();
    // The service's own authority file is handed to the client for the https connection.
    endpoints.CAFile = sService->CAFile();
    fNet.SetEndpoints(endpoints);
    fApp.BaseAppData().Network = &fNet;
    fUser->SetAuthToken(sToken);
    // The service outlives a single test, so calls and faults of an earlier one must not be
    // counted or answered here.
    sService->ClearLog();
    sService->ClearFaults();
  }
  void TearDown() override {
    DialogsTest::TearDown();
    fApp.BaseAppData().Network = nullptr;
  }
  TSendMailDialogJuiCtrl *Open() {
    auto *ctrl =
        DialogsTest::Open<TSendMailDialogJuiCtrl>(QStringLiteral("DlgSendMail"), fUser.get());
    ctrl->SetNoteRemoteID(sNote);
    return ctrl;
  }
  // The share calls the service saw, as "<status> <to>".
  static QStringList Shares() {
    QStringList shares;
    // A share call without a token is left out, so the comparison in the tests fails for it.
    for (const QJsonValue &entry : sService->Log())
      if (entry[u"path"].toString().startsWith(QLatin1String("/v1.2/share/")) &&
          entry[u"authorization"].toBool())
        shares << QString::number(entry[u"status"].toInt()) + u' ' +
                      entry[u"query"][u"to"].toString();
    return shares;
  }

  static inline LocalNoteService *sService = nullptr;
  static inline QString sToken;
  static inline QString sNote;
  TQVBaseNet fNet{&fApp};
};

TEST_F(SendMail, TwoAddressesGoOutEncodedAndEndTheDialog) {
  auto *ctrl = Open();
  // The "+" tests the encoding: sent raw in a query it could be read back as a space. The two
  // addresses go out in one call, joined by a semicolon.
  ctrl->AddressBox()->setText(QStringLiteral("a@b.com, c+d@e.org"));
  QTest::keyClick(ctrl->AddressBox(), Qt::Key_Return);
  EXPECT_EQ(Shares(), QStringList{QStringLiteral("200 a@b.com;c+d@e.org")});
  EXPECT_EQ(FormOf(ctrl)->ModalResult(), 1);
  EXPECT_EQ(fUI.Shown, QStringList{QStringLiteral("mail sent")});
  EXPECT_EQ(ctrl->ErrorText(), QString());
}

// The valid entry is mailed once; the box keeps only the refused entry.
TEST_F(SendMail, ARefusedEntryStaysInTheBoxAndIsReported) {
  auto *ctrl = Open();
  // Accepted as it stands, the second entry would put another "to" into the query.
  ctrl->AddressBox()->setText(QStringLiteral("a@b.com a@b.com&to=x@y.z"));
  ctrl->DoButtonClickEvent(QStringLiteral("btnSend"));
  EXPECT_EQ(Shares(), QStringList{QStringLiteral("200 a@b.com")});
  EXPECT_EQ(ctrl->ErrorText(), QStringLiteral("请输入有效地Email格式"));
  EXPECT_EQ(ctrl->AddressBox()->text(), QStringLiteral("a@b.com&to=x@y.z"));
  EXPECT_EQ(FormOf(ctrl)->ModalResult(), 0);
  EXPECT_TRUE(fUI.Shown.isEmpty());
}

// An empty box (the service refuses it), an error status, and a 200 whose
// field is not "success" all fail the same way.
TEST_F(SendMail, AnythingButAConfirmedSendAsksToCheckTheNetwork) {
  auto *ctrl = Open();
  // The box is still empty here.
  ctrl->DoButtonClickEvent(QStringLiteral("btnSend"));
  EXPECT_EQ(ctrl->ErrorText(), QStringLiteral("请检查网络连接"));
  ctrl->AddressBox()->setText(QStringLiteral("a@b.com"));
  // "unsuccessful" contains "success", so a reply checked by substring would wrongly pass; the
  // field has to match exactly.
  for (const QJsonObject &fault :
       {QJsonObject{{"path", "/v1.2/share/"}, {"status", 500}},
        QJsonObject{{"path", "/v1.2/share/"}, {"body", R"({"result":"unsuccessful"})"}}}) {
    // The previous round's fault is removed, so it cannot answer in place of the new one.
    sService->ClearFaults();
    sService->AddFault(fault);
    ctrl->DoButtonClickEvent(QStringLiteral("btnSend"));
    EXPECT_EQ(ctrl->ErrorText(), QStringLiteral("请检查网络连接"));
    // The address stays in the box, so the user can try again without typing it.
    EXPECT_EQ(ctrl->AddressBox()->text(), QStringLiteral("a@b.com"));
    EXPECT_EQ(FormOf(ctrl)->ModalResult(), 0);
  }
  EXPECT_TRUE(fUI.Shown.isEmpty());
}

TEST_F(SendMail, EscapeClosesTheDialog) {
  auto *ctrl = Open();
  QPointer<TJuiDialogForm> form = FormOf(ctrl);
  form->show();
  QTest::keyClick(ctrl->AddressBox(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&form] { return form.isNull() || form->isHidden(); }, 30000));
  // Closing with Escape must not send anything.
  EXPECT_TRUE(Shares().isEmpty());
}

} // namespace
