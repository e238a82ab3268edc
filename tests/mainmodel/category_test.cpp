// The category tree model on a real local store: the tree of nodes, the
// focus, new notes and categories, deleting categories and tags, import
// targets and the export folder.
#include "mainmodel_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using TCategoryTreeTest = MainModelTest;

QStringList ChildNames(TQVUIMain_Category &ATree, PCategoryTreeUIVirtualNode ANode) {
  QStringList out;
  for (int32_t i = 0; i < ATree.GetChildNodeCount(ANode); ++i)
    out << ATree.GetChildNode(ANode, i)->Category->RemoteInfo.CategoryName;
  return out;
}

TEST_F(TCategoryTreeTest, TreeMirrorsTheStoreWithChildrenInCodeUnitOrder) {
  PRT_Category top = MakeCategory(DefaultPrivate(), QStringLiteral("top"));
  for (const char *name : {"B", "a", "A"})
    MakeCategory(top, QString::fromLatin1(name));
  PRT_Category shared = MakeCategory(Categories().DefaultPublic(), QStringLiteral("shared"));
  PRT_Category gone = MakeCategory(DefaultPrivate(), QStringLiteral("gone"));
  gone->LocalInfo.IsDeleted = true;
  PRT_Note tagged = MakeNote(DefaultPrivate(), QStringLiteral("t"));
  tagged->RemoteInfo.Tags = QStringLiteral("red");
  Categories().SetNoteTags(tagged, false);

  Tree().RefreshCategoryTree();
  EXPECT_EQ(ChildNames(Tree(), Tree().FindCategoryUINode(top)), QStringList({"A", "B", "a"}));
  EXPECT_EQ(Tree().FindCategoryUINode(shared)->Parent,
            Tree().FindCategoryUINode(Categories().DefaultPublic()));
  EXPECT_EQ(Tree().FindCategoryUINode(gone), nullptr);
  EXPECT_EQ(ChildNames(Tree(), Tree().GetUIFilter_TagsRoot()), QStringList({"red"}));
  EXPECT_EQ(top->MainCategoryListUINode, nullptr);

  // A category deleted later loses its tree item through the view.
  QObject item;
  PCategoryTreeUIVirtualNode node = Tree().FindCategoryUINode(shared);
  node->VisualTreeItemObject = &item;
  QObject *removed = nullptr;
  Tree().Data().UIDoRemoveVisualTreeItem = [&](QObject *AItem) { removed = AItem; };
  shared->LocalInfo.IsDeleted = true;
  Tree().RefreshCategoryTree();
  EXPECT_EQ(removed, &item);
  EXPECT_EQ(node->VisualTreeItemObject, nullptr);
}

TEST_F(TCategoryTreeTest, FocusOnTheSameNodeDoesNothingAndAllNotesListsEverything) {
  MakeNote(DefaultPrivate(), QStringLiteral("private"));
  MakeNote(Categories().DefaultPublic(), QStringLiteral("public"));
  List().SetSortMode(noteSort_NameAZ);
  int selects = 0;
  Tree().Data().UIDoSetFocusUICategory = [&](PRT_Category) { ++selects; };
  Tree().SetFocusUICategory(Tree().GetUIAllNotesRoot());
  EXPECT_EQ(ListedTitles(), QStringList({"private", "public"}));
  List().Data().IsSearchMode = true;
  Tree().SetFocusUICategory(Tree().GetUIAllNotesRoot());
  EXPECT_EQ(selects, 1);
  EXPECT_TRUE(List().Data().IsSearchMode);
}

TEST_F(TCategoryTreeTest, NewNoteUnderATagLandsInTheDefaultCategoryWithTheTag) {
  PRT_Note tagged = MakeNote(DefaultPrivate(), QStringLiteral("t"));
  tagged->RemoteInfo.Tags = QStringLiteral("red");
  Categories().SetNoteTags(tagged, false);
  Tree().RefreshCategoryTree();
  PCategoryTreeUIVirtualNode tag = Tree().GetChildNode(Tree().GetUIFilter_TagsRoot(), 0);
  ASSERT_NE(tag, nullptr);
  Tree().SetFocusUICategory(tag);
  PRT_Note note = Tree().NewNote(QString(), nullptr);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->NoteCategory, DefaultPrivate());
  EXPECT_EQ(note->RemoteInfo.Tags, QStringLiteral("red"));
  EXPECT_EQ(Selected, std::vector<PRT_Note>({note}));
  EXPECT_TRUE(fJournal.contains(QStringLiteral("cloudspace")));
}

