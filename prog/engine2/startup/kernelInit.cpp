// The kernel start-up step of the process entry, the stored instance handle
// and the default fatal-error reporter.
#include <startup/kernelInit.h>
#include <startup/globals.h>

#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>
#include <osApiWrappers/msgBox.h>
#include <osApiWrappers/process.h>
#include <util/zarvoSafeArg.h>

int g_rnd_seed = 0;

void check_cpuid() {}

void default_crt_init_kernel_lib()
{
  init_quit_crit_sec();
  set_memory_thread_safe(true);
  check_cpuid();
  zd_init_local_conv();
  init_main_thread_id();
}

void apply_hinstance(void *hinst, void *)
{
  win32_set_instance(hinst);
}

void messagebox_report_fatal_error(const char *title, const char *msg, const char *call_stack)
{
  if (zgs_execute_quiet) return;
  static char buf[8192];
  const ZarvoSafeArg args[] = {ZarvoSafeArg(msg ? msg : ""), ZarvoSafeArg(call_stack ? call_stack : "")};
  ZarvoSafeArg::print_fmt(buf, sizeof(buf), "%s\n%s", args, 2);
  buf[sizeof(buf) - 1] = 0;
  os_message_box(buf, title, 0);
}
