#pragma once

// Hands the memory a closed window leaves behind back to the system. Qt keeps the pictures drawn
// for it in its pixmap cache, which frees them on a timer of its own long after the window went,
// and the C library keeps freed memory for the next allocation; after a window and its pictures
// go (the panel closed, Zibb hidden) that is megabytes held all day for nothing, scattered
// between live allocations where the C library's own trimming never reaches.
namespace FreedMemory {

void giveBack();

} // namespace FreedMemory
