// Call-stack capture and its text form. Unused slots hold (void*)-1.
#pragma once

#include <stdint.h>

#define ZAR_STACK_END ((void *)(intptr_t)-1)

int stackhlp_fill_stack(void **frames, int max, int skip = 0);
int stackhlp_fill_stack_exact(void **frames, int max, const void *ctx);
// Returns a shared 8 KiB text: "Call stack (N frames):\n" and one "  symbol\n" line per frame.
const char *stackhlp_get_call_stack(void **frames, int max);
uintptr_t stackhlp_get_bp();
void dump_thread_callstack(intptr_t thread_id);
void dump_all_thread_callstacks();
