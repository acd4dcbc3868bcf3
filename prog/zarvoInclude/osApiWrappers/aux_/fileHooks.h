// Hooks of the file layer. Null by default; the launcher sets none of them.
#pragma once

#include <stdio.h>

// Asked before a real file is opened; false refuses it.
extern bool (*zar_on_file_pre_open)(const char *name);
// Told after a real file was opened, with the path actually opened.
extern void (*zar_on_file_open)(const char *name, FILE *f);
// Told before a real file is closed.
extern void (*zar_on_file_close)(FILE *f);
// Told when zf_open finds nothing (unless ZF_IGNORE_MISSING).
extern void (*zar_on_file_not_found)(const char *name);
// Asked when a read of a real file comes back short before its end; true retries.
extern bool (*zar_on_read_error_cb)(FILE *f, long offset, int length);

// The mounted images are searched before the real file system (default true).
extern bool vromfs_first_priority;
