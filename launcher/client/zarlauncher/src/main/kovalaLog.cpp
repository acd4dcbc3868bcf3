// The updater library's debug text in the engine log.
#include "launcherMain.h"

#include <kernel/log.h>

#include <ctype.h>
#include <string.h>
#include <string>

namespace
{
// The BitTorrent engine's alerts outnumber every other line many times over:
// they go at remark level, below debug, unless they tell of a fault, which
// makes them warnings. Whole words only: the session's statistics name
// counters such as "peer.error_peers".
int line_level(const char *text, size_t n)
{
  static const char ALERT[] = "libtorrent alert: ";
  if (strncmp(text, ALERT, sizeof(ALERT) - 1) != 0) return LOGLEVEL_DEBUG;
  for (size_t i = sizeof(ALERT) - 1; i < n;)
  {
    size_t j = i;
    while (j < n && (isalnum((unsigned char)text[j]) || text[j] == '_' || text[j] == '.')) j++;
    std::string word(text + i, j - i);
    for (char &c : word) c = char(tolower((unsigned char)c));
    if (word == "error" || word == "failed" || word == "failure" || word == "warning") return LOGLEVEL_WARN;
    i = j == i ? j + 1 : j;
  }
  return LOGLEVEL_REMARK;
}
} // namespace

void kovala_debug_to_log(const char *text)
{
  // The library may send a line's end on its own after the line.
  if (!text || !*text || (text[0] == '\n' && !text[1])) return;
  const size_t n = strlen(text);
  const int level = line_level(text, n);
  // A line that brings its own end gets no second one.
  if (text[n - 1] == '\n') __log_set_ctx_ln(false);
  logmessage(level, "%s", text);
}
