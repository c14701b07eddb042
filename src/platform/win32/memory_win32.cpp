#include "platform/memory.h"

namespace platform {

// Windows trims a process's working set of its own when memory is wanted elsewhere, and its
// heap decommits large free blocks as they are freed: there is nothing the process must ask for.
void release_free_heap_pages() {}

}  // namespace platform
