// Node lists and record helpers: linking, counts up the tree, the idle-only
// change markers and which fields each clear routine keeps.
#include "base/model/qvbase_nodelist.h"

#include <gtest/gtest.h>

#include "base/db/quivet_datafilestorage.h"
#include "testenv.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace {

// The notes of a list front to back, after checking that the back links,
// the end pointers and the count agree with the forward chain.
std::vector<PRT_Note> NotesOf(const TNoteNodeList &List) {
  std::vector<PRT_Note> notes;
  // Trails one node behind the walk. It starts as null, so the first node must have a null back
  // link.
  PRT_NoteNode prev = nullptr;
  for (PRT_NoteNode node = List.FirstNote; node; node = node->NextSibling) {
    // EXPECT_ rather than ASSERT_, because a fatal assertion can't be used in a function that
    // returns a value. A broken link is reported and the walk goes on.
    EXPECT_EQ(node->PrevSibling, prev);
    notes.push_back(node->Note);
    prev = node;
  }
  // After the walk prev is the last node reached, or null if there was none, so an empty list must
  // also have a null end pointer and a count of 0.
  EXPECT_EQ(List.LastNote, prev);
  EXPECT_EQ(List.Base.NodeCount, static_cast<int32_t>(notes.size()));
  return notes;
}

// The same walk and checks for child categories. It doesn't look at the children's own
// ParentCategory, so tests that move a child check that themselves.
std::vector<PRT_Category> ChildrenOf(const TRT_Category &Parent) {
  std::vector<PRT_Category> children;
  PRT_CategoryNode prev = nullptr;
  for (PRT_CategoryNode node = Parent.ChildCategorys.FirstCategory; node;
       node = node->NextSibling) {
    EXPECT_EQ(node->PrevSibling, prev);
    children.push_back(node->Category);
    prev = node;
  }
  EXPECT_EQ(Parent.ChildCategorys.LastCategory, prev);
  EXPECT_EQ(Parent.ChildCategorys.Base.NodeCount, static_cast<int32_t>(children.size()));
  return children;
}

// A small tree root > mid > leaf whose lists are emptied on the way out.
struct Tree {
  // The categories are members, not heap objects: what the lists allocate are the nodes that point
  // at them.
  TRT_Category root, mid, leaf, other;
  // Filed nowhere by the constructor; a test that needs them in a category adds them itself.
  TRT_Note a, b;
  Tree() {
    EXPECT_TRUE(AddChildCategory(&root, &mid));
    EXPECT_TRUE(AddChildCategory(&mid, &leaf));
    // A second branch beside mid. Its count shows whether a change under mid wrongly reaches a
    // sibling.
    EXPECT_TRUE(AddChildCategory(&root, &other));
  }
  // ClearCategory empties a category's lists but doesn't free the child records, which is what
  // lets it run on members here.
  ~Tree() {
    for (TRT_Category *c : {&root, &mid, &leaf, &other})
      ClearCategory(c);
  }
  // The order is root, mid, leaf, other, so {2, 2, 1, 0} reads as two notes under root, both of
  // them in mid's branch, and one of those in leaf.
  std::vector<int32_t> Counts() const {
    return {root.TotalNoteCount, mid.TotalNoteCount, leaf.TotalNoteCount, other.TotalNoteCount};
  }
};

} // namespace

