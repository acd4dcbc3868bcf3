// The list of base paths and the pool that holds their texts.
//
// Invariant: slots 0..n-1 hold pointers into `pool` (n <= 48), the rest are
// null; removed entries leave their text in the pool as garbage until a
// compaction, which an add triggers only when the pool would overflow.
#include <osApiWrappers/basePath.h>
#include <kernel/log.h>
#include <osApiWrappers/localConv.h>

#include <string.h>

const char *zf_base_path[ZAR_MAX_BASE_PATHS] = {};

static char pool[ZAR_BASE_PATH_POOL_SIZE];
static int pool_used = 0;
static int removals = 0;

static int used_slots()
{
  int n = 0;
  while (n < ZAR_MAX_BASE_PATHS && zf_base_path[n]) n++;
  return n;
}

static void compact_pool()
{
  static char tmp[ZAR_BASE_PATH_POOL_SIZE];
  int pos = 0;
  for (int i = 0; i < ZAR_MAX_BASE_PATHS && zf_base_path[i]; i++)
  {
    size_t l = strlen(zf_base_path[i]) + 1;
    memcpy(tmp + pos, zf_base_path[i], l);
    zf_base_path[i] = pool + pos;
    pos += (int)l;
  }
  memcpy(pool, tmp, (size_t)pos);
  pool_used = pos;
  removals = 0;
}

static const char *pool_store(const char *path)
{
  size_t l = strlen(path) + 1;
  if (pool_used + l > sizeof(pool) && removals > 0) compact_pool();
  if (pool_used + l > sizeof(pool)) return nullptr;
  char *dst = pool + pool_used;
  memcpy(dst, path, l);
  pool_used += (int)l;
  return dst;
}

int zd_add_base_path(const char *path, bool prepend)
{
  if (!path) return 0;
  int n = used_slots();
  for (int i = 0; i < n; i++)
    if (zd_stricmp(zf_base_path[i], path) == 0) return 0;
  if (n >= ZAR_MAX_BASE_PATHS) return 0;
  const char *text = pool_store(path);
  if (!text) return 0;
  if (prepend)
  {
    memmove(&zf_base_path[1], &zf_base_path[0], sizeof(zf_base_path[0]) * (size_t)n);
    zf_base_path[0] = text;
  }
  else
    zf_base_path[n] = text;
  return 1;
}

const char *zd_remove_base_path(const char *path)
{
  if (!path) return nullptr;
  int n = used_slots();
  for (int i = 0; i < n; i++)
    if (zd_stricmp(zf_base_path[i], path) == 0)
    {
      const char *removed = zf_base_path[i];
      memmove(&zf_base_path[i], &zf_base_path[i + 1], sizeof(zf_base_path[0]) * (size_t)(n - i - 1));
      zf_base_path[n - 1] = nullptr;
      removals++;
      return removed;
    }
  return nullptr;
}

void zd_clear_base_paths()
{
  memset(zf_base_path, 0, sizeof(zf_base_path));
  pool_used = 0;
  removals = 0;
}

void zd_dump_base_paths()
{
  debug("Base path list:");
  for (int i = 0; i < ZAR_MAX_BASE_PATHS && zf_base_path[i]; i++) debug("%i: '%s'", i, zf_base_path[i]);
  debug("End of base path list");
}
