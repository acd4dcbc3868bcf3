// The launcher's crash-report hooks.
#include "crashHooks.h"

#include <breakpad/binder.h>
#include <kernel/hooks.h>
#include <kernel/log.h>

#include <unistd.h>

CrashHookServices crash_hook_services;
const char *crash_report_host = "crash-reports.invalid";

namespace
{
void nothing_unless_silent(const breakpad::CrashInfo &) {}
} // namespace

bool enable_breakpad()
{
  breakpad::Product product;
  product.name = "QuelmarchZaLauncher";
  if (crash_hook_services.exeVersion)
    if (const char *v = crash_hook_services.exeVersion()) product.version = v;

  breakpad::Configuration c;
  const char *dir = get_log_directory();
  if (dir && *dir) c.dump_dir = dir;
  const char *log = get_log_filename();
  c.log_file = log ? log : "";
  c.user_agent = "QM";
  c.uploader = "bpreport";
  // Dumps hold process memory: they travel only over TLS with checked certificates.
  c.url.printf(0, "https://%s/submit", crash_report_host);
  c.silent = 0;
  c.flags[0] = 0, c.flags[1] = 1, c.flags[2] = 0;
  c.post_dump_cb = crash_counter_hook;
  c.post_dump_unless_silent_cb = nothing_unless_silent;
  c.pre_dump_cb = nullptr;
  breakpad::init(product, c);
  zgs_fatal_handler = crash_fatal_handler;
  return breakpad::is_enabled();
}

void shutdown_breakpad()
{
  breakpad::shutdown();
}

void reconfigure_breakpad(const char *name, const char *version)
{
  breakpad::Product p(false);
  p.name = name ? name : "";
  p.version = version ? version : "";
  breakpad::configure(p);
}

void force_dump(const char *file, int line, const char *message)
{
  breakpad::CrashInfo ci{};
  ci.message = message;
  ci.file = file;
  ci.line = line;
  breakpad::dump(ci);
}

bool crash_fatal_handler(const char *msg, const char *, const char *file, int line)
{
  // The box waits for the user; the watchdog must not take that for a hang.
  if (crash_hook_services.setWatchdogEnabled) crash_hook_services.setWatchdogEnabled(false);
  if (crash_hook_services.errorMessage) crash_hook_services.errorMessage("Fatal error", msg);
  if (crash_hook_services.setWatchdogEnabled) crash_hook_services.setWatchdogEnabled(true);
  breakpad::CrashInfo ci{};
  ci.message = msg;
  ci.file = file;
  ci.line = line;
  breakpad::dump(ci);
  return true;
}

void crash_counter_hook(const breakpad::CrashInfo &info)
{
  if (!crash_hook_services.sendCrashStat || !crash_hook_services.sendCrashStat())
    debug("Could not send crash stat to statsd, because stat sender was already shut down");
  // A dump asked for (a fatal error, force_dump) returns to its caller;
  // after a real crash nothing of the process can be trusted to run on,
  // not even the exit handlers.
  if (!info.requested)
  {
    flush_debug_file();
    _exit(1);
  }
}