TEST(NodeList, NoteListLinksAndCursor) {
  TRT_Note a, b, c;
  TNoteNodeList list;
  // A null note gets no node. The list check after the loop would also show a stray node left by
  // this call.
  EXPECT_EQ(AddNoteNode(list, nullptr), nullptr);
  for (PRT_Note n : {&a, &b, &c})
    AddNoteNode(list, n);
  EXPECT_EQ(NotesOf(list), (std::vector<PRT_Note>{&a, &b, &c}));

  // The cursor is put on the node about to go. Removal has to reset it, or CurrentNode would point
  // outside the list.
  list.CurrentNode = FindNoteNode(list, &b);
  PRT_NoteNode node = list.CurrentNode;
  // With false the node is unlinked but not freed. It comes back with both sibling links null and
  // can be linked again, as AppendNoteNode does below.
  EXPECT_TRUE(RemoveNoteNode(list, node, false));
  EXPECT_EQ(list.CurrentNode, nullptr);
  EXPECT_EQ(node->PrevSibling, nullptr);
  EXPECT_EQ(node->NextSibling, nullptr);
  EXPECT_EQ(NotesOf(list), (std::vector<PRT_Note>{&a, &c}));
  // The node goes to the end and not back to its old place, so a, b, c has become a, c, b.
  AppendNoteNode(list, node);
  EXPECT_EQ(NotesOf(list), (std::vector<PRT_Note>{&a, &c, &b}));

  EXPECT_TRUE(RemoveNoteFromList(list, &a));
  // The note's one node went with the first call, so the second finds nothing and returns false.
  EXPECT_FALSE(RemoveNoteFromList(list, &a));
  node = FindNoteNode(list, &b);
  // With true the node is freed and the caller's pointer, passed by reference, is set to null so
  // that it can't be used afterwards.
  EXPECT_TRUE(RemoveNoteNode(list, node, true));
  EXPECT_EQ(node, nullptr);
  PRT_NoteNode none = nullptr;
  EXPECT_FALSE(RemoveNoteNode(list, none, true));
  EXPECT_EQ(NotesOf(list), (std::vector<PRT_Note>{&c}));

  // The version is not part of the links: clearing drops the nodes and the count but must leave
  // this number as it was.
  list.Base.DataVersion = 7;
  ClearNoteNodeList(list);
  EXPECT_EQ(NotesOf(list), (std::vector<PRT_Note>{}));
  EXPECT_EQ(list.FirstNote, nullptr);
  EXPECT_EQ(list.Base.DataVersion, 7);
}

TEST(NodeList, NoteCountWalksUpTheTree) {
  Tree t;
  // Filing in leaf adds one to leaf, mid and root; filing b in mid then adds one to mid and root.
  // That gives root 2, mid 2, leaf 1, and other stays at 0.
  AddNoteToCategory(&t.leaf, &t.a);
  AddNoteToCategory(&t.mid, &t.b);
  EXPECT_EQ(t.Counts(), (std::vector<int32_t>{2, 2, 1, 0}));
  EXPECT_EQ(t.a.NoteCategory, nullptr); // filing leaves NoteCategory to the caller

  // Set by hand, as a caller would, so that the removal below has something to clear.
  t.a.NoteCategory = &t.leaf;
  RemoveNoteFromCategory(&t.mid, &t.a); // not in mid's own list
  EXPECT_EQ(t.Counts(), (std::vector<int32_t>{2, 2, 1, 0}));
  // The note is in this category's own list, so the count drops by one here and in both ancestors,
  // and the note's NoteCategory is cleared.
  RemoveNoteFromCategory(&t.leaf, &t.a);
  EXPECT_EQ(t.Counts(), (std::vector<int32_t>{1, 1, 0, 0}));
  EXPECT_EQ(t.a.NoteCategory, nullptr);
  EXPECT_EQ(NotesOf(t.leaf.Notes), (std::vector<PRT_Note>{}));
}

TEST(NodeList, RemovingTheLastEditedNoteClearsItEvenWhenNotFiled) {
  Tree t;
  AddNoteToCategory(&t.leaf, &t.b);
  // a is recorded as leaf's last edited note but was never filed there; only b is in the list.
  t.leaf.LastEditNote = &t.a;
  t.leaf.LastEditNoteID = 12;
  t.leaf.LastEditNoteTick = 345;
  RemoveNoteFromCategory(&t.leaf, &t.a);
  EXPECT_EQ(t.leaf.LastEditNote, nullptr);
  EXPECT_EQ(t.leaf.LastEditNoteID, 0);
  EXPECT_EQ(t.leaf.LastEditNoteTick, 0u);
  // Still the counts from filing b: clearing the last edit fields must not take off a note that
  // was not in the list.
  EXPECT_EQ(t.Counts(), (std::vector<int32_t>{1, 1, 1, 0}));
}

