/*
 * Keeps the nodes of an export task in a doubly linked list, in the order they were added, and
 * makes export managers through a replaceable factory.
 */
#include "base/tqvbaseexportmgr.h"

namespace {

TQVManagerFactory<TQVBaseExportMgr> exportMgrFactory;

} // namespace

PExportTaskNode AddExportTaskNode(TExportTask &Task) {
  auto *node = new TExportTaskNode{};
  LinkExportTaskNode(Task, node);
  return node;
}

// Node must come from new and be in no list yet: the task owns it from here, and ClearExportTask
// deletes it.
void LinkExportTaskNode(TExportTask &Task, PExportTaskNode Node) {
  if (Task.FirstTaskNode == nullptr)
    Task.FirstTaskNode = Node;
  if (Task.LastTaskNode != nullptr) {
    Task.LastTaskNode->NextSibling = Node;
    Node->PrevSibling = Task.LastTaskNode;
  }
  Task.LastTaskNode = Node;
  ++Task.TaskNodeCount;
}

// The sibling links stay as they are, and the note is only forgotten, not freed.
void ClearExportTaskNode(TExportTaskNode &Node) {
  Node.NoteID = 0;
  Node.Note = nullptr;
  Node.FileName.clear();
  Node.RelativeDir.clear();
}

void ClearExportTask(TExportTask &Task) {
  Task.OutputPath.clear();
  PExportTaskNode node = Task.FirstTaskNode;
  while (node != nullptr) {
    // Read before the delete, which takes the link with it.
    PExportTaskNode next = node->NextSibling;
    ClearExportTaskNode(*node);
    delete node;
    node = next;
  }
  Task.FirstTaskNode = nullptr;
  Task.LastTaskNode = nullptr;
  Task.TaskNodeCount = 0;
}

void SetExportMgrFactory(TExportMgrFactory AFactory) {
  exportMgrFactory.Register(std::move(AFactory));
}

std::unique_ptr<TQVBaseExportMgr> NewExportMgr(TQVBaseApp *App, TQVBaseQuivetUser *AUser) {
  return exportMgrFactory.Make(App, AUser);
}
