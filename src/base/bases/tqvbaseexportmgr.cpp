/*
 * Builds and empties the node chain of an export task, and keeps the one factory that NewExportMgr
 * calls.
 */
#include "base/bases/tqvbaseexportmgr.h"

#include "base/model/siblinglist.h"

namespace {

TQVManagerFactory<TQVBaseExportMgr> exportMgrFactory;

} // namespace

PExportTaskNode AddExportTaskNode(TExportTask &Task) {
  auto *node = new TExportTaskNode{};
  LinkExportTaskNode(Task, node);
  return node;
}

// The count is kept beside the chain, so a node linked by other means would not be counted.
void LinkExportTaskNode(TExportTask &Task, PExportTaskNode Node) {
  siblings::LinkAtEnd(Task.FirstTaskNode, Task.LastTaskNode, Node);
  ++Task.TaskNodeCount;
}

// The sibling links stay, so a node can be emptied while still in its task.
void ClearExportTaskNode(TExportTaskNode &Node) {
  Node.NoteID = 0;
  Node.Note = nullptr;
  Node.FileName.clear();
  Node.RelativeDir.clear();
}

void ClearExportTask(TExportTask &Task) {
  Task.OutputPath.clear();
  siblings::FreeChain(Task.FirstTaskNode, Task.LastTaskNode);
  // Reset by hand, since FreeChain is given only the two end pointers.
  Task.TaskNodeCount = 0;
}

void SetExportMgrFactory(TExportMgrFactory AFactory) {
  exportMgrFactory.Register(std::move(AFactory));
}

std::unique_ptr<TQVBaseExportMgr> NewExportMgr(TQVBaseApp *App, TQVBaseQuivetUser *AUser) {
  return exportMgrFactory.Make(App, AUser);
}