TEST(NodeList, MovingAChildLeavesItInOneListAndTakesTheParentsLevel) {
  Tree t;
  // The levels are set after the tree is linked. Both parents are private while mid and leaf are
  // public, so a level that changes below must have come from the move.
  t.root.RemoteInfo.Access = calPrivate;
  t.other.RemoteInfo.Access = calPrivate;
  t.mid.RemoteInfo.Access = calPublic;
  t.leaf.RemoteInfo.Access = calPublic;
  t.mid.LocalInfo.ParentID = 5;
  t.mid.LocalInfo.SyncOp = soLocalCreate;

  // mid is still root's child at this point. The call itself has to take it out of root's list, or
  // mid would hang in two lists and its notes would be under two branches.
  ASSERT_TRUE(AddChildCategory(&t.other, &t.mid));
  EXPECT_EQ(ChildrenOf(t.root), (std::vector<PRT_Category>{&t.other}));
  EXPECT_EQ(ChildrenOf(t.other), (std::vector<PRT_Category>{&t.mid}));
  EXPECT_EQ(t.mid.ParentCategory, &t.other);
  EXPECT_EQ(t.mid.LocalInfo.ParentID, 0); // cleared on leaving, set by the caller
  EXPECT_EQ(t.mid.RemoteInfo.Access, calPrivate);
  EXPECT_EQ(t.mid.LocalInfo.SyncOp, soLocalCreate); // a pending create stays
  EXPECT_EQ(t.mid.BaseObj.DataChangeMode, chgUpdate);
  // The new level stops at the category that was moved: its child keeps its own level and gets no
  // change marker.
  EXPECT_EQ(t.leaf.RemoteInfo.Access, calPublic);
  EXPECT_EQ(t.leaf.BaseObj.DataChangeMode, chgNone);

  t.root.RemoteInfo.Access = calUnknown;
  // Reset first, so that a marker set by the next call would show.
  t.other.BaseObj.DataChangeMode = chgNone;
  // other is already a child of root, and adding it again still succeeds.
  ASSERT_TRUE(AddChildCategory(&t.root, &t.other));
  EXPECT_EQ(t.other.BaseObj.DataChangeMode, chgNone); // unknown level is not passed on
}

TEST(NodeList, AddChildCategoryRefusesACycle) {
  Tree t;
  // root is an ancestor of leaf. Linking it below leaf would close a loop, and a walk up the
  // parents, such as the one that updates note counts, would never end.
  EXPECT_FALSE(AddChildCategory(&t.leaf, &t.root));
  EXPECT_FALSE(AddChildCategory(&t.mid, &t.mid));
  EXPECT_FALSE(AddChildCategory(nullptr, &t.mid));
  // A refused call must change nothing: mid keeps its parent, root stays without one and leaf
  // gains no child.
  EXPECT_EQ(t.mid.ParentCategory, &t.root);
  EXPECT_EQ(t.root.ParentCategory, nullptr);
  EXPECT_EQ(ChildrenOf(t.leaf), (std::vector<PRT_Category>{}));

  RemoveChildCategory(&t.other, &t.leaf); // not its parent: nothing
  EXPECT_EQ(t.leaf.ParentCategory, &t.mid);
  RemoveChildCategory(&t.mid, &t.leaf);
  EXPECT_EQ(t.leaf.ParentCategory, nullptr);
  EXPECT_EQ(ChildrenOf(t.mid), (std::vector<PRT_Category>{}));
}

TEST(NodeList, AttachListLoadedState) {
  // A NodeCount of -1 means not loaded, 0 means loaded and empty. The first node must give 1 from
  // either start; simply adding one to -1 would give 0 and make a list with a node look empty.
  for (const int32_t start : {-1, 0}) {
    TAttachNodeList list;
    list.NodeCount = start;
    // Makes a node that knows only the attachment's local id; the record itself is not there, so
    // Attach is null.
    PRT_AttachNode node = NewAttachNode(list, 42);
    EXPECT_EQ(list.NodeCount, 1) << start;
    EXPECT_EQ(node->AttachLocalID, 42);
    EXPECT_EQ(node->Attach, nullptr);
    ClearAttachNodeList(list, false);
  }
  TAttachNodeList empty;
  ClearAttachNodeList(empty, false);
  // A new list starts at 0, so clearing doesn't return it to its first state but marks it as not
  // loaded.
  EXPECT_EQ(empty.NodeCount, -1);
}

