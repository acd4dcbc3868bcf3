// Hooks the application installs at start-up. The engine calls each through
// the fatal path's re-entrancy guard; null means "not installed".
#pragma once

#include <util/zarvoSafeArg.h>

extern void (*zgs_pre_shutdown_handler)();
// Appends to the fatal message; returns the number of characters appended.
extern int (*zgs_fill_fatal_context)(char *buf, int size);
// Returns false to decline the fatal error and let the program go on.
extern bool (*zgs_fatal_handler)(const char *msg, const char *stack, const char *file, int line);
extern void (*zgs_shutdown)();
extern void (*zgs_post_shutdown_handler)();
extern void (*zgs_report_fatal_error)(const char *title, const char *msg, const char *stack);
// Called by every failed assertion; true stops the process at once, false lets
// the code go on past the check.
extern bool (*zgs_assertion_handler)(bool verify, const char *file, int line, const char *func, const char *cond, const char *fmt,
                                     const ZarvoSafeArg *args, int count);
// Handed every message whose level is in the promoted tag list; its answer is not used.
extern bool (*zgs_on_promoted_log_tag)(int level, const char *fmt, const ZarvoSafeArg *args, int count);
