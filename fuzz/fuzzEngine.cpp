// The engine's side of the fuzz frame: hooks that decline every fatal error
// and failed check, the launcher's DataBlock switches, and a log that is
// silent while fuzzing and counted in the replay.
#include "fuzzTarget.h"

#include <kernel/log.h>
#include <ioSys/dataBlock.h>
#include <osApiWrappers/localConv.h>
#include <kernel/hooks.h>

#include <atomic>
#include <stdio.h>
#include <stdlib.h>

namespace
{
std::atomic<int> complaints{0};

bool decline_fatal(const char *, const char *, const char *, int)
{
  complaints++;
  return false;
}

bool decline_assert(bool, const char *, int, const char *, const char *, const char *, const ZarvoSafeArg *, int)
{
  complaints++;
  return false;
}

#ifdef ZARVO_FUZZ_REPLAY
bool count_error(int level, const char *fmt, const ZarvoSafeArg *args, int count)
{
  char line[1024];
  ZarvoSafeArg::print_fmt(line, sizeof(line), fmt, args, count);
  fprintf(stderr, "[%c] %s\n", level == LOGLEVEL_FATAL ? 'F' : 'E', line);
  complaints++;
  return false;
}
#endif
} // namespace

void zfuzz::setup_engine()
{
  static const bool done = []
  {
    zd_init_local_conv();
    zgs_fatal_handler = &decline_fatal;
    zgs_assertion_handler = &decline_assert;
    // A fatal error would otherwise run the shutdown and report hooks before the handler declines.
    zgs_pre_shutdown_handler = nullptr;
    zgs_report_fatal_error = nullptr;
    DataBlock::fatalOnMissingVar = DataBlock::fatalOnBadVarType = false;
    DataBlock::fatalOnLoadFailed = DataBlock::fatalOnMissingFile = false;
    DataBlock::allowVarTypeChange = true;
#ifdef ZARVO_FUZZ_REPLAY
    const int errors[] = {LOGLEVEL_FATAL, LOGLEVEL_ERR};
    zgs_on_promoted_log_tag = &count_error;
    debug_setup_tags_raw(nullptr, 0, nullptr, 0, errors, 2);
#else
    const char *keep = getenv("ZARVO_FUZZ_LOG");
    if (!keep || !*keep || *keep == '0')
    {
      const int all[] = {LOGLEVEL_FATAL, LOGLEVEL_ERR, LOGLEVEL_WARN, LOGLEVEL_DEBUG, LOGLEVEL_REMARK};
      debug_setup_tags_raw(nullptr, 0, all, 5, nullptr, 0);
    }
#endif
    return true;
  }();
  (void)done;
}

int zfuzz::take_complaints()
{
  return complaints.exchange(0);
}