TEST(NodeList, AttachListFindsAndFrees) {
  TRT_Note owner;
  TAttachNodeList list;
  list.ObjType = objAttach;
  list.Note = &owner;
  // On the heap because the list is cleared with true below, which deletes the attachment records
  // along with the nodes.
  auto *pic = new TRT_Attach{};
  // AddAttachNode copies this id into the node's AttachLocalID, which is checked below.
  pic->BaseObj.ObjMemID = 7;
  pic->RemoteInfo.AttachName = QStringLiteral("Pic.png");
  AddAttachNode(list, pic);
  // A node without a record in the middle of the list: the searches by name have to step over it
  // instead of reading through a null Attach.
  NewAttachNode(list, 8);
  AddAttachNode(list, new TRT_Attach{});
  EXPECT_EQ(list.FirstAttach->AttachLocalID, 7);
  EXPECT_EQ(FindAttachNode(list, pic), list.FirstAttach);
  EXPECT_EQ(FindAttachNodeByName(list, QStringLiteral("Pic.png")), list.FirstAttach);
  // Names are compared with case, so this finds nothing.
  EXPECT_EQ(FindAttachNodeByName(list, QStringLiteral("pic.png")), nullptr);
  // An empty name is searched for like any other. It matches the last node, whose record has an
  // empty name, and not the one before it, which has no record.
  EXPECT_EQ(FindAttachNodeByName(list, QString()), list.LastAttach);
  EXPECT_EQ(list.LastAttach->PrevSibling->AttachLocalID, 8);
  list.CurrentNode = list.FirstAttach;
  ClearAttachNodeList(list, true); // frees both attachments (the leak checker watches)
  EXPECT_EQ(list.NodeCount, -1);
  EXPECT_EQ(list.FirstAttach, nullptr);
  EXPECT_EQ(list.LastAttach, nullptr);
  EXPECT_EQ(list.CurrentNode, nullptr);
  // The owner and the object type describe the list and not its contents, so they outlast the
  // clearing.
  EXPECT_EQ(list.Note, &owner);
  EXPECT_EQ(list.ObjType, objAttach);
}

TEST(NodeList, UpdateMarkersNeverOverwriteAPendingCreateOrDelete) {
  // Only soLocalNone turns into soLocalUpdate. If a pending create became an update, the sync
  // would no longer know that the object has yet to be created remotely.
  struct SyncCase {
    TLocalSyncOperation from, to;
  } const syncCases[] = {{soLocalNone, soLocalUpdate},   {soLocalCreate, soLocalCreate},
                         {soLocalUpdate, soLocalUpdate}, {soLocalDelete, soLocalDelete},
                         {soWaitRemote, soWaitRemote},   {soInvalidData, soInvalidData}};
  for (const SyncCase &c : syncCases) {
    TRT_Category category;
    TRT_Attach attach;
    TRT_Note note;
    category.LocalInfo.SyncOp = attach.LocalInfo.SyncOp = note.LocalInfo.SyncOp = c.from;
    MarkCategorySyncUpdate(&category);
    MarkAttachSyncUpdate(&attach);
    // true leaves UpdatedTime alone; the sync operation follows the same rule with either value.
    MarkNoteSyncUpdate(&note, true);
    EXPECT_EQ(category.LocalInfo.SyncOp, c.to) << int(c.from);
    EXPECT_EQ(attach.LocalInfo.SyncOp, c.to) << int(c.from);
    EXPECT_EQ(note.LocalInfo.SyncOp, c.to) << int(c.from);
  }
  // The same rule for the change marker: only chgNone becomes chgUpdate, and a record being
  // processed keeps its state too.
  struct ChangeCase {
    TDataChangeMode from, to;
  } const changeCases[] = {{chgNone, chgUpdate},   {chgProcessing, chgProcessing},
                           {chgNew, chgNew},       {chgUpdate, chgUpdate},
                           {chgDelete, chgDelete}, {chgInvalidData, chgInvalidData}};
  for (const ChangeCase &c : changeCases) {
    TRT_Category category;
    TRT_Attach attach;
    TRT_Note note;
    category.BaseObj.DataChangeMode = attach.BaseObj.DataChangeMode = note.BaseObj.DataChangeMode =
        c.from;
    MarkCategoryChanged(&category);
    MarkAttachChanged(&attach);
    MarkNoteChanged(&note);
    EXPECT_EQ(category.BaseObj.DataChangeMode, c.to) << int(c.from);
    EXPECT_EQ(attach.BaseObj.DataChangeMode, c.to) << int(c.from);
    EXPECT_EQ(note.BaseObj.DataChangeMode, c.to) << int(c.from);
    // Deleting, unlike updating, overrides whatever marker is there, including chgNew and
    // chgInvalidData.
    MarkCategoryDeleted(&category);
    MarkAttachDeleted(&attach);
    EXPECT_EQ(category.BaseObj.DataChangeMode, chgDelete);
    EXPECT_EQ(attach.BaseObj.DataChangeMode, chgDelete);
  }
}

