#pragma once
// The process's heap.

namespace tessaly::memory {

// Hands the free pages of every allocator arena back to the system (no effect where the C library
// has no such call). Memory freed on a thread stays with that thread's arena: after a large
// structure built on one thread is freed, another thread's allocations would take new pages
// beside it. Costs a walk of the free lists, a few milliseconds: call it after a phase that freed
// a large part of a long document, not in loops.
void release_free_pages() noexcept;

}  // namespace tessaly::memory
