// Names of the downloader's project states and metric words of its errors.
#include "kodCodes.h"
#include "kovala2Downloader.h"

namespace
{
// Indexed directly by the KOVALA2_DL_ state value, so the order must follow those constants, with
// "Other" last.
const char *const stateNames[] = {"Idle", "Checking", "Preparing", "Copying", "Downloading", "Finished", "Seeding", "Other"};
const char *const errorWords[] = {"error.unknown", "error.access", "error.space",  "error.running", "error.kop",
                                  "error.disk",    "error.unzip",  "error.locked", "error.network"};
} // namespace

const char *kod_state_name(int state)
{
  if (state < KOVALA2_DL_IDLE || state > KOVALA2_DL_OTHER) return stateNames[KOVALA2_DL_OTHER];
  return stateNames[state];
}

const char *kod_error_metric_word(int code)
{
  // The range test comes before the lookup, so a code below the first or above the last cannot
  // index outside errorWords.
  if (code < KOVALA2_DL_ERROR_UNKNOWN || code > KOVALA2_DL_ERROR_NETWORK) return errorWords[KOVALA2_DL_ERROR_UNKNOWN];
  return errorWords[code];
}