TEST(NodeList, NoteSyncUpdateStampsTheLocalTimeUnlessKept) {
  TRT_Note note;
  // A pending create, so the test also shows that the time is stamped when the operation itself
  // doesn't change.
  note.LocalInfo.SyncOp = soLocalCreate;
  note.RemoteInfo.UpdatedTime = 1.5;
  MarkNoteSyncUpdate(&note, true);
  EXPECT_EQ(note.RemoteInfo.UpdatedTime, 1.5);
  MarkNoteSyncUpdate(&note, false);
  EXPECT_EQ(note.LocalInfo.SyncOp, soLocalCreate);
  const QDateTime now = QDateTime::currentDateTime();
  // Times are days since 1899-12-30 with the time of day as the fraction: 06:00 is 21600000 /
  // 86400000 = 0.25. The clock is read after the call, hence the tolerance of one minute, 1/1440
  // of a day.
  const double today = static_cast<double>(QDate(1899, 12, 30).daysTo(now.date())) +
                       now.time().msecsSinceStartOfDay() / 86400000.0;
  EXPECT_NEAR(note.RemoteInfo.UpdatedTime, today, 1.0 / 24 / 60);
}

TEST(NodeList, ChangeBitsAndPictureBit) {
  struct Case {
    uint8_t flags;
    bool content, uploading;
  } const cases[] = {{0x00, false, false}, {0x01, true, true},   {0x02, true, false},
                     {0x04, false, false}, {0x08, false, false}, {0x10, false, true},
                     {0x1C, false, true}};
  for (const Case &c : cases) {
    TRT_Note note;
    note.LocalInfo.IsNoteChangeFlag = c.flags;
    EXPECT_EQ(IsNoteContentChanged(&note), c.content) << int(c.flags);
    EXPECT_EQ(IsNoteAttachUploading(&note), c.uploading) << int(c.flags);
  }
  TRT_Note note;
  MarkNoteContentChanged(&note);
  MarkNoteTagsChanged(&note);
  MarkNoteAttachChanged(&note);
  MarkNoteAttachUploading(&note);
  // 0x02 + 0x04 + 0x08 + 0x10: the four markers add their bits to those already set, and none of
  // them sets 0x01.
  EXPECT_EQ(note.LocalInfo.IsNoteChangeFlag, 0x1E);

  // Every bit except 4, so the other content types must not pass for a picture.
  note.LocalInfo.ContentTypes = 0xFFFFFFFB;
  EXPECT_FALSE(NoteHasPicture(&note));
  note.LocalInfo.ContentTypes = 0;
  MarkNoteHasPicture(&note);
  EXPECT_EQ(note.LocalInfo.ContentTypes, 4u);
  EXPECT_TRUE(NoteHasPicture(&note));
}

TEST(NodeList, NoteContentAndTitle) {
  TRT_Note note;
  EnsureNoteContentAccess(note.RemoteInfo, &note);
  PNoteContentAccess access = note.RemoteInfo.ContentAccess;
  ASSERT_NE(access, nullptr);
  TRT_Note other;
  // The access object exists already, so it is kept and only its Note is pointed at the note
  // passed in. Making a new one would lose the first.
  EnsureNoteContentAccess(note.RemoteInfo, &other);
  EXPECT_EQ(note.RemoteInfo.ContentAccess, access);
  EXPECT_EQ(access->Note, &other);

  // The result tells whether the text differed from what was held: the same text again gives
  // false, and a change of case alone gives true.
  EXPECT_TRUE(ChangeNoteContent(*access, QStringLiteral("<p>a</p>")));
  EXPECT_FALSE(ChangeNoteContent(*access, QStringLiteral("<p>a</p>")));
  EXPECT_TRUE(ChangeNoteContent(*access, QStringLiteral("<p>A</p>")));

  SetNoteTitle(&note, QString());
  EXPECT_EQ(note.RemoteInfo.NoteTitle, QStringLiteral("未命名笔记"));
  // Only an empty title gets the default one. A single space is kept as it is, neither trimmed nor
  // replaced.
  SetNoteTitle(&note, QStringLiteral(" "));
  EXPECT_EQ(note.RemoteInfo.NoteTitle, QStringLiteral(" "));
  ClearNote(&note); // frees the content access
}

