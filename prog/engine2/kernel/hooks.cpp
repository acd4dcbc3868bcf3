// The hooks an application installs; all start out not installed.
#include <kernel/hooks.h>

// These pointers join the kernel's fatal, assertion and promoted-tag paths to an application's own
// handlers. The callers in fatal.cpp, assertion.cpp and log.cpp test each one for null, so a hook
// left unset is just skipped.
void (*zgs_pre_shutdown_handler)() = nullptr;
int (*zgs_fill_fatal_context)(char *buf, int size) = nullptr;
bool (*zgs_fatal_handler)(const char *msg, const char *stack, const char *file, int line) = nullptr;
void (*zgs_shutdown)() = nullptr;
void (*zgs_post_shutdown_handler)() = nullptr;
void (*zgs_report_fatal_error)(const char *title, const char *msg, const char *stack) = nullptr;
bool (*zgs_assertion_handler)(bool verify, const char *file, int line, const char *func, const char *cond, const char *fmt,
                              const ZarvoSafeArg *args, int count) = nullptr;

bool (*zgs_on_promoted_log_tag)(int level, const char *fmt, const ZarvoSafeArg *args, int count) = nullptr;
