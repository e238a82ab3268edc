// The view controller suites' fixture (see mainviews_fixture.h).
#include "mainviews_fixture.h"

#include "base/bases/qvbase_formmessages.h"
#include "ui/controls/tvgmenus.h"

#include <QMenu>

// Builds and tears down the window the view controller tests run on, and reads its state back as
// plain texts and codes. SetUp creates the widgets and fills fData but makes no controllers, so a
// test can store data and settings before MakeControllers; FirstUpdate then fills the tree.
// Commands posted to the window pass through the event loop into fFormMessages, from which
// TakeFormCommands collects them.
void MainViewsTest::SetUp() {
  MainModelTest::SetUp();
  fThemes.SetThemesPath(QStringLiteral(QVTEST_THEMES));
  fThemes.SetTheme(QStringLiteral("default"));
  fRegistry = std::make_unique<qvplatform::WindowRegistry>(fDispatcher);
  fFormHandle = fRegistry->createWindow([this](const qvplatform::WindowMessage &AMessage) {
    fFormMessages.push_back(AMessage);
    return qint64(0);
  });
  fForm = std::make_unique<QWidget>();
  fForm->resize(640, 480);
  // The form owns this tree and the widgets below as their Qt parent; the raw pointers dangle once
  // fForm is reset.
  fTree = new TvgTreeView(fForm.get());
  fTree->setGeometry(0, 0, 200, 480);
  fTree->AllowDrag = true;
  fList = new TvgVirtualListBox(fForm.get());
  fList->setGeometry(200, 40, 300, 440);
  fList->MultiSelect = true;
  fList->AllowDrag = true;
  fSearch = new QLineEdit(fForm.get());
  fSearch->setObjectName(QStringLiteral("edtSearch"));
  fSearch->setGeometry(200, 0, 260, 30);
  fSortButton = new QWidget(fForm.get());
  fSortButton->setObjectName(QStringLiteral("btnSortNoteList"));
  fSortButton->setGeometry(470, 0, 30, 30);
  fData.UIMainCtrl = fMain.data();
  fData.Form = fForm.get();
  fData.FormHandle = fFormHandle;
}

void MainViewsTest::MakeControllers() {
  fCategoryCtrl = std::make_unique<TMainForm_CategoryCtrl>(&fApp, &fUser, &fData, fTree);
  fNoteListCtrl =
      std::make_unique<TMainForm_NoteListCtrl>(&fApp, fForm.get(), fList, &fData, &fUser);
}

void MainViewsTest::FirstUpdate() {
  fCategoryCtrl->DoUIUpdateCategory(nullptr);
}

void MainViewsTest::TearDown() {
  // The controllers go first because they work on the form's widgets and the model; the form
  // follows, and the base fixture's model and store go last.
  fNoteListCtrl.reset();
  fCategoryCtrl.reset();
  fUI.CloseVGPopMenu();
  fForm.reset();
  fRegistry.reset();
  MainModelTest::TearDown();
}

TvgTreeViewItem *MainViewsTest::ItemOf(PRT_Category ACategory) {
  std::vector<TvgTreeViewItem *> stack;
  for (int i = 0; i < fTree->Count(); ++i)
    stack.push_back(fTree->Item(i));
  while (!stack.empty()) {
    TvgTreeViewItem *item = stack.back();
    stack.pop_back();
    // Items without a node, such as headers, have a null TagObject; they cannot match, but their
    // children are still searched.
    auto *node = static_cast<PCategoryTreeUIVirtualNode>(item->TagObject);
    if (node && node->Category == ACategory)
      return item;
    for (int i = 0; i < item->Count(); ++i)
      stack.push_back(item->Item(i));
  }
  return nullptr;
}

std::vector<int> MainViewsTest::TakeFormCommands() {
  // Lets posted messages arrive first; otherwise a command still waiting in the queue would be
  // missed.
  Pump();
  std::vector<int> codes;
  // The exchange empties the whole record, so messages other than QuivetMainFormCmd are dropped
  // here too.
  for (const auto &message : std::exchange(fFormMessages, {}))
    if (message.msg == QuivetMainFormCmd)
      codes.push_back(int(message.wParam));
  return codes;
}

QStringList MainViewsTest::MenuTexts() {
  QStringList out;
  auto *menu = qobject_cast<QMenu *>(fUI.PopMenu());
  if (!menu || !fUI.VGPopMenu())
    return out;
  for (QAction *action : menu->actions())
    out << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return out;
}

QStringList MainViewsTest::Rows() {
  QStringList out;
  for (int i = 0; i < fList->NodeCount(); ++i) {
    PvgVirtualListNode node = fList->GetNode(i);
    if (node->VirtualItemType == TMainForm_NoteListCtrl::NodeGroup)
      out << QStringLiteral("[%1]").arg(node->NoteText);
    else
      out << static_cast<PNoteListUIVirtualNode>(node->VirtualItemObject)
                 ->Note->RemoteInfo.NoteTitle;
  }
  return out;
}
