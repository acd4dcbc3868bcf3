// The resource patcher hook, set to the launcher's patcher until replaced.
#include "gameResPatch.h"

#include "gameResPatcher.h"

#include <kernel/log.h>

#include <atomic>
#include <limits.h>

namespace
{
// Sends resource patches to whichever patcher is installed, held in an atomic pointer that starts
// out as launcher_patcher. A null pointer turns patching off, and a call then logs and returns
// false.
bool launcher_patcher(IGameResPatchProgressBar *progress, const char *root, const char *mount_folder, const void *patch,
                      size_t patch_size, bool dry_run, const char *cache_name, const char *pack_list_name)
{
  // The patcher takes an int size; an image that large is no header image.
  if (patch_size > size_t(INT_MAX)) return false;
  // The argument order, root first and an int size, selects the other overload; the one below,
  // with progress first, would come back here through the hook. A result of 0 or more counts as
  // success.
  return patch_update_game_resources_mem(root, patch, int(patch_size), mount_folder, progress, dry_run, cache_name,
                                         pack_list_name) >= 0;
}

std::atomic<game_res_patcher_t> patcher{&launcher_patcher};
} // namespace

game_res_patcher_t set_game_res_patcher(game_res_patcher_t p)
{
  return patcher.exchange(p);
}

bool patch_update_game_resources_mem(IGameResPatchProgressBar *progress, const char *root, const char *mount_folder,
                                     const void *patch, size_t patch_size, bool dry_run, const char *cache_name,
                                     const char *pack_list_name)
{
  // Read once into a local, so a set_game_res_patcher call on another thread cannot make it null
  // between the test and the call.
  game_res_patcher_t p = patcher.load();
  if (!p)
  {
    debug("No resource patcher: patch of %d bytes for %s/%s skipped", (int)patch_size, root ? root : "",
          mount_folder ? mount_folder : "");
    return false;
  }
  return p(progress, root, mount_folder, patch, patch_size, dry_run, cache_name, pack_list_name);
}
