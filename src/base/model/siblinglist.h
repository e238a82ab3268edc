// Chains of records linked through their own PrevSibling/NextSibling fields,
// as the node lists, the sync metadata and the export tasks keep them.
//
// A chain is given by its two end pointers, which the owning record holds.
// Invariants the functions here keep:
//   1. First is null exactly when Last is; First->PrevSibling and
//      Last->NextSibling are null.
//   2. A record that is not in a chain has both sibling links null.
// Counting the records, where the owner keeps a count, is the owner's job.
#pragma once

namespace siblings {

// Appends N to the chain.
template <typename Node> void LinkAtEnd(Node *&First, Node *&Last, Node *N) {
  N->PrevSibling = Last;
  N->NextSibling = nullptr;
  if (Last)
    Last->NextSibling = N;
  else
    First = N;
  Last = N;
}

// Joins the neighbours of N, or moves the end pointers past it (invariant 2).
template <typename Node> void Unlink(Node *&First, Node *&Last, Node *N) {
  if (N->PrevSibling)
    N->PrevSibling->NextSibling = N->NextSibling;
  else
    First = N->NextSibling;
  if (N->NextSibling)
    N->NextSibling->PrevSibling = N->PrevSibling;
  else
    Last = N->PrevSibling;
  N->PrevSibling = nullptr;
  N->NextSibling = nullptr;
}

// Deletes every record of the chain and leaves it empty.
template <typename Node> void FreeChain(Node *&First, Node *&Last) {
  while (First) {
    Node *next = First->NextSibling;
    delete First;
    First = next;
  }
  Last = nullptr;
}

} // namespace siblings
