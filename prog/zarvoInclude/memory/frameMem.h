// The main thread's frame allocator: a 10 MiB bump allocator over a static
// buffer for temporary containers that live within one function. Other threads
// get tmpmem instead, so a caller never has to ask which thread it is on.
#pragma once

#include <memory/memAlloc.h>

enum
{
  FRAMEMEM_SIZE = 10 << 20,
};

// The frame allocator on the main thread, tmpmem on any other.
IMemAlloc *framemem_ptr();
// Gives the whole buffer back (main thread only; elsewhere nothing).
void reset_framemem();
// Works on the frame state when called on the main thread and forwards to
// tmpmem on any other thread.
extern IMemAlloc *framemem_proxy;
