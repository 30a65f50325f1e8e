#pragma once
// Large answers pass through the services' worker threads: a stored catalogue
// read back, an HTTP body, the statements of a cache write. Left to its
// defaults, glibc raises its mmap threshold to the largest block freed so far
// and from then on keeps such blocks in the thread's arena, which does not
// shrink: a few catalogue loads leave tens of MiB held by the program.

namespace velmora {

// Once per process: blocks from 256 KiB up are mapped on their own and given
// back to the system as soon as they are freed.
void map_large_blocks_apart();

// Gives the free pages of every arena back to the system; for after a large
// answer, when its many small pieces have been freed.
void give_back_freed_memory();

}  // namespace velmora
