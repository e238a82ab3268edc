// The main-window model suites' fixture (see mainmodel_fixture.h).
#include "mainmodel_fixture.h"

#include "base/store/tqvlocalattachstore.h"

// Builds the main model over a real local store for a test and plays the view around it. SetUp
// wires application, user, store, exporter, importer and model in that order, then installs view
// callbacks that work on the shared vector Selected and on the list's order index. The Make
// helpers write records through the stores, Focus points list and tree at one category, and
// TearDown takes the model away before the store under it. Timer tasks, export tasks and export
// nodes are kept for the test to fire or inspect.
int ModelApp::FireTimers() {
  int ran = 0;
  for (auto &task : Tasks)
    if (task->ActiveStatus == TimerTaskArmed && task->OnTimerEvent) {
      task->OnTimerEvent(task.get());
      ++ran;
    }
  return ran;
}

ModelExporter::~ModelExporter() {
  // The tasks are cleared while they still exist; the vector destroys them only after this body
  // has run.
  for (auto &task : Tasks)
    ClearExportTask(*task);
}

PExportTask ModelExporter::NewExportTask() {
  Tasks.push_back(std::make_unique<TExportTask>());
  // The vector may move its entries as it grows, but the task itself stays where it is, so the
  // pointer handed out remains good.
  return Tasks.back().get();
}

PExportTaskNode ModelExporter::AddExportTaskNode(PExportTask ATask, PRT_Note, int32_t ANoteLocalID,
                                                 const QString &AFileName,
                                                 const QString &ARelativeDir) {
  Nodes << QStringLiteral("%1:%2").arg(ANoteLocalID).arg(AFileName);
  // The leading :: is needed: inside this class the bare name finds the member, which hides the
  // free function.
  PExportTaskNode node = ::AddExportTaskNode(*ATask);
  node->NoteID = ANoteLocalID;
  node->FileName = AFileName;
  node->RelativeDir = ARelativeDir;
  return node;
}

void MainModelTest::SetUp() {
  fApp.BaseAppData().UIMgr = &fUI;
  fApp.BaseAppData().UserSession = &fSession;
  fUser.SetQuivetUserID(7);
  fUser.SetQuivetUserIDStr(QStringLiteral("7"));
  auto store = std::make_unique<TQVLocalObjectsStore>(&fApp, &fUser);
  store->SetDataPath(qvtest::makeTempDir(QStringLiteral("acct")) + QLatin1Char('/'));
  store->SetAttachStoreFactory([](TQVBaseApp *AApp, TQVBaseLocalObjectsStore *AStore) {
    return std::make_unique<TQVLocalAttachStore>(AApp, AStore);
  });
  store->Initialize();
  // A failure here ends SetUp before the user has a store, which is why TearDown tests for one.
  ASSERT_TRUE(store->IsObjInitialized());
  fUser.Store = std::move(store);
  fUser.Exporter = std::make_unique<ModelExporter>(&fApp, &fUser);
  fUser.Importer = std::make_unique<ModelImporter>(&fApp, &fUser);
  fMain = TQVUIMain::Create(&fApp, &fUser, [this](TQVBaseApp *AApp, TQVBaseQuivetUser *AUser) {
    auto editor = std::make_unique<ModelEditor>(AApp, AUser, fJournal, &fEditorFreed);
    // Ownership goes to the caller of this factory; fEditor is a plain pointer, usable only while
    // the editor lives.
    fEditor = editor.get();
    return editor;
  });
  ASSERT_TRUE(fMain);

  TQVUIBaseMain_NoteListData &view = List().Data();
  view.UIDoGetSelectedNoteList = [this](PNoteNodeList AList) {
    for (PRT_Note note : Selected)
      AddNoteNode(*AList, note);
    return true;
  };
  view.UIDoGetFocusNote = [this] { return Selected.empty() ? nullptr : Selected.front(); };
  view.UIDoSetFocusNote = [this](PRT_Note ANote) { Selected = {ANote}; };
  view.UIDoClearSelectedNoteList = [this] { Selected.clear(); };
  // The list shows the order index backwards (update time, newest first).
  view.UIDoGetNoteByIndex = [this](int32_t AIndex) -> PRT_Note {
    // With three notes, view row 0 reads order entry 2 and row 2 reads entry 0.
    PNoteListUIVirtualNode node = List().GetNoteUIVirtualNode(List().OrderCount() - 1 - AIndex);
    return AIndex < 0 || !node ? nullptr : node->Note;
  };
  view.UIDoGetSelectedNoteIndex = [this]() -> int32_t {
    // The empty test sits in the loop condition, so front() is not reached without a selection and
    // the answer is -1.
    for (int32_t i = 0; !Selected.empty() && i < List().OrderCount(); ++i)
      if (ViewNote(i) == Selected.front())
        return i;
    return -1;
  };
  view.UIDoUpdateUINoteList = [this](QObject *) {
    ++ListUpdates;
    PCategoryTreeUIVirtualNode focus = Tree().FocusUICategory();
    if (focus && focus->Category)
      List().UpdateValidNoteList(focus->Category, nullptr);
  };
}

PRT_Note MainModelTest::ViewNote(int32_t AIndex) {
  return List().Data().UIDoGetNoteByIndex(AIndex);
}

void MainModelTest::TearDown() {
  fUser.SetUIMain(nullptr);
  if (fUser.Store)
    static_cast<TQVLocalAttachStore *>(fUser.Store->Attachs())->Finalize();
  fUser.Store.reset();
}

PRT_Category MainModelTest::MakeCategory(PRT_Category AParent, const QString &AName) {
  PRT_Category category = Categories().NewCategory(AParent);
  EXPECT_NE(category, nullptr);
  // NewCategory takes only a parent, so the name follows through RenameCategory once the category
  // is stored.
  Categories().SaveChange(nullptr, category);
  Categories().RenameCategory(category, AName);
  return category;
}

PRT_Note MainModelTest::MakeNote(PRT_Category ACategory, const QString &ATitle, double AUpdated) {
  PRT_Note note = Notes().NewNote(ACategory);
  EXPECT_NE(note, nullptr);
  note->RemoteInfo.NoteTitle = ATitle;
  note->RemoteInfo.UpdatedTime = AUpdated;
  Notes().SaveChange(nullptr, note, true);
  return note;
}

QStringList MainModelTest::ListedTitles() {
  QStringList out;
  for (int32_t i = 0; i < List().OrderCount(); ++i)
    out << List().GetNoteUIVirtualNode(i)->Note->RemoteInfo.NoteTitle;
  return out;
}

void MainModelTest::Focus(PRT_Category ACategory) {
  Tree().RefreshCategoryTree();
  PCategoryTreeUIVirtualNode node = Tree().FindCategoryUINode(ACategory);
  // For a root category the root's own node replaces whatever the lookup found.
  for (PCategoryTreeUIVirtualNode root :
       {Tree().GetUIAllNotesRoot(), Tree().GetUITrashRoot(), Tree().GetUIPrivateRoot(),
        Tree().GetUIPublicRoot(), Tree().GetUISearchMainRoot()})
    if (root->Category == ACategory)
      node = root;
  ASSERT_NE(node, nullptr);
  List().SetCategoryUIVirtualNode(node);
  Tree().SetFocusUICategory(node);
}

void MainModelTest::Select(std::vector<PRT_Note> ANotes) {
  Selected = std::move(ANotes);
}
