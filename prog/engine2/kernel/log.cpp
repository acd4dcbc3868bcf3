// The engine log: filtering, line building and the log files.
//
// Contents:
//   1. state (paths, streams, flags, tag tables, per-thread context)
//   2. log streams (stdio, or what debug_log_stream_opener gives)
//   3. line building and writing
//   4. the message path (vlog) and its front ends
//   5. start-up, time stamps, tags, flushing and closing
//   6. tail of the log, scrambling, main thread and demo mode
//
// A line is "%3d.%02d " + four tag characters + " " + ["$%02X "] + [". file,line: "]
// + message + "\n". Formatting happens on the caller's stack without the lock; the
// recursive log lock is held around every write and flush, so lines from different
// threads never interleave within a file.
#include <kernel/log.h>
#include <kernel/assertion.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/dbgStr.h>
#include <kernel/refTime.h>
#include <kernel/hooks.h>
#include <generic/zar_genSlice.h>

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// 1. State
// ---------------------------------------------------------------------------

static const char *const LOG_SRC = "prog/engine2/kernel/debug";

// The FILE_ values index file_bytes and crypt_pos, and each of BIT_ERR, BIT_WARN and BIT_MAIN is 1
// shifted by its FILE_ value, so the two sets must change together. The fatal file has no bit
// because it is opened anew for each line.
enum
{
  PATH_SIZE = 516, // 515 characters and the terminator
  LINE_BUF_SIZE = 8192,
  MAX_HEAP_MSG = 1 << 20,
  MAX_HEAP_VA_MSG = 128 << 10,
  TAG_SLOTS = 32,
  FILE_FATAL = 0,
  FILE_ERR = 1,
  FILE_WARN = 2,
  FILE_MAIN = 3,
  BIT_ERR = 1 << 1,
  BIT_WARN = 1 << 2,
  BIT_MAIN = 1 << 3,
  BIT_THREAD_IDS = 1 << 30,
  SCRAMBLED_FILE_CAP = 60 << 20,
};

const char *zarvo_exe_build_date = __DATE__;
const char *zarvo_exe_build_time = __TIME__;

// When this is null, or returns null for a path, open_dbg_stream falls back to stdio.
DbgStream *(*debug_log_stream_opener)(const char *path, bool append) = nullptr;

namespace debug_internal
{
// Indexed by level 0 to 4 in vlog, so the order must follow the level numbers.
const int stdTags[5] = {zar_log_tag("[F] "), zar_log_tag("[E] "), zar_log_tag("[W] "), zar_log_tag("[D] "), zar_log_tag("[R] ")};
}

