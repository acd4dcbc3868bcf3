// The engine log. One entry point, logmessage_fmt, takes a level (0..4) or a
// four-character channel tag and typed arguments; the front ends below build
// the argument array on the caller's stack.
#pragma once

#include <stdarg.h>
#include <util/zarvoSafeArg.h>

enum
{
  LOGLEVEL_FATAL = 0,
  LOGLEVEL_ERR = 1,
  LOGLEVEL_WARN = 2,
  LOGLEVEL_DEBUG = 3,
  LOGLEVEL_REMARK = 4,
};

// A channel tag: four characters in one int, the first in the lowest byte
// (zar_log_tag("RSRT") == 0x54525352).
constexpr int zar_log_tag(const char (&t)[5])
{
  return int((unsigned)(unsigned char)t[0] | ((unsigned)(unsigned char)t[1] << 8) | ((unsigned)(unsigned char)t[2] << 16) |
             ((unsigned)(unsigned char)t[3] << 24));
}
#define LOGTAG_RSRT zar_log_tag("RSRT")
#define LOGTAG_GRSS zar_log_tag("GRSS")

void logmessage_fmt(int level, const char *fmt, const ZarvoSafeArg *args, int count);
void cvlogmessage(int level, const char *fmt, va_list ap);
void cdebug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void cdebug_(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Source location and newline choice for the next message of this thread.
void __log_set_ctx(const char *file, int line, int = 0, bool newline = true);
void __log_set_ctx_ln(bool newline);
void __debug_cp(const char *file, int line);

template<typename... A> inline void logmessage(int level, const char *fmt, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    logmessage_fmt(level, fmt, nullptr, 0);
  else
  {
    const ZarvoSafeArg args[] = {ZarvoSafeArg(a)...};
    logmessage_fmt(level, fmt, args, int(sizeof...(A)));
  }
}
template<typename... A> inline void logerr(const char *fmt, const A &...a)
{
  logmessage(LOGLEVEL_ERR, fmt, a...);
}
template<typename... A> inline void logwarn(const char *fmt, const A &...a)
{
  logmessage(LOGLEVEL_WARN, fmt, a...);
}
template<typename... A> inline void debug(const char *fmt, const A &...a)
{
  logmessage(LOGLEVEL_DEBUG, fmt, a...);
}
template<typename... A> inline void logremark(const char *fmt, const A &...a)
{
  logmessage(LOGLEVEL_REMARK, fmt, a...);
}
// The same without the closing newline: the next message continues the line.
template<typename... A> inline void logmessage_(int level, const char *fmt, const A &...a)
{
  __log_set_ctx_ln(false);
  logmessage(level, fmt, a...);
}
template<typename... A> inline void debug_(const char *fmt, const A &...a)
{
  logmessage_(LOGLEVEL_DEBUG, fmt, a...);
}
template<typename... A> inline void logerr_(const char *fmt, const A &...a)
{
  logmessage_(LOGLEVEL_ERR, fmt, a...);
}
template<typename... A> inline void logwarn_(const char *fmt, const A &...a)
{
  logmessage_(LOGLEVEL_WARN, fmt, a...);
}

// Forms that prefix the message with ". file,line: ".
#define logmessage_ctx(level, ...) (__log_set_ctx(__FILE__, __LINE__), logmessage(level, __VA_ARGS__))
#define logerr_ctx(...) (__log_set_ctx(__FILE__, __LINE__), logerr(__VA_ARGS__))
#define logwarn_ctx(...) (__log_set_ctx(__FILE__, __LINE__), logwarn(__VA_ARGS__))
#define debug_ctx(...) (__log_set_ctx(__FILE__, __LINE__), debug(__VA_ARGS__))
#define DEBUG_CP() __debug_cp(__FILE__, __LINE__)

// Starting, configuring and closing the log files.
void start_classic_debug_system(const char *path, bool timestamps = true, bool wall_clock = false, int precision = 0,
                                bool append = false);
void start_debug_system(const char *exe_name, const char *folder = nullptr, bool dated = true);
// Installs a 128-byte key (all zero: no scrambling) and a per-file size cap.
void crypt_debug_setup(const unsigned char key[128], int file_cap);
// Replaces the built-in key that a log path ending in "/#" installs.
void debug_set_builtin_crypt_key(const unsigned char key[128]);
void debug_enable_timestamps(bool on, bool wall_clock = false, int precision = 0);
void debug_override_log_timestamp_format(int (*cb)(char *buf, int size, long ms));
void debug_enable_thread_ids(bool on);
void debug_set_thread_name(const char *name);
template<typename T> class GenSlice;
// Sets up the tag tables from lists (see debug_setup_tags_raw); a null list empties its table.
void debug_setup_tags(const GenSlice<int> *allowed, const GenSlice<int> *ignored, const GenSlice<int> *promoted);
// Copies the first min(n, 32) entries of each list into its table (-1 marks an
// empty slot); a null list or a count of 0 empties that whole table. With any
// allowed tag set, only those levels are logged; otherwise the ignored ones are
// dropped. Promoted levels are also handed to zgs_on_promoted_log_tag.
void debug_setup_tags_raw(const int *allowed, int n_allowed, const int *ignored, int n_ignored, const int *promoted,
                          int n_promoted);
void debug_allow_level_files(bool on);
void flush_debug_file();
void debug_flush(bool on);
void force_debug_flush(bool on);
void close_debug_files();

// An open log file. The log writes and flushes it only under its lock, and
// deletes it to close the file.
class DbgStream
{
public:
  virtual ~DbgStream() = default;
  virtual void write(const char *data, int len) = 0;
  virtual void flush() = 0;
};
// Opens a log file as a stream; `append` keeps the file's content and writes
// after it (a reopen after close_debug_files, or an appending start). Null, or
// a null answer, means the file is opened with stdio. Set it at start-up,
// before the first message; the stream library installs its asynchronous
// writer here, which the log itself cannot depend on.
extern DbgStream *(*debug_log_stream_opener)(const char *path, bool append);
const char *get_log_filename();
const char *get_log_directory();
int tail_debug_file(char *buf, int max_len);
int get_nearest_crypted_len(int max_len, int file_idx);

extern const char *zarvo_exe_build_date;
extern const char *zarvo_exe_build_time;

namespace debug_internal
{
extern const int stdTags[5];
const char *get_logfilename_for_sending();
const char *get_logging_directory();
void setupCrashDumpFileName();
// Replaces the clock the log reads its time stamps from (milliseconds since
// start-up); null restores get_time_msec. For tests and replays.
void set_time_source(int (*msec_fn)());
} // namespace debug_internal

// Main thread identity.
void init_main_thread_id();
intptr_t get_main_thread_id();
intptr_t get_current_thread_id();
bool is_main_thread();

// Demo mode and its idle timer.
void zarvo_force_demo_mode(bool demo, int timeout_ms);
bool zarvo_is_demo_mode();
void zarvo_demo_reset_idle_timer();
bool zarvo_demo_check_idle_timeout();
void zarvo_demo_idle_timer_set_IS(bool);
void zarvo_demo_final_quit(const char *);
