// The main window suites' fixture (see mainwindow_fixture.h).
#include "mainwindow_fixture.h"

#include "base/settings/quivet_folders.h"
#include "base/store/tqvlocalattachstore.h"

#include <QApplication>
#include <QDir>
#include <QFile>

// Builds the account and main window that the tests share. SetUp joins the fake application, UI
// manager, session and user by raw pointers and opens a store in a fresh temporary folder.
// MakeCategory and MakeNote fill that store, and OpenWindow makes the window over it. TearDown
// deletes the window while the members it points to still exist.
WindowApp::WindowApp() {
  Path()->SetV90AppDataRootPath(qvtest::makeTempDir(QStringLiteral("root")) + u'/');
  Path()->SetIsGreenVersion(0);
  // The version folder's themes are the shipped ones.
  const QString version = Path()->GetQVV90AppVerDataPath();
  QDir().mkpath(version);
  QFile::link(QStringLiteral(QVTEST_THEMES), version + QStringLiteral("Themes"));
}

WindowUser::~WindowUser() {
  // The window's model goes before the stores it was bound to.
  SetUIMain(nullptr);
  // Marks goes before Store, the reverse of the order in which SetUp made them.
  Marks.reset();
  Store.reset();
}

void MainWindowTest::SetUp() {
  fApp.BaseAppData().UIMgr = &fUI;
  fApp.BaseAppData().UserSession = &fSession;
  fSession.User = &fUser;
  fThemes = std::make_unique<TDataModuleNote>(&fApp);
  fThemes->SetThemesPath(QStringLiteral(QVTEST_THEMES "/"));
  fThemes->SetTheme(QStringLiteral("Blue"));
  fUser.SetQuivetUserID(7);
  fUser.SetQuivetUserIDStr(QStringLiteral("7"));
  fUser.SetQuivetNickName(QStringLiteral("测试用户"));
  auto store = std::make_unique<TQVLocalObjectsStore>(&fApp, &fUser);
  store->SetDataPath(qvtest::makeTempDir(QStringLiteral("acct")) + QLatin1Char('/'));
  store->SetAttachStoreFactory([](TQVBaseApp *AApp, TQVBaseLocalObjectsStore *AStore) {
    return std::make_unique<TQVLocalAttachStore>(AApp, AStore);
  });
  store->Initialize();
  // A failure here ends SetUp before fUser.Store is set, and gtest then skips the test body.
  ASSERT_TRUE(store->IsObjInitialized());
  fUser.Store = std::move(store);
  fUser.Marks = std::make_unique<TQVBookMarks>(&fUser);
}

void MainWindowTest::TearDown() {
  // A test may have deleted the window itself; the QPointer is then null and the delete does
  // nothing.
  delete fWindow.data();
  fUI.CloseVGPopMenu();
}

PRT_Category MainWindowTest::MakeCategory(const QString &AName) {
  PRT_Category category = Categories().NewCategory(Categories().DefaultPrivate());
  EXPECT_NE(category, nullptr);
  Categories().SaveChange(nullptr, category);
  Categories().RenameCategory(category, AName);
  return category;
}

PRT_Note MainWindowTest::MakeNote(PRT_Category ACategory, const QString &ATitle) {
  PRT_Note note = Notes().NewNote(ACategory ? ACategory : Categories().DefaultPrivate());
  EXPECT_NE(note, nullptr);
  note->RemoteInfo.NoteTitle = ATitle;
  note->RemoteInfo.UpdatedTime = 45000;
  Notes().SaveChange(nullptr, note, true);
  return note;
}

TfrmMain *MainWindowTest::OpenWindow(bool AShow) {
  fWindow = new TfrmMain(nullptr, &fApp, &fUser, [](TQVBaseApp *AApp, TQVBaseQuivetUser *AUser) {
    return std::make_unique<WindowEditor>(AApp, AUser);
  });
  fWindow->resize(1000, 700);
  if (AShow)
    fWindow->ShowForm(nullptr);
  QCoreApplication::processEvents();
  return fWindow;
}

WindowEditor *MainWindowTest::Editor() const {
  // The cast relies on OpenWindow's factory, which makes a WindowEditor. Without a window or its
  // model the result is null.
  return fWindow && fWindow->UIMain() ? static_cast<WindowEditor *>(fWindow->UIMain()->UIEditor())
                                      : nullptr;
}
