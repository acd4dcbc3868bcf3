// The console copy of debug output (standard output when the launcher is
// given "copy_log_to_stdout").
#pragma once

#include <stdint.h>
#include <stdio.h>

#define ZAR_NO_CONSOLE ((FILE *)(intptr_t)-1)

void set_debug_console_handle(FILE *f);
FILE *get_debug_console_handle();
void out_debug_str(const char *text);
void out_debug_str_fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
