// Steam big-picture detection.
#include "steamApi.h"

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

bool is_big_picture_active()
{
  if (!started_app_id) return false;
  const char *v = getenv("SteamTenfoot");
  return v && *v && *v != '0';
}
} // namespace steamapi