TEST(NodeList, ClearNoteKeepsItsListedFields) {
  TRT_Category category;
  TNoteListUIVirtualNode uiNode;
  TRT_Note note;
  note.BaseObj = {objNote, chgUpdate, 3, 4};
  note.NoteCategory = &category;
  note.MainNoteListUINode = &uiNode;
  note.Global_ID = QStringLiteral("id");
  // Not deleted in this test: ClearNote has to free it and null the pointer.
  note.PasswordSession = new TNotePasswordSession{objUnknown, QStringLiteral("secret")};
  // A reference into the note, so the checks after ClearNote read the cleared fields and not a
  // copy.
  TNoteQVRemoteInfo &r = note.RemoteInfo;
  r = {notePublic, true, true,   true, true, 2.0,   3.0,  nullptr, "t",
       "h",        "s",  "tags", "g",  "rc", "rid", "rv", "pw"};
  // Must come after the assignment above, which writes null into ContentAccess and would lose an
  // object made earlier.
  EnsureNoteContentAccess(r, &note);
  note.LocalInfo = {soLocalDelete, syncingStatusProcing, 0x12, true, 9, 100, 4, "c", "lc"};

  ClearNote(&note);
  EXPECT_EQ(note.PasswordSession, nullptr);
  EXPECT_TRUE(note.Global_ID.isEmpty());
  EXPECT_EQ(note.BaseObj.ObjMemID, 3);
  EXPECT_EQ(note.BaseObj.DataChangeMode, chgUpdate);
  // ClearNote empties the contents but keeps the note's place: its category and its node in the
  // main list stay, while RemoveNoteFromCategory does clear NoteCategory.
  EXPECT_EQ(note.NoteCategory, &category);
  EXPECT_EQ(note.MainNoteListUINode, &uiNode);
  // Remote part: Access and IsTemplate survive, the rest is reset.
  EXPECT_EQ(r.Access, notePublic);
  EXPECT_TRUE(r.IsTemplate);
  EXPECT_FALSE(r.IsStarred || r.IsEncrypted || r.IsDeleted);
  EXPECT_EQ(r.CreatedTime, 0);
  EXPECT_EQ(r.UpdatedTime, 0);
  EXPECT_EQ(r.ContentAccess, nullptr);
  for (const QString *text :
       {&r.NoteTitle, &r.PasswordHint, &r.SourceUrl, &r.Tags, &r.Generator, &r.QuivetRemoteCategory,
        &r.QuivetRemoteID, &r.QuivetRemoteVersion, &r.Password})
    EXPECT_TRUE(text->isEmpty());
  // Local part: the sync status, change bits, attachment flag and content
  // types survive.
  const TNoteLocalInfo &l = note.LocalInfo;
  // The pending sync operation goes, although the change marker in BaseObj stayed at chgUpdate.
  EXPECT_EQ(l.SyncOp, soLocalNone);
  EXPECT_EQ(l.SyncingStatus, syncingStatusProcing);
  EXPECT_EQ(l.IsNoteChangeFlag, 0x12);
  EXPECT_TRUE(l.IsHasEmbedAttach);
  EXPECT_EQ(l.ContentTypes, 4u);
  EXPECT_EQ(l.CategoryID, 0);
  EXPECT_EQ(l.ContentSize, 0);
  EXPECT_TRUE(l.ContentChecksum.isEmpty() && l.LastRemoteContentChecksum.isEmpty());
}

