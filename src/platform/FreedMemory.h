#pragma once

// Hands the pages of memory the program has freed back to the system. The C library keeps freed
// memory for the next allocation; after a window and its pictures go (the panel closed, Zibb
// hidden) that is megabytes held all day for nothing, scattered between live allocations where
// its own trimming never reaches.
namespace FreedMemory {

void giveBack();

} // namespace FreedMemory
