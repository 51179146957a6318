#pragma once

/** Gives the pages the heap has freed back to the system, at most once every few seconds.

    A run of 100,000 files makes millions of short-lived allocations between the long-lived ones
    (the catalogue, the hashes of what it wrote), and leaves free holes all through the heap.
    glibc keeps such pages resident (its heaps only shrink from the top) until asked; macOS's
    allocator returns them by itself. Cheap when called often: it looks at the clock first.
    Message thread. */
void returnFreedMemoryNowAndThen();