TEST(NodeList, ClearCategoryAndAttachKeepTheirListedFields) {
  TRT_Category parent;
  TRT_Category category;
  TRT_Note note;
  AddChildCategory(&parent, &category);
  category.Global_ID = QStringLiteral("id");
  // Filled in after the category is linked below parent, because AddChildCategory can itself
  // change the child's access level.
  category.RemoteInfo = {calPublic, amPassword, ctSystem, "name", "prid", "rid", "rv"};
  category.LocalInfo = {soLocalUpdate, true, true, 2, 3};
  AddChildCategory(&category, new TRT_Category{}); // freed below: ClearCategory never frees it
  // Fetched before the clearing, since the list node that leads to the child goes away with the
  // list.
  PRT_Category child = category.ChildCategorys.FirstCategory->Category;
  AddNoteToCategory(&category, &note);
  ClearCategory(&category);
  EXPECT_EQ(category.ChildCategorys.FirstCategory, nullptr);
  EXPECT_EQ(category.ChildCategorys.Base.NodeCount, 0);
  EXPECT_EQ(NotesOf(category.Notes), (std::vector<PRT_Note>{}));
  EXPECT_TRUE(category.Global_ID.isEmpty());
  EXPECT_TRUE(category.RemoteInfo.CategoryName.isEmpty() &&
              category.RemoteInfo.ParentQuivetRemoteID.isEmpty() &&
              category.RemoteInfo.QuivetRemoteID.isEmpty() &&
              category.RemoteInfo.QuivetRemoteVersion.isEmpty());
  EXPECT_EQ(category.RemoteInfo.Access, calPublic);
  EXPECT_EQ(category.RemoteInfo.AccessMode, amPassword);
  EXPECT_EQ(category.RemoteInfo.CatType, ctSystem);
  EXPECT_EQ(category.LocalInfo.SyncOp, soLocalUpdate);
  EXPECT_EQ(category.LocalInfo.ParentID, 2);
  EXPECT_EQ(category.ParentCategory, &parent);
  // The note list is empty by now but the total is not recomputed, so a caller that reuses the
  // category can't take it for the length of its list.
  EXPECT_EQ(category.TotalNoteCount, 1);
  delete child;
  // category kept its ParentCategory, so parent still has a node for it, which has to go before
  // both records leave scope.
  ClearCategory(&parent);

  TRT_Attach attach;
  attach.BaseObj.ObjMemID = 5;
  attach.Note = &note;
  attach.Global_ID = QStringLiteral("id");
  attach.RemoteInfo = {attEmbedded, 77, 1.0, 2.0, "rid", "rv", "a.png", "u", "sum"};
  attach.LocalInfo = {soLocalCreate, true, 1, 1, 9, 66, "/tmp/a.png"};
  ClearAttach(&attach);
  EXPECT_EQ(attach.BaseObj.ObjMemID, 5);
  EXPECT_EQ(attach.Note, &note);
  EXPECT_TRUE(attach.Global_ID.isEmpty());
  const TAttachQVRemoteInfo &r = attach.RemoteInfo;
  EXPECT_EQ(r.AttachType, attEmbedded);
  EXPECT_EQ(r.RemoteSize, 77);
  // The times were 1.0 and 2.0, so one that was left over would make the sum 1 or 2.
  EXPECT_EQ(r.CreatedTime + r.UpdatedTime, 0);
  EXPECT_TRUE(r.QuivetRemoteID.isEmpty() && r.QuivetRemoteVersion.isEmpty() &&
              r.AttachName.isEmpty() && r.Url.isEmpty() && r.Checksum.isEmpty());
  const TAttachLocalInfo &l = attach.LocalInfo;
  EXPECT_EQ(l.SyncOp, soLocalNone);
  // The deleted, ready and changed flags survive, while the note id, the size and the source path
  // they went with are reset.
  EXPECT_TRUE(l.IsDeleted);
  EXPECT_EQ(l.IsDataReady, 1);
  EXPECT_EQ(l.IsDataChanged, 1);
  EXPECT_EQ(l.NoteID, 0);
  EXPECT_EQ(l.LocalSize, 0);
  EXPECT_TRUE(l.LocalSource.isEmpty());
}

TEST(NodeList, CloseAttachFileAccessFreesBothStreams) {
  const QString file = qvtest::makeTempDir() + QStringLiteral("/1.dat");
  TAttachFileAccess access;
  // Both streams are opened on the same path, where no finished file exists yet.
  access.ReadStream = std::make_unique<TQVDataReaderStream>(file);
  access.WriteStream = std::make_unique<TQVDataWriterStream>(QV_DATATYPE_ATTACHMENT, file);
  // Gives the writer unfinished data, so that there is something to discard when it is closed.
  ASSERT_TRUE(access.WriteStream->Write(QByteArrayLiteral("data")));
  CloseAttachFileAccess(access); // the leak checker sees both freed
  EXPECT_EQ(access.ReadStream, nullptr);
  EXPECT_EQ(access.WriteStream, nullptr);
  // A writer freed unfinished publishes nothing, and leaves no temporary file.
  EXPECT_TRUE(QDir(QFileInfo(file).absolutePath()).isEmpty());
  // Both streams are null now; closing again must do nothing.
  CloseAttachFileAccess(access);
}

TEST(NodeList, SyncBookkeepingResetsKeepTheirListedFields) {
  TSyncSession session{
      objUnknown,         1, 2, 3, 4, syncErrNetwork, 500, "err", syncingStatusEndError,
      syncStatusDoneError};
  ResetSyncSession(session);
  EXPECT_EQ(session.LastSyncBeginDateTime, 1);
  EXPECT_EQ(session.LastSyncEndDateTime, 2);
  // These two held 3 and 4. The times of the last sync, 1 and 2, are kept, and only those of the
  // current run go back to 0.
  EXPECT_EQ(session.SyncBeginDateTime + session.SyncEndDateTime, 0);
  EXPECT_EQ(session.SyncErrorType, syncErrNone);
  EXPECT_EQ(session.SyncErrorCode, 0u);
  EXPECT_TRUE(session.SyncErrorMessage.isEmpty());
  // The error details are cleared but both status values stay, so a reset session still shows how
  // the last run ended.
  EXPECT_EQ(session.SyncingStatus, syncingStatusEndError);
  EXPECT_EQ(session.SyncStatus, syncStatusDoneError);

  // Its address fills both object pointers and is only compared, so the type doesn't matter.
  int object = 0;
  TQVSyncTaskInfo task{
      objUnknown, taskUpdateRemoteNote, taskFail, 3, 9, &object, &object, 77, nullptr, "rid", "rv"};
  ClearSyncTaskInfo(task);
  EXPECT_EQ(task.TaskType, taskNone);
  EXPECT_EQ(task.TaskStatus, taskInvalid);
  EXPECT_EQ(task.TaskRunCount, 0);
  EXPECT_EQ(task.SyncObjID, 0);
  EXPECT_EQ(task.SyncMetaObj, nullptr);
  // Only the metadata pointer is dropped; SyncObj still points at the object after the clearing.
  EXPECT_EQ(task.SyncObj, &object);
  EXPECT_EQ(task.RunBeginTick, 0u);
  EXPECT_TRUE(task.QuivetRemoteID.isEmpty() && task.QuivetRemoteVersion.isEmpty());
}

