// The game-resource patcher. Before a new game version downloads, it rebuilds
// the installed GRP2 and DxP2 packs in place against the new version's
// resource-header image (the new pack list and a header-cache file per pack):
// each rebuilt pack gets its new header and tables, the data of every item
// that exists unchanged somewhere in the old packs at its new offset, and
// zero bytes elsewhere, so the download that follows finds most pieces
// already correct. Best effort: a pack that cannot be rebuilt stays as it
// was, and the download repairs whatever is left wrong.
#pragma once

#include "resPackHeaders.h"

#include <osApiWrappers/files.h>

// Patches the packs of `root`/`mount` against the image `data` of `size`
// bytes, then stores the image as `root`/`mount`/`cache_fn`. Returns -1 when
// the run failed or was cancelled, 0 when there was no old header image
// (nothing is touched), else the percentage of the new packs' bytes that
// were reused. A dry run computes and logs everything and changes no file.
// Stream exceptions (a pack shorter than its header, a failed write) reach
// the caller after everything is released.
int patch_update_game_resources_mem(const char *root, const void *data, int size, const char *mount,
                                    IGameResPatchProgressBar *bar, bool dry_run, const char *cache_fn, const char *res_list_fn);
// The same with the image in a file (at most 128 MiB).
int patch_update_game_resources(const char *root, const char *image_file, const char *mount, IGameResPatchProgressBar *bar,
                                bool dry_run, const char *cache_fn, const char *res_list_fn);

// Copies `n` bytes between open files in 32 KiB pieces; false at the first short piece.
bool copy_file_data(file_ptr_t src, file_ptr_t dst, int n);