// From the trash or a filter, which never list a note just made, the new
// note's category takes the focus (in the tree and in the list), so the
// note is listed there instead of being made out of sight.
TEST_F(TCategoryTreeTest, ANewNoteFromTheTrashOrAFilterIsListedInItsCategory) {
  Tree().RefreshCategoryTree();
  PCategoryTreeUIVirtualNode home = Tree().FindCategoryUINode(DefaultPrivate());
  ASSERT_NE(home, nullptr);
  for (PCategoryTreeUIVirtualNode from :
       {Tree().GetUITrashRoot(), Tree().GetUIFilter_StaredRoot()}) {
    Tree().SetFocusUICategory(from);
    PRT_Note note = Tree().NewNote(QString(), nullptr);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(Tree().FocusUICategory(), home);
    EXPECT_EQ(List().CategoryUIVirtualNode(), home);
    bool listed = false;
    for (int32_t i = 0; i < List().OrderCount(); ++i)
      listed = listed || List().GetNoteUIVirtualNode(i)->Note == note;
    EXPECT_TRUE(listed);
  }
}

TEST_F(TCategoryTreeTest, NewCategoryGoesAtMostTwoLevelsBelowARoot) {
  PRT_Category first = MakeCategory(Categories().PrivateRoot(), QStringLiteral("first"));
  PRT_Category second = MakeCategory(first, QStringLiteral("second"));
  int renames = 0;
  Tree().Data().UIDoEditCategory = [&](QObject *) { ++renames; };
  Focus(second);
  Tree().NewCategoryEvent(nullptr);
  EXPECT_EQ(first->ChildCategorys.Base.NodeCount, 2);
  Focus(first);
  Tree().NewCategoryEvent(nullptr);
  EXPECT_EQ(first->ChildCategorys.Base.NodeCount, 3);
  EXPECT_EQ(renames, 2);
}

// After a delete the focus is the all-notes root, set through the setter:
// the list leaves the deleted category and a new note has a home.
TEST_F(TCategoryTreeTest, DeletingACategoryAsksAndMovesTheFocusToAllNotes) {
  PRT_Category doomed = MakeCategory(DefaultPrivate(), QStringLiteral("doomed"));
  MakeNote(doomed, QStringLiteral("inside"));
  Focus(doomed);
  fUI.Confirm = false;
  Tree().DeleteCategoryEvent(nullptr);
  EXPECT_FALSE(doomed->LocalInfo.IsDeleted);
  EXPECT_EQ(ListedTitles(), QStringList({"inside"}));

  fUI.Confirm = true;
  Tree().DeleteCategoryEvent(nullptr);
  EXPECT_TRUE(doomed->LocalInfo.IsDeleted);
  EXPECT_EQ(Tree().FocusUICategory(), Tree().GetUIAllNotesRoot());
  EXPECT_TRUE(ListedTitles().isEmpty());
  PRT_Note fresh = Tree().NewNote(QString(), nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->NoteCategory, DefaultPrivate());
}

// What the delete stored is what the next start finds: the whole tree gone,
// its notes in the trash; never a subcategory alive around trashed notes.
TEST_F(TCategoryTreeTest, ADeletedTreeIsStoredWholeForTheNextStart) {
  PRT_Category top = MakeCategory(DefaultPrivate(), QStringLiteral("top"));
  PRT_Category sub = MakeCategory(top, QStringLiteral("sub"));
  PRT_Note inside = MakeNote(sub, QStringLiteral("inside"));
  Notes().SaveChanges(nullptr);
  const int32_t ids[] = {top->BaseObj.ObjMemID, sub->BaseObj.ObjMemID};
  const int32_t noteId = inside->BaseObj.ObjMemID;
  Focus(top);
  Tree().DeleteCategoryEvent(nullptr);

  // This store owns its folder while it is open: the next start reads a
  // copy of what it wrote (the shared index of the journal is rebuilt).
  const QString copy = qvtest::makeTempDir(QStringLiteral("next")) + QLatin1Char('/');
  const QString data = fUser.Store->DataPath() + QStringLiteral("Data/");
  ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("Data")));
  for (const QString &file : QDir(data).entryList({QStringLiteral("Quivet.db*")}, QDir::Files)) {
    if (!file.endsWith(QLatin1String("-shm"))) {
      ASSERT_TRUE(QFile::copy(data + file, copy + QStringLiteral("Data/") + file));
    }
  }
  TQVLocalObjectsStore next(&fApp, &fUser);
  next.SetDataPath(copy);
  next.Initialize();
  ASSERT_TRUE(next.IsObjInitialized());
  for (const int32_t id : ids) {
    PRT_Category stored = next.Categories()->FindCategoryByID(id);
    EXPECT_TRUE(!stored || stored->LocalInfo.IsDeleted) << "category " << id;
  }
  PRT_Note stored = next.Notes()->FindNoteByLocalID(noteId);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->NoteCategory, next.Categories()->Trash());
}

