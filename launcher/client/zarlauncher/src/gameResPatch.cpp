// The resource patcher hook.
#include "gameResPatch.h"

#include <kernel/log.h>

#include <atomic>

namespace
{
std::atomic<game_res_patcher_t> patcher{nullptr};
}

game_res_patcher_t set_game_res_patcher(game_res_patcher_t p)
{
  return patcher.exchange(p);
}

bool patch_update_game_resources_mem(IGameResPatchProgressBar *progress, const char *root, const char *mount_folder,
                                     const void *patch, size_t patch_size, bool dry_run, const char *cache_name,
                                     const char *pack_list_name)
{
  game_res_patcher_t p = patcher.load();
  if (!p)
  {
    debug("No resource patcher: patch of %d bytes for %s/%s skipped", (int)patch_size, root ? root : "",
          mount_folder ? mount_folder : "");
    return false;
  }
  return p(progress, root, mount_folder, patch, patch_size, dry_run, cache_name, pack_list_name);
}
