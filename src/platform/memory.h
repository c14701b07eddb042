#pragma once
// Giving memory the process holds but no longer uses back to the system, for a process that
// has just finished work it will not do again for a long while.

namespace platform {

// Hands the free pages inside the process's heaps back to the system.
void release_free_heap_pages();

}  // namespace platform