namespace
{
// Until this is set the lock does not exist, so vlog drops messages and start_classic_debug_system
// refuses to run.
bool ctors_done = false;
bool ctx_enabled = false;
CritSecStorage log_lock;

// An empty path means that the file is not in use; a start call fills in the ones its mode needs.
char dbgFilepath[PATH_SIZE];
char fatalFilepath[PATH_SIZE];
char dbgCrashDumpPath[PATH_SIZE];
char logDirectory[PATH_SIZE];
char logerrFilepath[PATH_SIZE];
char logwarnFilepath[PATH_SIZE];
char lastDebugRecordPath[PATH_SIZE];

// Null until the first message that needs the file; close_streams deletes them and sets them back
// to null.
DbgStream *dbgFile = nullptr;
DbgStream *logerrFile = nullptr;
DbgStream *logwarnFile = nullptr;

// A file's bit means that it may be opened. open_log_file clears the bit before it tries and sets
// it again on success, so a path that fails is not retried for every message.
int debug_enabled_bits = 0;
bool flush_debug = false;
bool always_flush_debug = false;
// Whether the last line written ended; every thread writes lines, so it is
// shared without the lock (a stale value costs one stamp at most).
std::atomic<bool> line_start{true};
bool timestampEnabled = true;
bool level_files = true;
bool append_files = false;
// 0: the file starts anew. 1: it existed when an appending start was made, so a separator comes
// first. 2: it was closed by close_debug_files and is being reopened, so the build header is left
// out too.
int append_files_stage = 0;
const char *open_mode = "wb";

// Indexed by FILE_ value and compared with crypt_cap; it counts lines handed over, including those
// that the cap refused.
int64_t file_bytes[4];
int64_t totalWriteCalls = 0, totalWriteTimeUs = 0;
int maxWriteTimeUs = 0;

// A slot holding -1 is free. Zero cannot serve for that, as it is the fatal level.
int allowed_tags[TAG_SLOTS], ignored_tags[TAG_SLOTS], promoted_tags[TAG_SLOTS];
bool tags_active = false; // any slot of the three tables is in use

int (*timestamp_cb)(char *buf, int size, long ms) = nullptr;
// Replaces get_time_msec for stamps when set.
int (*time_source)() = nullptr;

// Wall-clock stamps: seconds of the day at the last whole second, and the
// get_time_msec value at that second.
int wall_base_sec = 0;
int wall_base_ms = 0;
int wall_precision = 0;

// The built-in key of the scrambled log (a setting; this is its default).
unsigned char builtin_key[128];
unsigned char crypt_key[128];
bool crypt_on = false;
// Size limit for each scrambled file except the fatal one; 0 or less means no limit.
int64_t crypt_cap = 0;
int crypt_pos[4];

// Raised before use, so the first thread other than the main one gets number 2, which is shown as
// $01.
std::atomic<int> thread_counter{1};
intptr_t main_thread_id = 0;

// Per-thread state for building lines. The number and name last as long as the thread, while file,
// line and no_newline describe one message and are used up when vlog writes it. Both strings are
// kept as pointers, so they must stay alive until then.
struct LogCtx
{
  int num; // 0 unassigned, 1 main thread, 2.. other threads
  const char *name;
  const char *file;
  int line;
  bool no_newline;
};
thread_local LogCtx dbg_ctx;

// Creates the lock and frees the tag slots before raising the two flags, so nothing can log
// through a lock that is not there yet.
struct LogStaticInit
{
  LogStaticInit()
  {
    create_critical_section(&log_lock, "log");
    for (int i = 0; i < TAG_SLOTS; i++) allowed_tags[i] = ignored_tags[i] = promoted_tags[i] = -1;
    for (int i = 0; i < 128; i++) builtin_key[i] = (unsigned char)(0x5A ^ (i * 0x3B + 0x11) ^ (i >> 3));
    ctors_done = true;
    ctx_enabled = true;
  }
};
// Priority 101 builds this ahead of static objects with a later priority or none, so their
// constructors can already log.
__attribute__((init_priority(101))) LogStaticInit log_static_init;

struct LogLock
{
  LogLock() { enter_critical_section(&log_lock); }
  ~LogLock() { leave_critical_section(&log_lock); }
};

// Cuts the source at 515 characters, so the result fits a PATH_SIZE buffer and ends with a zero.
void copy_path(char *dst, const char *src)
{
  size_t l = strnlen(src, PATH_SIZE - 1);
  memcpy(dst, src, l);
  dst[l] = 0;
}

// ---------------------------------------------------------------------------
// 2. Log streams
// ---------------------------------------------------------------------------

class StdioDbgStream final : public DbgStream
{
public:
  // With own false the stream borrows its file (standard output), and the destructor flushes it
  // but leaves it open.
  StdioDbgStream(FILE *f, bool own) : f(f), own(own) {}
  ~StdioDbgStream() override
  {
    if (own)
      fclose(f);
    else
      fflush(f);
  }
  // A file of our own is only ever written under the log lock, so its stdio
  // lock is skipped; standard output is shared with the rest of the program.
  void write(const char *data, int len) override
  {
    if (own)
      fwrite_unlocked(data, 1, (size_t)len, f);
    else
      fwrite(data, 1, (size_t)len, f);
  }
  void flush() override { fflush(f); }

private:
  FILE *f;
  bool own;
};

// Creates the folders of `path` (everything before its last '/').
void make_path_folders(const char *path)
{
  char tmp[PATH_SIZE];
  copy_path(tmp, path);
  // Starting at the second character skips a leading '/'. For "/a/b/debug" this makes "/a" and
  // then "/a/b". A failed mkdir is ignored, since the folder usually exists; a real problem shows
  // when the file is opened.
  for (char *p = tmp + 1; *p; p++)
    if (*p == '/')
    {
      *p = 0;
      mkdir(tmp, 0755);
      *p = '/';
    }
}

// The one place that decides how a log file is written: through the installed
// opener (the asynchronous writer) when it gives a stream, else with stdio.
DbgStream *open_dbg_stream(const char *path)
{
  // The path "*" selects standard output, whatever opener is installed.
  if (strcmp(path, "*") == 0) return new StdioDbgStream(stdout, false);
  if (debug_log_stream_opener)
    if (DbgStream *s = debug_log_stream_opener(path, open_mode[0] == 'a')) return s;
  FILE *f = fopen(path, open_mode);
  return f ? new StdioDbgStream(f, true) : nullptr;
}

// XORs `len` bytes with the key from the file's position on; the position
// advances by one per byte and wraps after 128.
void scramble(char *data, int len, int file_idx)
{
  int p = crypt_pos[file_idx];
  for (int i = 0; i < len; i++, p = (p + 1) & 127) data[i] ^= (char)crypt_key[p];
  crypt_pos[file_idx] = p;
}

// Writes under the lock, scrambling a private copy when a key is installed.
void stream_write(DbgStream *s, int file_idx, const char *data, int len)
{
  if (!s || len <= 0) return;
  if (crypt_on)
  {
    // A line that would pass the cap is dropped whole and the key position stays put, so what is
    // in the file can still be read. write_line counts the refused line as well, so the count is
    // then above the cap and later lines are refused too.
    if (crypt_cap > 0 && file_idx != FILE_FATAL && file_bytes[file_idx] + len > crypt_cap) return;
    char stack_buf[LINE_BUF_SIZE];
    char *tmp = len <= (int)sizeof(stack_buf) ? stack_buf : (char *)malloc((size_t)len);
    // The caller's text must stay plain: the same line may go on to a level file and the fatal
    // file, each of which has its own key position.
    memcpy(tmp, data, (size_t)len);
    scramble(tmp, len, file_idx);
    s->write(tmp, len);
    if (tmp != stack_buf) free(tmp);
  }
  else
    s->write(data, len);
}

// Gives the address of the stream pointer so that open_log_file can fill it in. The fatal file has
// no lasting stream and yields null.
DbgStream **stream_slot(int file_idx)
{
  switch (file_idx)
  {
    case FILE_ERR:
      return &logerrFile;
    case FILE_WARN:
      return &logwarnFile;
    case FILE_MAIN:
      return &dbgFile;
    default:
      return nullptr;
  }
}

int file_bit(int file_idx)
{
  return file_idx == FILE_ERR ? BIT_ERR : file_idx == FILE_WARN ? BIT_WARN : BIT_MAIN;
}

const char *file_path(int file_idx)
{
  return file_idx == FILE_ERR ? logerrFilepath : file_idx == FILE_WARN ? logwarnFilepath : dbgFilepath;
}

// Opens a log file on demand, at the first message that needs it. A path that no message reaches
// leaves no empty file behind.
void open_log_file(int file_idx)
{
  LogLock lock;
  DbgStream **slot = stream_slot(file_idx);
  const int bit = file_bit(file_idx);
  const char *path = file_path(file_idx);
  // Checked again under the lock, because another thread may have opened the file since the caller
  // looked.
  if (*slot || !(debug_enabled_bits & bit) || !path[0]) return;
  // While the bit is off, a message logged from inside the opener goes to the console instead of
  // coming back here through the recursive lock.
  debug_enabled_bits &= ~bit;
  if (strcmp(path, "*") != 0) make_path_folders(path);
  DbgStream *s = open_dbg_stream(path);
  if (!s) return; // not tried again until the next start
  *slot = s;
  if (append_files && append_files_stage > 0) stream_write(s, file_idx, "\n-------\n\n", 10);

  char hdr[128];
  const ZarvoSafeArg a[] = {zarvo_exe_build_date, zarvo_exe_build_time};
  int hl = ZarvoSafeArg::print_fmt(hdr, sizeof(hdr), "BUILD TIMESTAMP:   %s %s\n\n", a, 2);
  out_debug_str(hdr);
  // A file reopened after close_debug_files already has this header from its first opening.
  if (append_files_stage != 2)
  {
    stream_write(s, file_idx, hdr, hl);
    file_bytes[file_idx] += hl;
  }
  debug_enabled_bits |= bit;

  // Leaves the path of the current main log in a small file, for start-ups that set
  // lastDebugRecordPath.
  if (file_idx == FILE_MAIN && lastDebugRecordPath[0])
    if (FILE *rec = fopen(lastDebugRecordPath, "wt"))
    {
      fputs(dbgFilepath, rec);
      fclose(rec);
    }
}

// ---------------------------------------------------------------------------
// 3. Line building and writing
// ---------------------------------------------------------------------------

inline char tag_char(int tag, int i)
{
  // The first character sits in the lowest byte; zero bytes of a shorter tag are shown as spaces,
  // which keeps the tag column four wide.
  char c = (char)((unsigned)tag >> (8 * i));
  return c ? c : ' ';
}

int current_time_ms()
{
  return time_source ? time_source() : get_time_msec();
}

const char *thread_display_name(char *buf, size_t size)
{
  if (dbg_ctx.name) return dbg_ctx.name;
  buf[0] = 0;
  pthread_getname_np(pthread_self(), buf, size);
  return buf[0] ? buf : "<unnamed>";
}

// "%3d.%02d": whole seconds (at least three wide) and hundredths.
int put_seconds(char *dst, int ms)
{
  if (ms < 0) return snprintf(dst, 16, "%3d.%02d", ms / 1000, (ms % 1000) / 10);
  char tmp[16];
  int n = 0;
  // For example, 5070 ms gives 5 seconds and 7 hundredths, written as "  5.07"; 1234567 ms gives
  // "1234.56". The hundredths are cut, not rounded. No terminator is added; the caller goes on
  // from the returned length.
  unsigned sec = (unsigned)(ms / 1000), hs = (unsigned)((ms % 1000) / 10);
  do {
    tmp[n++] = char('0' + sec % 10);
    sec /= 10;
  } while (sec);
  int pos = 0;
  for (int i = n; i < 3; i++) dst[pos++] = ' ';
  while (n) dst[pos++] = tmp[--n];
  dst[pos++] = '.';
  dst[pos++] = char('0' + hs / 10);
  dst[pos++] = char('0' + hs % 10);
  return pos;
}

// One built line: points either into the caller's stack buffer or a heap buffer.
struct BuiltLine
{
  char *text = nullptr;
  int len = 0;
  char *heap = nullptr;
  ~BuiltLine() { free(heap); }
};

// Builds prefix and message into sbuf, which must hold LINE_BUF_SIZE bytes, and moves to the heap
// if the message does not fit. A time_ms of -1 means no stamp, because the text continues a line
// or stamps are off; a debug message then gets no tag either.
void build_line(BuiltLine &out, char *sbuf, int tag, bool debug_level, int time_ms, bool ends_line, const char *fmt,
                const ZarvoSafeArg *args, int count)
{
  int pos = 0;
  int thread_tag = -1;
  if (debug_enabled_bits & BIT_THREAD_IDS)
  {
    // The first line a thread logs with ids on gives it a number. For a thread other than the main
    // one, a line such as "---$01 name ---" is put in front, in the same buffer, so no other
    // thread's line can come between the two.
    if (dbg_ctx.num == 0)
    {
      if (is_main_thread())
        dbg_ctx.num = 1;
      else
      {
        dbg_ctx.num = ++thread_counter;
        char nbuf[32];
        const ZarvoSafeArg a[] = {dbg_ctx.num - 1, thread_display_name(nbuf, sizeof(nbuf))};
        pos += ZarvoSafeArg::print_fmt(sbuf + pos, 512, "---$%02X %s ---\n", a, 2);
      }
    }
    // The main thread has number 1 and shows no id; number 2 shows as $01.
    if (dbg_ctx.num > 1) thread_tag = dbg_ctx.num - 1;
  }

  const char c0 = tag_char(tag, 0), c1 = tag_char(tag, 1), c2 = tag_char(tag, 2), c3 = tag_char(tag, 3);
  if (time_ms >= 0 && timestamp_cb)
  {
    // The callback gets 64 bytes and returns the length it wrote; zero or less leaves the stamp
    // out but keeps the tag.
    int n = timestamp_cb(sbuf + pos, 64, time_ms);
    pos += n > 0 ? n : 0;
    if (thread_tag >= 0)
    {
      const ZarvoSafeArg a[] = {c0, c1, c2, c3, thread_tag};
      pos += ZarvoSafeArg::print_fmt(sbuf + pos, 64, " %c%c%c%c $%02X ", a, 5);
    }
    else
    {
      const ZarvoSafeArg a[] = {c0, c1, c2, c3};
      pos += ZarvoSafeArg::print_fmt(sbuf + pos, 64, " %c%c%c%c ", a, 4);
    }
  }
  else if (time_ms >= 0)
  {
    // "%3d.%02d %c%c%c%c " and "$%02X ", built by hand: this runs for every line.
    pos += put_seconds(sbuf + pos, time_ms);
    sbuf[pos++] = ' ';
    sbuf[pos++] = c0;
    sbuf[pos++] = c1;
    sbuf[pos++] = c2;
    sbuf[pos++] = c3;
    sbuf[pos++] = ' ';
    if (thread_tag >= 0)
    {
      const ZarvoSafeArg a[] = {thread_tag};
      pos += ZarvoSafeArg::print_fmt(sbuf + pos, 16, "$%02X ", a, 1);
    }
  }
  else if (!debug_level)
  {
    // Without a stamp the tag still shows the level of anything but debug messages.
    sbuf[pos++] = c0;
    sbuf[pos++] = c1;
    sbuf[pos++] = c2;
    sbuf[pos++] = c3;
    sbuf[pos++] = ' ';
  }

  if (dbg_ctx.file)
  {
    const ZarvoSafeArg a[] = {dbg_ctx.file, dbg_ctx.line};
    pos += ZarvoSafeArg::print_fmt(sbuf + pos, PATH_SIZE + 32, ". %s,%d: ", a, 2);
  }

  // Room is kept for the newline and the terminator.
  char *text = sbuf;
  // With a 12-byte prefix, room is 8192 - 12 - 1 = 8179. The message ends by offset 8190 at the
  // latest, where the newline goes, and the terminator takes offset 8191.
  int room = LINE_BUF_SIZE - pos - 1;
  int mlen = ZarvoSafeArg::mixed_print_fmt(sbuf + pos, room, fmt, args, count);
  // A message that fills the room exactly cannot be told from one that was cut, so both are
  // formatted again in a heap buffer.
  if (mlen >= room - 1)
  {
    // The length can be counted ahead for an argument array. A negative count marks a va_list,
    // which gets a fixed 128 KiB instead. Either way the text is limited to 1 MiB.
    int want = count >= 0 ? ZarvoSafeArg::count_len(fmt, args, count) : MAX_HEAP_VA_MSG;
    if (want > MAX_HEAP_MSG) want = MAX_HEAP_MSG;
    size_t cap = (size_t)pos + (size_t)want + 16;
    out.heap = (char *)malloc(cap);
    // If the allocation fails, the cut message in sbuf is used as it stands.
    if (out.heap)
    {
      memcpy(out.heap, sbuf, (size_t)pos);
      text = out.heap;
      room = want + 1;
      mlen = ZarvoSafeArg::mixed_print_fmt(text + pos, room, fmt, args, count);
    }
  }
  // A message holding a zero character is written up to it; the line still ends.
  int real = (int)strnlen(text + pos, (size_t)mlen);
  pos += real;
  if (ends_line) text[pos++] = '\n';
  text[pos] = 0;
  out.text = text;
  out.len = pos;
}

// Writes a built line to one file and, if asked, to the console, under one hold of the lock, so
// console and file keep the same order. Only the stream write is timed; close_debug_files reports
// the totals.
void write_line(DbgStream *s, int file_idx, const BuiltLine &line, bool to_console)
{
  LogLock lock;
  if (to_console) out_debug_str(line.text);
  if (s)
  {
    int64_t t0 = ref_time_ticks();
    stream_write(s, file_idx, line.text, line.len);
    int us = get_time_usec(t0);
    totalWriteCalls++;
    totalWriteTimeUs += us;
    if (us > maxWriteTimeUs) maxWriteTimeUs = us;
    if (flush_debug) s->flush();
  }
  file_bytes[file_idx] += line.len;
}

// The fatal file is opened for each line and closed at once. It is never
// followed through a symbolic link and is private to the user: it may live in
// a shared temporary folder under a predictable name.
void write_fatal_file(const BuiltLine &line)
{
  LogLock lock;
  int fd = open(fatalFilepath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const char *data = line.text;
  char *tmp = nullptr;
  if (crypt_on)
  {
    tmp = (char *)malloc((size_t)line.len);
    // Without memory for the scrambled copy the line is dropped rather than written in plain text.
    if (!tmp)
    {
      close(fd);
      return;
    }
    memcpy(tmp, line.text, (size_t)line.len);
    scramble(tmp, line.len, FILE_FATAL);
    data = tmp;
  }
  // A write may take just part of the data, so this goes on from where it stopped and gives up on
  // an error or when no bytes are taken.
  for (int done = 0; done < line.len;)
  {
    ssize_t w = ::write(fd, data + done, (size_t)(line.len - done));
    if (w <= 0) break;
    done += (int)w;
  }
  free(tmp);
  close(fd);
  file_bytes[FILE_FATAL] += line.len;
}

// ---------------------------------------------------------------------------
// 4. The message path
// ---------------------------------------------------------------------------

bool tag_in(const int *table, int level)
{
  for (int i = 0; i < TAG_SLOTS; i++)
    if (table[i] == level) return true;
  return false;
}

// If any tag is allowed, just the allowed ones pass and the ignored table is not looked at;
// otherwise everything passes except ignored tags. The promotion hook sees only messages that
// passed, and it runs on the logging thread before the message is written.
bool passes_filter(int level, const char *fmt, const ZarvoSafeArg *args, int count)
{
  if (level == -1) return false;
  if (!tags_active) return true;
  bool any_allowed = false;
  for (int i = 0; i < TAG_SLOTS && !any_allowed; i++) any_allowed = allowed_tags[i] != -1;
  if (any_allowed ? !tag_in(allowed_tags, level) : tag_in(ignored_tags, level)) return false;
  if (tag_in(promoted_tags, level))
    if (auto hook = zgs_on_promoted_log_tag) hook(level, fmt, args, count);
  return true;
}

// The console form used while no main log is open: no stamp, thread id or source position. Levels
// 0, 1, 2 and 4 get a prefix, such as "[W] " for 2; debug messages and custom tags get none. There
// is no heap fallback, so text beyond the buffer is cut.
void console_short_form(int level, bool ends_line, const char *fmt, const ZarvoSafeArg *args, int count, char *buf, int size)
{
  int pos = 0;
  if (level == 0 || level == 1 || level == 2 || level == 4)
  {
    buf[0] = '[';
    buf[1] = "FEWDR"[level];
    buf[2] = ']';
    buf[3] = ' ';
    pos = 4;
  }
  // One byte less than what is left is offered, so that the newline and the terminator fit after a
  // message that fills the buffer.
  pos += ZarvoSafeArg::mixed_print_fmt(buf + pos, size - pos - 1, fmt, args, count);
  pos = (int)strnlen(buf, (size_t)pos);
  if (ends_line) buf[pos++] = '\n';
  buf[pos] = 0;
  LogLock lock;
  out_debug_str(buf);
}

// Each buffer lives in a frame of its own, so that a line costs a thread
// only the stack of the path it takes: threads of other libraries (an
// embedded server's workers) may have no more than 100 KiB.
__attribute__((noinline)) void console_line_main(int level, bool ends_line, const char *fmt, const ZarvoSafeArg *args, int count)
{
  char buf[64 << 10];
  console_short_form(level, ends_line, fmt, args, count, buf, sizeof(buf));
}

__attribute__((noinline)) void console_line_other(int level, bool ends_line, const char *fmt, const ZarvoSafeArg *args, int count)
{
  char buf[16 << 10];
  console_short_form(level, ends_line, fmt, args, count, buf, sizeof(buf));
}

// Serves a fatal message when no main log is open. The console already has it in short form, so
// the full line is built just for the fatal file.
__attribute__((noinline)) void fatal_file_line(int tag, int time_ms, bool ends_line, const char *fmt, const ZarvoSafeArg *args,
                                               int count)
{
  char sbuf[LINE_BUF_SIZE];
  BuiltLine line;
  build_line(line, sbuf, tag, false, time_ms, ends_line, fmt, args, count);
  write_fatal_file(line);
}

// Formats once and sends the same line to the main log and, by level, to the error or warning file
// and the fatal file.
__attribute__((noinline)) void file_line(int level, int tag, int time_ms, bool ends_line, const char *fmt,
                                         const ZarvoSafeArg *args, int count)
{
  char sbuf[LINE_BUF_SIZE];
  BuiltLine line;
  build_line(line, sbuf, tag, level == LOGLEVEL_DEBUG, time_ms, ends_line, fmt, args, count);
  write_line(dbgFile, FILE_MAIN, line, true);
  if (level_files && (level == 1 || level == 2))
  {
    const int idx = level == 1 ? FILE_ERR : FILE_WARN;
    // Level files are opened at their first error or warning. A start that leaves their paths
    // empty, as start_classic_debug_system does, gets none.
    if (!*stream_slot(idx) && (debug_enabled_bits & file_bit(idx)) && file_path(idx)[0]) open_log_file(idx);
    // The console has had this line with the main log, so it is not shown again.
    if (DbgStream *s = *stream_slot(idx)) write_line(s, idx, line, false);
  }
  if (level == 0 && fatalFilepath[0]) write_fatal_file(line);
}

// Every front end ends here. It filters the message, works out tag and stamp, opens the main log
// if it is due, and then writes to files or, without a main log, to the console in short form.
void vlog(int level, const char *fmt, const ZarvoSafeArg *args, int count)
{
  if (!ctors_done || !fmt) return;
  if (!passes_filter(level, fmt, args, count)) return;
  // A level outside 0 to 4 is itself a tag, four characters packed into an int.
  const int tag = level >= 0 && level <= 4 ? debug_internal::stdTags[level] : level;
  // A stamp belongs at the start of a line. Text that follows a message without a newline gets -1
  // and so no second stamp.
  const int time_ms = line_start.load(std::memory_order_relaxed) && timestampEnabled ? current_time_ms() : -1;
  const bool ends_line = !dbg_ctx.no_newline;

  if (!dbgFile && (debug_enabled_bits & BIT_MAIN) && dbgFilepath[0]) open_log_file(FILE_MAIN);

  if (!dbgFile)
  {
    if (is_main_thread())
      console_line_main(level, ends_line, fmt, args, count);
    else
      console_line_other(level, ends_line, fmt, args, count);
    if (level == 0 && fatalFilepath[0]) fatal_file_line(tag, time_ms, ends_line, fmt, args, count);
  }
  else
    file_line(level, tag, time_ms, ends_line, fmt, args, count);

  // The source position and the newline setting hold for one written message; left in place, they
  // would show up on this thread's next one.
  dbg_ctx.file = nullptr;
  line_start.store(ends_line, std::memory_order_relaxed);
  dbg_ctx.no_newline = false;
}

// Drops leading dots and slashes, so "../../prog/a.cpp" becomes "prog/a.cpp". The result points
// into the argument.
const char *strip_src_prefix(const char *file)
{
  while (*file == '.' || *file == '/' || *file == '\\') file++;
  return file;
}

// The fatal file is not in the list, as it is closed after each line.
void flush_streams()
{
  DbgStream *streams[3] = {dbgFile, logerrFile, logwarnFile};
  for (DbgStream *s : streams)
    if (s)
    {
      LogLock lock;
      s->flush();
    }
}

void delete_file(const char *path)
{
  if (path[0]) unlink(path);
}

bool file_exists(const char *path)
{
  struct stat st;
  return stat(path, &st) == 0;
}

// "%.*s/%04d_%02d_%02d_%02d_%02d_%02d__%d.%s" for a folder path; false when too long.
bool make_dated_name(char *dst, const char *folder, int folder_len, const char *ext)
{
  time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  char fn_storage[PATH_SIZE];
  int sprintf_result_len_ =
      snprintf(fn_storage, sizeof(fn_storage), "%.*s/%04d_%02d_%02d_%02d_%02d_%02d__%d.%s", folder_len, folder, lt.tm_year + 1900,
               lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, (int)getpid(), ext);
  // As unsigned, a negative error result becomes huge, so one comparison catches both a failed
  // format and a name that is too long.
  if (!((unsigned)sprintf_result_len_ < (unsigned)sizeof(fn_storage) - 1))
  {
    if (zar_assertion_failed(false, LOG_SRC, __LINE__, "start_classic_debug_system",
                             "(unsigned)sprintf_result_len_ < (unsigned)sizeof(fn_storage)-1", nullptr, nullptr, 0))
      zar_assertion_stop();
    return false;
  }
  memcpy(dst, fn_storage, (size_t)sprintf_result_len_ + 1);
  return true;
}

// Paths and enable bits are left alone, so a message logged afterwards opens its file again in the
// current open_mode.
void close_streams()
{
  LogLock lock;
  delete dbgFile;
  delete logerrFile;
  delete logwarnFile;
  dbgFile = logerrFile = logwarnFile = nullptr;
}

// Keeps the slash: "/a/b/debug" gives "/a/b/", and a path without a slash gives an empty string.
void set_folder_part(char *dst, const char *path)
{
  const char *slash = strrchr(path, '/');
  size_t l = slash ? size_t(slash - path + 1) : 0;
  memcpy(dst, path, l);
  dst[l] = 0;
}

void set_fatal_path(const char *log_path)
{
  if (strchr(log_path, ':'))
  {
    // 509 characters plus ".fatal" make 515, which just fits with the terminator.
    snprintf(fatalFilepath, sizeof(fatalFilepath), "%.509s.fatal", log_path);
    return;
  }
  char cwd[256];
  const char *base = getcwd(cwd, sizeof(cwd)) ? cwd : nullptr;
  // The root folder counts as no working folder, as does one whose path does not fit in cwd. The
  // fallbacks are the user's home folder, then TMPDIR, then /tmp.
  if (!base || !base[0] || strcmp(base, "/") == 0)
  {
    const struct passwd *pw = getpwuid(getuid());
    base = pw && pw->pw_dir && pw->pw_dir[0] ? pw->pw_dir : nullptr;
    if (!base)
    {
      base = getenv("TMPDIR");
      if (!base || !base[0]) base = "/tmp";
    }
  }
  snprintf(fatalFilepath, sizeof(fatalFilepath), "%.500s/fatalerr", base);
}

// With a base of 36000 s (10:00:00) at 5000 ms, a time of 6250 ms is 1250 ms later: second 36001
// and 250 ms left over, so precision 2 prints "10:00:01.25". The hour is taken modulo 24, so
// stamps run on past midnight.
int wall_clock_stamp(char *buf, int size, long ms)
{
  long since = ms - wall_base_ms;
  long day_sec = wall_base_sec + since / 1000;
  long frac_ms = since % 1000;
  // A time before the base leaves a negative remainder: -250 ms becomes 750 ms of the second
  // before.
  if (frac_ms < 0)
  {
    frac_ms += 1000;
    day_sec--;
  }
  int h = (int)((day_sec / 3600) % 24), m = (int)((day_sec / 60) % 60), s = (int)(day_sec % 60);
  int n;
  if (wall_precision == 0)
    n = snprintf(buf, (size_t)size, "%2d:%02d:%02d", h, m, s);
  else if (wall_precision <= 1)
    n = snprintf(buf, (size_t)size, "%2d:%02d:%02d.%0*d", h, m, s, 1, (int)(frac_ms / 100));
  else if (wall_precision == 2)
    n = snprintf(buf, (size_t)size, "%2d:%02d:%02d.%0*d", h, m, s, 2, (int)(frac_ms / 10));
  else
    n = snprintf(buf, (size_t)size, "%2d:%02d:%02d.%0*d", h, m, s, 3, (int)frac_ms);
  // A stamp that did not fit counts as empty, so build_line does not step past what was really
  // written.
  return n < 0 || n >= size ? 0 : n;
}
} // namespace

void logmessage_fmt(int level, const char *fmt, const ZarvoSafeArg *args, int count)
{
  vlog(level, fmt, args, count);
}

void cvlogmessage(int level, const char *fmt, va_list ap)
{
  va_list cp;
  // Formatting uses up the copy, so the caller's list is left as it was. The count of -1 tells the
  // formatter that the pointer is to a va_list and not to an argument array.
  va_copy(cp, ap);
  vlog(level, fmt, (const ZarvoSafeArg *)(void *)&cp, -1);
  va_end(cp);
}

void cdebug(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  cvlogmessage(LOGLEVEL_DEBUG, fmt, ap);
  va_end(ap);
}

void cdebug_(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  // Must come before the message, since vlog resets the setting once it has written; the next
  // message then continues this line.
  __log_set_ctx_ln(false);
  cvlogmessage(LOGLEVEL_DEBUG, fmt, ap);
  va_end(ap);
}

// Sets the position and newline mode for this thread's next message. The file string is not
// copied, so it should be a literal such as __FILE__. The third argument is not used.
void __log_set_ctx(const char *file, int line, int, bool newline)
{
  if (!ctx_enabled) return;
  dbg_ctx.file = file ? strip_src_prefix(file) : nullptr;
  dbg_ctx.line = line;
  dbg_ctx.no_newline = !newline;
}

void __log_set_ctx_ln(bool newline)
{
  if (ctx_enabled) dbg_ctx.no_newline = !newline;
}

void __debug_cp(const char *file, int line)
{
  const ZarvoSafeArg a[] = {file ? strip_src_prefix(file) : "", line};
  logmessage_fmt(LOGLEVEL_DEBUG, "cp: %s,%d", a, 2);
}

// ---------------------------------------------------------------------------
// 5. Start-up, time stamps, tags, flushing and closing
// ---------------------------------------------------------------------------

void start_classic_debug_system(const char *path, bool timestamps, bool wall_clock, int precision, bool append)
{
  if (!ctors_done)
  {
    if (zar_assertion_failed(false, LOG_SRC, __LINE__, __func__, "debug_ctors_inited", nullptr, nullptr, 0)) zar_assertion_stop();
    return;
  }
  // The old streams are closed before their paths are cleared and before any file is deleted.
  close_streams();

  char fn[PATH_SIZE] = "";
  bool scrambled = false;
  if (path && path[0])
  {
    size_t l = strlen(path);
    bool ok = true;
    // A path ending in "/#" asks for a scrambled log with a dated name, one ending in "/" for a
    // plain dated log, and anything else is the file name itself. For "logs/#" the length passed
    // on is 6 - 2 = 4, which leaves "logs".
    if (l >= 2 && path[l - 2] == '/' && path[l - 1] == '#')
    {
      scrambled = true;
      ok = make_dated_name(fn, path, (int)l - 2, "clog");
    }
    else if (path[l - 1] == '/')
      ok = make_dated_name(fn, path, (int)l - 1, "txt");
    else
      copy_path(fn, path);
    // If no name could be made, there is no main log and messages go to the console.
    if (!ok) fn[0] = 0;
  }

  dbgFilepath[0] = fatalFilepath[0] = dbgCrashDumpPath[0] = logDirectory[0] = 0;
  logerrFilepath[0] = logwarnFilepath[0] = lastDebugRecordPath[0] = 0;
  debug_enabled_bits = 0;
  // Starting at -1 lets even a write of 0 us count as the longest so far.
  maxWriteTimeUs = -1;
  totalWriteCalls = totalWriteTimeUs = 0;
  append_files_stage = 0;
  open_mode = "wb";

  set_fatal_path(fn);
  debug_enable_timestamps(timestamps, wall_clock, precision);
  measure_cpu_freq();

  if (scrambled) crypt_debug_setup(builtin_key, SCRAMBLED_FILE_CAP);

  if (fn[0])
  {
    copy_path(dbgFilepath, fn);
    copy_path(dbgCrashDumpPath, fn);
    debug_enabled_bits = BIT_MAIN;
    append_files = append;
    if (append)
    {
      open_mode = "ab";
      // An existing file gets a separator before this run's lines; a new one does not need it.
      append_files_stage = file_exists(fn) ? 1 : 0;
    }
    else
      delete_file(fn);
    set_folder_part(logDirectory, fn);
  }

  // The fatal file of an earlier run goes even when the main log is appended to, so one found
  // later comes from this run.
  delete_file(fatalFilepath);
  debug_enabled_bits |= BIT_THREAD_IDS;
  memset(file_bytes, 0, sizeof(file_bytes));
  memset(crypt_pos, 0, sizeof(crypt_pos));
  // The calling thread is taken as the main one for numbering, so start the log from the main
  // thread. No file is open yet; the first message does that.
  dbg_ctx.num = 1;
  line_start = true;
}

void start_debug_system(const char *exe_name, const char *folder, bool dated)
{
  char dir[PATH_SIZE];
  const char *exe = exe_name ? exe_name : "";
  if (const char *s = strrchr(exe, '/')) exe = s + 1;
  // The folder and program name are joined with nothing between them, so the folder needs its own
  // trailing slash: "/var/log/" and "game" give "/var/log/game". A folder that does not start with
  // '/' is taken from the working folder.
  if (folder && folder[0] == '/')
    snprintf(dir, sizeof(dir), "%.300s%.100s", folder, exe);
  else
  {
    char cwd[256];
    if (!getcwd(cwd, sizeof(cwd))) strcpy(cwd, ".");
    snprintf(dir, sizeof(dir), "%.255s/%.100s%.100s", cwd, folder ? folder : "", exe);
  }
  if (dated)
  {
    time_t now = time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    size_t l = strlen(dir);
    // Adds a suffix such as "-2024.01.05-09.03.07", which gives each run a folder of its own.
    snprintf(dir + l, sizeof(dir) - l, "-%04d.%02d.%02d-%02d.%02d.%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
             lt.tm_min, lt.tm_sec);
  }
  close_streams();
  snprintf(dbgFilepath, sizeof(dbgFilepath), "%.500s/debug", dir);
  snprintf(logerrFilepath, sizeof(logerrFilepath), "%.500s/logerr", dir);
  snprintf(logwarnFilepath, sizeof(logwarnFilepath), "%.500s/logwarn", dir);
  snprintf(fatalFilepath, sizeof(fatalFilepath), "%.500s/fatalerr", dir);
  snprintf(dbgCrashDumpPath, sizeof(dbgCrashDumpPath), "%.500s/crashDump", dir);
  snprintf(lastDebugRecordPath, sizeof(lastDebugRecordPath), "%.500s/last_debug", dir);
  set_folder_part(logDirectory, dbgFilepath);
  const char *old[] = {dbgFilepath, logerrFilepath, logwarnFilepath, fatalFilepath};
  // With an undated folder the files of the previous run are still there, and a level file that is
  // not needed this time would otherwise look current.
  for (const char *p : old) delete_file(p);
  open_mode = "wb";
  append_files = false;
  append_files_stage = 0;
  // Unlike the classic start, this one enables the separate error and warning files.
  debug_enabled_bits = BIT_MAIN | BIT_ERR | BIT_WARN | BIT_THREAD_IDS;
  maxWriteTimeUs = -1;
  memset(file_bytes, 0, sizeof(file_bytes));
  memset(crypt_pos, 0, sizeof(crypt_pos));
  for (int i = 0; i < TAG_SLOTS; i++) allowed_tags[i] = ignored_tags[i] = promoted_tags[i] = -1;
  tags_active = false;
  debug_enable_timestamps(true);
  measure_cpu_freq();
  dbg_ctx.num = 1;
  line_start = true;
}

// Scrambling goes on only for a key with a non-zero byte; a null key turns it off. The key is
// copied, under the lock so that no line is written with half of it changed.
void crypt_debug_setup(const unsigned char key[128], int file_cap)
{
  LogLock lock;
  bool any = false;
  for (int i = 0; key && i < 128 && !any; i++) any = key[i] != 0;
  crypt_on = any;
  if (any) memcpy(crypt_key, key, 128);
  crypt_cap = file_cap;
}

// Call it before start_classic_debug_system, which copies this key into use when the path asks for
// a scrambled log.
void debug_set_builtin_crypt_key(const unsigned char key[128])
{
  memcpy(builtin_key, key, 128);
}

// Turning wall-clock stamps on replaces whatever stamp callback is set. Turning them off removes
// just the wall-clock one, so a callback set through debug_override_log_timestamp_format stays.
void debug_enable_timestamps(bool on, bool wall_clock, int precision)
{
  timestampEnabled = on;
  if (wall_clock)
  {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm lt;
    time_t t = tv.tv_sec;
    localtime_r(&t, &lt);
    wall_base_sec = lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec;
    // Taking off the milliseconds moves the base back to the whole second: a time of 5250 ms at
    // 250 ms past the second gives 5000.
    wall_base_ms = current_time_ms() - (int)(tv.tv_usec / 1000);
    wall_precision = precision;
    timestamp_cb = wall_clock_stamp;
  }
  else if (timestamp_cb == wall_clock_stamp)
    timestamp_cb = nullptr;
}

// Null brings back the built-in seconds format.
void debug_override_log_timestamp_format(int (*cb)(char *buf, int size, long ms))
{
  timestamp_cb = cb;
}

void debug_enable_thread_ids(bool on)
{
  if (on)
    debug_enabled_bits |= BIT_THREAD_IDS;
  else
    debug_enabled_bits &= ~BIT_THREAD_IDS;
}

// The pointer is kept, not copied. It is read when the thread gets its number, so set it before
// the thread's first line.
void debug_set_thread_name(const char *name)
{
  dbg_ctx.name = name;
}

// A null or empty list clears its table; from a longer one at most the first 32 tags are used.
void debug_setup_tags_raw(const int *allowed, int n_allowed, const int *ignored, int n_ignored, const int *promoted,
                          int n_promoted)
{
  auto setup = [](int *table, const int *src, int n)
  {
    if (!src || n <= 0)
    {
      for (int i = 0; i < TAG_SLOTS; i++) table[i] = -1;
      return;
    }
    for (int i = 0; i < n && i < TAG_SLOTS; i++) table[i] = src[i];
  };
  setup(allowed_tags, allowed, n_allowed);
  setup(ignored_tags, ignored, n_ignored);
  setup(promoted_tags, promoted, n_promoted);
  tags_active = false;
  // Lets passes_filter skip the table searches for every message while no tags are set.
  for (int i = 0; i < TAG_SLOTS; i++)
    if (allowed_tags[i] != -1 || ignored_tags[i] != -1 || promoted_tags[i] != -1) tags_active = true;
}

void debug_setup_tags(const GenSlice<int> *allowed, const GenSlice<int> *ignored, const GenSlice<int> *promoted)
{
  debug_setup_tags_raw(allowed ? allowed->data() : nullptr, allowed ? allowed->size() : 0, ignored ? ignored->data() : nullptr,
                       ignored ? ignored->size() : 0, promoted ? promoted->data() : nullptr, promoted ? promoted->size() : 0);
}

void debug_allow_level_files(bool on)
{
  level_files = on;
}

void flush_debug_file()
{
  flush_streams();
}

// Whatever is buffered is flushed at once. Turning it off goes back to the setting of
// force_debug_flush, so a forced flush after every line survives it.
void debug_flush(bool on)
{
  flush_streams();
  flush_debug = on ? true : always_flush_debug;
}

void force_debug_flush(bool on)
{
  always_flush_debug = on;
  flush_streams();
  flush_debug = on;
}

// Logs the write statistics, then closes the files in such a way that later messages can still be
// added to them.
void close_debug_files()
{
  if (totalWriteCalls > 0)
  {
    const ZarvoSafeArg a[] = {maxWriteTimeUs, (int)(totalWriteTimeUs / totalWriteCalls), (int)totalWriteCalls};
    logmessage_fmt(LOGLEVEL_DEBUG, "max log write time %d us, average %d us in %d calls", a, 3);
    // Reset after the report, because writing the report is itself a timed write.
    totalWriteCalls = totalWriteTimeUs = 0;
    maxWriteTimeUs = 0;
  }
  close_streams();
  // Messages logged from here on reopen the files for appending, with a separator but no second
  // header, instead of wiping what was written.
  append_files = true;
  append_files_stage = 2;
  open_mode = "ab";
}

const char *get_log_filename()
{
  return dbgFilepath;
}
const char *get_log_directory()
{
  return logDirectory;
}
const char *debug_internal::get_logfilename_for_sending()
{
  return dbgFilepath;
}
const char *debug_internal::get_logging_directory()
{
  return logDirectory;
}
// Set this before turning on wall-clock stamps, as their base is read from the source in use at
// that moment.
void debug_internal::set_time_source(int (*msec_fn)())
{
  time_source = msec_fn;
}

void debug_internal::setupCrashDumpFileName()
{
  time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  size_t l = strlen(dbgCrashDumpPath);
  // The suffix is added to the stored path itself, so a second call would add another one; call it
  // once per start.
  snprintf(dbgCrashDumpPath + l, sizeof(dbgCrashDumpPath) - l, "-%02d.%02d.%02d.dmp", lt.tm_hour, lt.tm_min, lt.tm_sec);
  const ZarvoSafeArg a[] = {(const char *)dbgCrashDumpPath};
  logmessage_fmt(LOGLEVEL_FATAL, "setupCrashDumpFileName dbgCrashDumpPath = '%s'", a, 1);
}

// ---------------------------------------------------------------------------
// 6. Tail of the log, main thread, demo mode
// ---------------------------------------------------------------------------

int get_nearest_crypted_len(int max_len, int file_idx)
{
  if (max_len <= 0)
  {
    if (zar_assertion_failed(false, LOG_SRC, __LINE__, __func__, "max_len > 0", nullptr, nullptr, 0)) zar_assertion_stop();
    return 0;
  }
  int p = file_idx >= 0 && file_idx < 4 ? crypt_pos[file_idx] : 0;
  // Gives the greatest length up to max_len that leaves the same remainder as the key position
  // modulo 128, so that a tail of this length begins at the start of the key. With position 100
  // and max_len 1000, (1000 - 100) % 128 is 4, so the length is 996. The added 128 keeps the
  // remainder positive when max_len is below the position.
  int len = max_len - (((max_len - p) % 128) + 128) % 128;
  return len > 0 ? len : 0;
}

// Copies the end of the main log as it is on disk, so a scrambled log stays scrambled, and returns
// the byte count without adding a terminator. An unscrambled log has key position 0, so the length
// is a multiple of 128, and a log shorter than that gives 0.
int tail_debug_file(char *buf, int max_len)
{
  if (!dbgFilepath[0] || !buf || max_len <= 0) return 0;
  // Lines still held in the stream's buffer would be missing from the file.
  flush_streams();
  int fd = open(dbgFilepath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int result = 0;
  struct stat st;
  if (fstat(fd, &st) == 0)
  {
    int64_t n = st.st_size < max_len ? st.st_size : max_len;
    int len = n > 0 ? get_nearest_crypted_len((int)n, FILE_MAIN) : 0;
    if (len > 0 && pread(fd, buf, (size_t)len, st.st_size - len) == len) result = len;
  }
  close(fd);
  return result;
}

void init_main_thread_id()
{
  // Must run on the main thread. Until it has, is_main_thread returns false everywhere, and
  // console output takes the smaller buffer.
  main_thread_id = (intptr_t)pthread_self();
}
intptr_t get_main_thread_id()
{
  return main_thread_id;
}
intptr_t get_current_thread_id()
{
  return (intptr_t)pthread_self();
}
bool is_main_thread()
{
  return main_thread_id != 0 && (intptr_t)pthread_self() == main_thread_id;
}

static bool zarvo_demo_mode = false;
static int demo_timeout_ms = 0;
static int demo_idle_start = 0;

void zarvo_force_demo_mode(bool demo, int timeout_ms)
{
  measure_cpu_freq();
  zarvo_demo_mode = demo;
  demo_timeout_ms = timeout_ms;
  // The idle time counts from the switch, not from an earlier reset.
  zarvo_demo_reset_idle_timer();
  const ZarvoSafeArg a[] = {demo ? "DEMO" : "normal", timeout_ms, demo_idle_start};
  logmessage_fmt(LOGLEVEL_DEBUG, "force %s mode, timeout=%d ms, idleStartT=%d", a, 3);
}
bool zarvo_is_demo_mode()
{
  return zarvo_demo_mode;
}
void zarvo_demo_reset_idle_timer()
{
  demo_idle_start = get_time_msec();
}
bool zarvo_demo_check_idle_timeout()
{
  // A timeout of 0 turns the check off. With an idle start of 10000 and a timeout of 60000 it
  // first returns true at 70000 ms.
  return zarvo_demo_mode && demo_timeout_ms != 0 && get_time_msec() >= demo_idle_start + demo_timeout_ms;
}
void zarvo_demo_idle_timer_set_IS(bool) {}
void zarvo_demo_final_quit(const char *) {}
