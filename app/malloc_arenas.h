#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vesk {

/// glibc gives each thread that allocates a malloc arena of its own, reserving 64 MiB of
/// address space each; the reader's and the writers' threads allocate little, so two arenas
/// serve them, and a process with a limited address space (ulimit -v) still has room for the
/// store.
inline void shareMallocArenas() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace vesk
