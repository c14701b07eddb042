#pragma once
// Giving memory the process holds but no longer uses back to the system, for a process that
// has just finished work it will not do again for a long while.

#include <span>

namespace platform {

// Hands the free pages inside the process's heaps back to the system.
void release_free_heap_pages();

// Drops from the process's resident memory the pages of the shared objects that define these
// symbols, in their mappings that are read-only and hold nothing but what was read from the
// file (code, constants, symbol tables). Those pages come back from the file, through the
// system's file cache, when they are next used. Mappings the process has written to (relocated
// data, a debugger's breakpoint) are left alone, and so is a symbol that is not loaded.
void release_library_pages(std::span<const char* const> symbols);

}  // namespace platform
