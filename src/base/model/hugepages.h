// Large blocks of memory that the kernel may back with huge pages.
//
// A load of a large account writes tens of megabytes of fresh memory: the
// records, their texts, the list nodes.  Each 4 KB page touched for the
// first time is a fault that stops the load, and on a virtual machine a
// fault costs tens of microseconds, so that a large account's first load
// spent more on faults than on its queries.  A huge page takes one fault per
// 2 MB.  The kernel gives huge pages only to ranges that are aligned to them
// and advised (or to none at all): these helpers find and advise such a
// range inside a block.  Advice only: where the kernel gives no huge pages,
// the memory works with small ones; memory that is written all through at
// once can then still take its small pages in one call instead of a fault
// each.
#pragma once

#include <cstddef>

// The size of one huge page: the smallest block worth advising.
inline constexpr size_t HugePageBytes = size_t(2) << 20;

// The bytes to allocate for a block whose ABytes are to lie on huge pages:
// whole huge pages for them and one more, since an allocation may start
// anywhere in a huge page.  ABytes itself for a block of less than half a
// huge page, which is not worth the memory a huge page takes.
size_t HugePageBlockBytes(size_t ABytes);

// The whole huge pages inside [ABlock, ABlock + ABytes), advised for huge
// pages: their start, and their size in AAdvisedBytes; nullptr and 0 when
// the block holds none.  The block stays the caller's: the parts before and
// after the advised range remain usable with small pages.
std::byte *AdviseHugePages(std::byte *ABlock, size_t ABytes, size_t &AAdvisedBytes);

// Takes the whole pages inside [ABlock, ABlock + ABytes) from the kernel
// now, ready for writing, for memory that is about to be written all through: one
// call instead of a fault per page, which halves what the pages cost where
// the kernel had no huge page to give.  Advice only: a kernel that cannot
// do it leaves the pages to be taken by faults.
void TakePagesNow(std::byte *ABlock, size_t ABytes);