TEST_F(TCategoryTreeTest, DeletingATagStripsItAndMovesTheFocusToANeighbour) {
  PRT_Note note = MakeNote(DefaultPrivate(), QStringLiteral("n"));
  note->RemoteInfo.Tags = QStringLiteral("a,b,c");
  Categories().SetNoteTags(note, false);
  Tree().RefreshCategoryTree();
  PCategoryTreeUIVirtualNode tags = Tree().GetUIFilter_TagsRoot();
  ASSERT_EQ(ChildNames(Tree(), tags), QStringList({"a", "b", "c"}));

  const struct {
    int Index;
    QString Focus;
  } steps[] = {{1, "a"}, {0, "c"}, {0, ""}};
  for (const auto &step : steps) {
    Tree().SetFocusUICategory(Tree().GetChildNode(tags, step.Index));
    Tree().DeleteTagEvent(nullptr);
    PCategoryTreeUIVirtualNode focus = Tree().FocusUICategory();
    if (step.Focus.isEmpty())
      EXPECT_EQ(focus, Tree().GetUIAllNotesRoot());
    else
      EXPECT_EQ(focus->Category->RemoteInfo.CategoryName, step.Focus);
  }
  EXPECT_TRUE(note->RemoteInfo.Tags.isEmpty());
  Tree().RefreshCategoryTree();
  EXPECT_EQ(Tree().GetChildNodeCount(tags), 0);
}

// A tag deleted from the tree and then given to a note again (typed into
// the tag box, or brought by a sync) is listed again, with that note, and
// counts its notes again.
TEST_F(TCategoryTreeTest, ADeletedTagGivenToANoteAgainIsListedAgain) {
  PRT_Note note = MakeNote(DefaultPrivate(), QStringLiteral("n"));
  note->RemoteInfo.Tags = QStringLiteral("red");
  Categories().SetNoteTags(note, false);
  Tree().RefreshCategoryTree();
  PCategoryTreeUIVirtualNode tags = Tree().GetUIFilter_TagsRoot();
  Tree().SetFocusUICategory(Tree().GetChildNode(tags, 0));
  Tree().DeleteTagEvent(nullptr);
  ASSERT_EQ(Tree().GetChildNodeCount(tags), 0);

  note->RemoteInfo.Tags = QStringLiteral("red");
  Categories().SetNoteTags(note, false);
  Tree().UpdateUITagsCategoryTree();
  ASSERT_EQ(ChildNames(Tree(), tags), QStringList({"red"}));
  EXPECT_EQ(Tree().GetChildNode(tags, 0)->Category->TotalNoteCount, 1);
}

// Only the note the editor shows has its tag box filled again.
TEST_F(TCategoryTreeTest, DeletingATagRefreshesTheTagBoxOfTheShownNoteOnly) {
  PRT_Note shown = MakeNote(DefaultPrivate(), QStringLiteral("shown"));
  PRT_Note other = MakeNote(DefaultPrivate(), QStringLiteral("other"));
  for (PRT_Note note : {shown, other}) {
    note->RemoteInfo.Tags = note == shown ? QStringLiteral("keep,gone") : QStringLiteral("gone");
    Categories().SetNoteTags(note, false);
  }
  QStringList refreshed;
  fEditor->Data().UIDoRefreshNoteTag = [&](PRT_Note ANote) {
    refreshed << ANote->RemoteInfo.NoteTitle + QLatin1Char(':') + ANote->RemoteInfo.Tags;
  };
  Tree().RefreshCategoryTree();
  PCategoryTreeUIVirtualNode tags = Tree().GetUIFilter_TagsRoot();
  ASSERT_EQ(ChildNames(Tree(), tags), QStringList({"gone", "keep"}));

  fEditor->SetNote(other);
  Tree().SetFocusUICategory(Tree().GetChildNode(tags, 1)); // "keep": not on the shown note
  Tree().DeleteTagEvent(nullptr);
  EXPECT_TRUE(refreshed.isEmpty());

  fEditor->SetNote(shown);
  Tree().SetFocusUICategory(Tree().GetChildNode(tags, 0)); // "gone"
  Tree().DeleteTagEvent(nullptr);
  EXPECT_EQ(refreshed, QStringList({"shown:"}));
  EXPECT_TRUE(other->RemoteInfo.Tags.isEmpty());
}