TEST(NodeList, MetaAttachChain) {
  TLocalMetaNoteInfo noteMeta;
  PLocalMetaAttachInfo first = AddMetaAttachInfo(&noteMeta);
  PLocalMetaAttachInfo second = AddMetaAttachInfo(&noteMeta);
  PLocalMetaAttachInfo third = AddMetaAttachInfo(&noteMeta);
  // The first and third share an id, so the search below also shows that the match nearest the
  // front wins.
  first->QuivetRemoteID = QStringLiteral("r1");
  third->QuivetRemoteID = QStringLiteral("r1");
  EXPECT_EQ(noteMeta.FirstMetaAttachInfo, first);
  EXPECT_EQ(noteMeta.LastMetaAttachInfo, third);
  EXPECT_EQ(second->PrevSibling, first);
  EXPECT_EQ(second->NextSibling, third);
  EXPECT_EQ(third->LocalMetaNote, &noteMeta);
  EXPECT_EQ(FindMetaAttachInfo(noteMeta, QStringLiteral("r1")), first);
  EXPECT_EQ(FindMetaAttachInfo(noteMeta, QStringLiteral("R1")), nullptr);
  EXPECT_EQ(FindMetaAttachInfo(noteMeta, QString()), nullptr); // second has an empty id

  second->AttachLocalID = 4;
  second->SyncOperation = soLocalDelete;
  second->AttachmentType = attEmbedded;
  second->OldName = QStringLiteral("o");
  // Resets the data but not the chain links. Without NextSibling, third could no longer be reached
  // from the front, and FreeMetaAttachInfos would miss it.
  ClearMetaAttachInfo(*second);
  EXPECT_EQ(second->AttachLocalID, 0);
  EXPECT_EQ(second->SyncOperation, soLocalNone);
  EXPECT_EQ(second->AttachmentType, attUnknown);
  EXPECT_TRUE(second->OldName.isEmpty());
  EXPECT_EQ(second->NextSibling, third);
  FreeMetaAttachInfos(noteMeta); // the leak checker sees all three freed
  EXPECT_EQ(noteMeta.FirstMetaAttachInfo, nullptr);
}

namespace {
struct FakeCategoryView {
  std::vector<PCategoryTreeUIVirtualNode> cleared;
  // ClearCategoryTreeUINode calls this on the view it is given; the fake only notes which nodes
  // were passed and in which order.
  void ClearCategoryUINodeChildList(PCategoryTreeUIVirtualNode Node) { cleared.push_back(Node); }
};
} // namespace

TEST(NodeList, ClearCategoryTreeUINodeUnlinksOnlyItsOwnBackLink) {
  FakeCategoryView view;
  TRT_Category category;
  TCategoryTreeUIVirtualNode mainNode, otherNode;
  // Both nodes show the same category, but the category's back link names only mainNode.
  mainNode.Category = otherNode.Category = &category;
  category.MainCategoryListUINode = &mainNode;
  // otherNode lets go of the category, while the back link has to stay because it belongs to
  // another node that is still in use.
  ClearCategoryTreeUINode(&otherNode, &view);
  EXPECT_EQ(category.MainCategoryListUINode, &mainNode);
  EXPECT_EQ(otherNode.Category, nullptr);
  ClearCategoryTreeUINode(&mainNode, &view);
  EXPECT_EQ(category.MainCategoryListUINode, nullptr);
  // The view is asked to clear the child list for either node, whether or not the category's back
  // link pointed at it.
  EXPECT_EQ(view.cleared, (std::vector<PCategoryTreeUIVirtualNode>{&otherNode, &mainNode}));
  EXPECT_FALSE(IsCategoryReadOnly(&category));
}
