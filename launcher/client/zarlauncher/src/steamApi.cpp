// The launcher's stand-in of the Steam layer: big-picture detection; no client.
#include "steamApi.h"

#include <kernel/log.h>

#include <atomic>
#include <stdlib.h>

namespace steamapi
{
namespace
{
std::atomic<int> started_app_id{0};
}

void set_started_app_id(int app_id)
{
  started_app_id = app_id;
}

bool is_running()
{
  return false;
}

bool is_overlay_enabled()
{
  return false;
}

void open_web(const char *url)
{
  debug("steamapi::open_web(\"%s\"): the Steam client is not bound", url ? url : "");
}

bool is_big_picture_active()
{
  if (!started_app_id) return false;
  const char *v = getenv("SteamTenfoot");
  return v && *v && *v != '0';
}
} // namespace steamapi