TEST_F(TCategoryTreeTest, DeleteTagOnANormalCategoryChangesNothing) {
  PRT_Category normal = MakeCategory(DefaultPrivate(), QStringLiteral("normal"));
  Focus(normal);
  Tree().DeleteTagEvent(nullptr);
  EXPECT_NE(normal->BaseObj.DataChangeMode, chgInvalidData);
  EXPECT_EQ(Tree().FindCategoryUINode(normal)->Category, normal);
}

TEST_F(TCategoryTreeTest, TextImportsGoToTheTxtFolderWhateverIsFocused) {
  PRT_Category txt = MakeCategory(DefaultPrivate(), QStringLiteral("我的 txt 文档"));
  PRT_Category other = MakeCategory(DefaultPrivate(), QStringLiteral("other"));
  QString filter;
  Tree().UIDoChooseImportFiles = [&](const QString &AFilter) {
    filter = AFilter;
    return QStringList({QStringLiteral("/tmp/x.txt")});
  };
  Focus(other);
  Tree().ImportTxt_NotesEvent(nullptr);
  EXPECT_EQ(filter, QStringLiteral("文本文件 (*.txt)|*.txt"));
  EXPECT_EQ(fUser.Importer->Target, txt);
  Tree().ImportNotesEvent(nullptr);
  EXPECT_EQ(fUser.Importer->Target, other);
  Tree().UIDoChooseImportFiles = [](const QString &) { return QStringList(); };
  fUser.Importer->Target = nullptr;
  Tree().ImportNotesEvent(nullptr);
  EXPECT_EQ(fUser.Importer->Target, nullptr);
}

// The export goes into a folder named after the category, made by the
// export itself inside the chosen one (the view makes nothing there).  A
// category name from the service cannot lead it out of the chosen folder;
// titles that are nothing but forbidden characters are exported as the list
// shows them, equal titles share one name (the export numbers them).
TEST_F(TCategoryTreeTest, ExportStaysInsideTheChosenFolder) {
  PRT_Category dots = MakeCategory(DefaultPrivate(), QStringLiteral("x"));
  dots->RemoteInfo.CategoryName = QStringLiteral("..");
  MakeNote(dots, QStringLiteral("same"));
  MakeNote(dots, QStringLiteral("same"));
  MakeNote(dots, QStringLiteral("??"));
  const QString chosen = qvtest::makeTempDir(QStringLiteral("export"));
  Tree().UIDoChooseFolder = [&](const QString &, const QString &) { return chosen; };
  Focus(dots);
  Tree().CategoryExport_TxtEvent(nullptr);
  ASSERT_EQ(fUser.Exporter->Tasks.size(), 1u);
  EXPECT_EQ(fUser.Exporter->Tasks[0]->OutputPath, chosen + QLatin1Char('/'));
  EXPECT_TRUE(QDir(chosen).isEmpty());
  ASSERT_EQ(fUser.Exporter->Nodes.size(), 3);
  EXPECT_TRUE(fUser.Exporter->Nodes[0].endsWith(QStringLiteral(":same.txt")));
  EXPECT_TRUE(fUser.Exporter->Nodes[2].endsWith(QStringLiteral(":未命名笔记.txt")));
  for (PExportTaskNode node = fUser.Exporter->Tasks[0]->FirstTaskNode; node;
       node = node->NextSibling)
    EXPECT_EQ(node->RelativeDir, QStringLiteral("__"));
  EXPECT_EQ(fUser.Exporter->DefaultPath, chosen);
}

TEST_F(TCategoryTreeTest, ExportOfAllNotesTakesBothTreesIntoOneFolder) {
  MakeNote(DefaultPrivate(), QStringLiteral("mine"));
  MakeNote(Categories().DefaultPublic(), QStringLiteral("ours"));
  Tree().UIDoChooseFolder = [](const QString &, const QString &) {
    return qvtest::makeTempDir(QStringLiteral("all"));
  };
  Tree().SetFocusUICategory(Tree().GetUIAllNotesRoot());
  Tree().CategoryExport_HtmlEvent(nullptr);
  ASSERT_EQ(fUser.Exporter->Nodes.size(), 2);
  EXPECT_TRUE(fUser.Exporter->Nodes[0].endsWith(QStringLiteral(":mine.html")));
  EXPECT_TRUE(fUser.Exporter->Nodes[1].endsWith(QStringLiteral(":ours.html")));
  const PExportTask task = fUser.Exporter->Tasks[0].get();
  EXPECT_EQ(task->FirstTaskNode->RelativeDir, task->LastTaskNode->RelativeDir);
}

} // namespace
