// The crash-report binder over our minidump writer.
#include <breakpad/binder.h>

#include "minidumpWriter.h"

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <util/unicodeConv.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace breakpad
{
namespace
{
// Holds the state of crash reporting and turns a crash or a requested dump into a minidump plus an
// uploader process. init() copies the configuration into one Context and hands it to the exception
// handler, which passes it back as ctx. filter() completes the crash information before a dump,
// and upload() launches the uploader and runs the user's callbacks afterwards. dump() enters the
// same handler with information supplied by the caller. Apart from init() and shutdown(), the
// public calls do nothing useful until a context exists.
struct Context
{
  Configuration config;
  Product product{false};
  CrashInfo info;
};

Context *context = nullptr;
minidump::ExceptionHandler *handler = nullptr;

// The uploader's command line lives in static storage: it is built after a crash.
const char *argv_storage[MAX_CLI_ARGUMENTS + 1];
// Large enough for any 64-bit value: at most 20 characters and the terminator.
char crash_time_text[32];

// Goes field by field, so a member added to Configuration must be added here too or it will keep
// its default.
void copy_config(Configuration &to, const Configuration &from)
{
  to.silent = from.silent;
  memcpy(to.flags, from.flags, sizeof(to.flags));
  to.url = from.url.str();
  to.user_agent = from.user_agent.str();
  to.dump_dir = from.dump_dir.str();
  to.log_file = from.log_file.str();
  to.files.clear();
  for (const String &f : from.files) to.files.push_back(String(f.str(), midmem));
  to.uploader = from.uploader.str();
  to.system_id = from.system_id.str();
  to.stats_host = from.stats_host.str();
  to.crash_type = from.crash_type.str();
  to.post_dump_cb = from.post_dump_cb;
  to.post_dump_unless_silent_cb = from.post_dump_unless_silent_cb;
  to.pre_dump_cb = from.pre_dump_cb;
  to.reserved = from.reserved;
}

// Decimal text without the formatter, for the crash path.
void decimal(char *out, int64_t v)
{
  char tmp[24];
  int n = 0;
  const bool neg = v < 0;
  // Negating in unsigned arithmetic also handles the lowest int64_t, whose negation does not fit
  // the signed type.
  uint64_t u = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  // Digits come out lowest first, 407 as 7, 0, 4, and are reversed below. The do loop makes zero
  // print as "0".
  do tmp[n++] = char('0' + u % 10);
  while ((u /= 10) != 0);
  int k = 0;
  if (neg) out[k++] = '-';
  while (n) out[k++] = tmp[--n];
  out[k] = 0;
}

void say(const char *text)
{
  if (text)
    for (ssize_t n = (ssize_t)strlen(text); n > 0;)
    {
      // write() may accept only part of the text, so the loop goes on with the rest and gives up
      // on an error.
      ssize_t w = write(2, text, size_t(n));
      if (w <= 0) break;
      text += w, n -= w;
    }
}

// In the child: the argument list, then the uploader in place of the child.
[[noreturn]] void run_uploader(const minidump::MinidumpDescriptor &descriptor)
{
  // The forked child has its own copy of the parent's memory, so these strings stay valid up to
  // execv() whatever the parent does with the context.
  const Configuration &c = context->config;
  const Product &p = context->product;
  const CrashInfo &ci = context->info;
  int i = 0;
  auto arg = [&](const char *a)
  {
    // The array has one slot more than this limit, kept for the closing null. A null value becomes
    // an empty argument so that later flags and values stay paired.
    if (i < MAX_CLI_ARGUMENTS) argv_storage[i++] = a ? a : "";
  };
  decimal(crash_time_text, ci.time);
  arg(c.uploader);
  arg("--Version"), arg(p.version);
  arg("--ProductName"), arg(ci.product_name ? ci.product_name : p.name.str());
  arg("--BuildID"), arg(p.build_id);
  arg("--StartupTime"), arg(p.startup_time);
  arg("--ReleaseChannel"), arg(p.release_channel);
  arg("--Comments"), arg(p.comments);
  arg("--Hang"), arg(ci.hang == 1 ? "1" : "0");
  arg("--CrashTime"), arg(crash_time_text);
  arg("--log"), arg(c.log_file);
  arg("--silent"), arg(c.silent ? "1" : "0");
  arg("--dump_path"), arg(descriptor.path());
  arg("--url"), arg(c.url);
  arg("--useragent"), arg(c.user_agent);
  if (!c.stats_host.empty()) arg("--statshost"), arg(c.stats_host);
  arg("--crashtype"), arg(ci.crash_type ? ci.crash_type : c.crash_type.str());
  if (!c.system_id.empty()) arg("--systemid"), arg(c.system_id);
  // Files past the limit are left out, whole pairs only.
  for (const String &f : c.files)
    if (i + 2 <= MAX_CLI_ARGUMENTS) arg("--file"), arg(f);
  argv_storage[i] = nullptr;

  errno = 0;
  execv(c.uploader.str(), (char *const *)argv_storage);
  // execv() returns only on failure. Its errno is saved at once because the writes below may
  // change it.
  const int err = errno;
  char code[24];
  decimal(code, err);
  say(p.name), say(": Could not execute "), say(c.uploader), say(": ("), say(code), say(") "), say(strerrordesc_np(err)),
      say("\n");
  // _exit() skips the exit handlers and stdio buffers inherited from the crashed process.
  _exit(127);
}
} // namespace

Product::Product(bool defaults)
{
  if (!defaults) return;
  version = "0.0.0.0";
  name = "Unknown";
  char month[16] = "", day[16] = "", year[16] = "", hh[3] = "", mm[3] = "", ss[3] = "";
  // A missing build date or time leaves its parts empty. The id is joined as year, month, day and
  // time without separators, so 12:34:56 contributes 123456.
  if (zarvo_exe_build_date) sscanf(zarvo_exe_build_date, "%15s %15s %15s", month, day, year);
  if (zarvo_exe_build_time) sscanf(zarvo_exe_build_time, "%2[^:]:%2[^:]:%2s", hh, mm, ss);
  build_id.printf(0, "%s%s%s%s%s%s", year, month, day, hh, mm, ss);
  startup_time.printf(0, "%llu", (unsigned long long)::time(nullptr));
  release_channel = "dev";
}

void init(const Product &product, const Configuration &configuration)
{
  // A second init() is refused until shutdown() has run.
  if (context || handler)
  {
    ZAR_ASSERT_FAIL("!context && !handler");
    return;
  }
  if (configuration.dump_dir.empty())
  {
    ZAR_ASSERT_FAIL("!directory.empty()");
    return;
  }
  context = new Context;
  copy_config(context->config, configuration);
  configure(product);
  memset(&context->info, 0, sizeof(context->info));
  minidump::MinidumpDescriptor descriptor(context->config.dump_dir);
  // Created last, since its callbacks receive the context and expect it to be filled in.
  handler = new minidump::ExceptionHandler(descriptor, filter, upload, context, true, -1);
  ZAR_ASSERT(handler);
}

void shutdown()
{
  // The handler holds a pointer to the context, so it goes first.
  delete handler;
  handler = nullptr;
  delete context;
  context = nullptr;
}

bool is_enabled()
{
  return context && handler;
}

// Points at the live configuration: edits affect later reports, and the pointer dies with
// shutdown().
Configuration *get_configuration()
{
  return context ? &context->config : nullptr;
}

void configure(const Product &product)
{
  if (!context) return;
  Product &p = context->product;
  String Product::*fields[] = {&Product::version,         &Product::name,    &Product::build_id, &Product::startup_time,
                               &Product::release_channel, &Product::comments};
  // Only non-empty fields overwrite, so a partly filled Product updates just those; a field cannot
  // be cleared this way.
  for (String Product::*f : fields)
    if (!(product.*f).empty()) p.*f = (product.*f).str();
}

void add_file_to_report(const char *path)
{
  if (!context || !path || !*path) return;
  // Duplicates are kept, and remove_file_from_report() takes out only the first match.
  context->config.files.push_back(String(path, midmem));
}

void remove_file_from_report(const char *path)
{
  if (!context || !path || !*path) return;
  DynTab<String> &files = context->config.files;
  for (int i = 0; i < files.size(); i++)
    if (strcmp(files[i].str(), path) == 0)
    {
      files.erase(i);
      return;
    }
}

void dump(const CrashInfo &info)
{
  if (!context || !handler) return;
  // The text members are plain pointers, so the caller's strings must last until the report is
  // done.
  context->info = info;
  context->info.requested = 1;
  // A dump asked for carries the time it was asked at, as a crash does.
  if (!context->info.time) context->info.time = ::time(nullptr);

  minidump::AssertionInfo record;
  memset(&record, 0, sizeof(record));
  if (const char *msg = info.message)
  {
    // The message from just after the path that precedes its first ','.
    const char *expr = msg;
    // For "src/a.cpp,x > 0" the scan runs back from the comma to the slash and keeps "a.cpp,x >
    // 0". Without a comma, or a slash before it, the whole message is used.
    if (const char *comma = strchr(msg, ','))
      for (const char *p = comma; p > msg; p--)
        if (p[-1] == '/' || p[-1] == '\\')
        {
          expr = p;
          break;
        }
    utf8_to_utf16(expr, int(strlen(expr)), record.expression, 127);
  }
  if (info.file) utf8_to_utf16(info.file, int(strlen(info.file)), record.file, 127);
  record.line = uint32_t(info.line);
  // With neither message nor file there is nothing to record, so null is passed instead of an
  // empty record.
  handler->WriteMinidump(info.message || info.file ? &record : nullptr);
}

// Fills in only what is blank, so values given to dump() survive, and does so before the callback
// sees them.
void preprocess(void *ctx)
{
  CrashInfo &ci = static_cast<Context *>(ctx)->info;
  if (!ci.message) ci.message = "Exception";
  if (!ci.time) ci.time = ::time(nullptr);
  if (Callback cb = static_cast<Context *>(ctx)->config.pre_dump_cb) cb(ci);
}

bool filter(void *ctx)
{
  // Set first, so that the pre-dump callback already runs with the flag raised.
  g_debug_is_in_fatal = true;
  preprocess(ctx);
  return true;
}

void postprocess(void *ctx)
{
  Context *c = static_cast<Context *>(ctx);
  if (c->config.post_dump_unless_silent_cb && !c->config.silent) c->config.post_dump_unless_silent_cb(c->info);
  if (c->config.post_dump_cb) c->config.post_dump_cb(c->info);
  // Wiped only after both callbacks have read it; otherwise the next crash would inherit this
  // one's message and time.
  memset(&c->info, 0, sizeof(c->info));
}

bool upload(const minidump::MinidumpDescriptor &descriptor, void *ctx, bool succeeded)
{
  Context *c = static_cast<Context *>(ctx);
  if (!c->config.uploader.empty())
  {
    // Two forks: the uploader is nobody's child here and leaves no zombie,
    // and the caller waits only for the short-lived middle process.
    const pid_t middle = fork();
    if (middle == 0)
    {
      if (fork() == 0) run_uploader(descriptor);
      _exit(0);
    }
    // A failed fork gives -1 and skips the wait; a wait interrupted by a signal is repeated.
    if (middle > 0)
      while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR)
      {
      }
  }
  // Set before postprocess(), whose callbacks receive it as part of the crash information.
  c->info.written = succeeded ? 1 : 0;
  postprocess(ctx);
  return succeeded;
}

// Whoever installs this callback must pass a Context as ctx, because it is cast without a check.
FilterCb get_filter_cb()
{
  return filter;
}

UploadCb get_upload_cb()
{
  return upload;
}
} // namespace breakpad
