#pragma once

// Hands memory freed by a large step (a run of a million entries, an Undo) back to the system.
// The C library keeps freed memory in the pool of the thread that allocated it, where the next
// step, on other threads, does not reuse it: without this the window stays as large as its
// largest step so far, and the next step adds its own on top.
void giveBackFreedMemory();
