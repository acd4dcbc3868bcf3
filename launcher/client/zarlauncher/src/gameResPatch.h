// The content driver's hook into the game-resource patcher, which applies
// the resource patches a manifest carries to the installed resource packs.
// The hook starts out as the launcher's own patcher; tests put others in its
// place, and none (null) logs and skips the patches.
#pragma once

#include "resPackHeaders.h"

#include <stddef.h>

// (progress, root folder, mount folder, patch image bytes and size, dry run,
// image cache name, pack list name) -> whether the packs were patched. May
// throw the engine's exception.
using game_res_patcher_t = bool (*)(IGameResPatchProgressBar *progress, const char *root, const char *mount_folder,
                                    const void *patch, size_t patch_size, bool dry_run, const char *cache_name,
                                    const char *pack_list_name);

// Installs the patcher (null: none); returns the previous one.
game_res_patcher_t set_game_res_patcher(game_res_patcher_t patcher);

bool patch_update_game_resources_mem(IGameResPatchProgressBar *progress, const char *root, const char *mount_folder,
                                     const void *patch, size_t patch_size, bool dry_run, const char *cache_name,
                                     const char *pack_list_name);
