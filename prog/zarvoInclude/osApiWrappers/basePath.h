// Base paths against which the file layer resolves relative names, tried in
// slot order ("%s%s": a base path ends with its own '/'). Built at start-up
// before other threads run; not locked.
#pragma once

enum
{
  ZAR_MAX_BASE_PATHS = 48,
  ZAR_BASE_PATH_POOL_SIZE = 4096,
};

// Slots filled from 0 without gaps; the first null slot ends the list.
extern const char *zf_base_path[ZAR_MAX_BASE_PATHS];

int zd_add_base_path(const char *path, bool prepend = false);
const char *zd_remove_base_path(const char *path);
void zd_clear_base_paths();
void zd_dump_base_paths();
