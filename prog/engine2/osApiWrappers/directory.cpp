// Existence tests, folder creation and removal, renaming and name resolution
// through the base paths.
#include <osApiWrappers/directory.h>
#include <osApiWrappers/basePath.h>
#include <osApiWrappers/aux_/fileHooks.h>
#include <osApiWrappers/aux_/vromfsLookup.h>
#include <kernel/assertion.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Removes one leading "./" or ".\", so "./a" becomes "a" and "././a" becomes "./a". Base paths are
// put in front by plain concatenation, so the prefix would otherwise end up in the middle of the
// joined path. On an empty string the test stops at n[0].
const char *drop_dot_slash(const char *n)
{
  return n[0] == '.' && (n[1] == '/' || n[1] == '\\') ? n + 2 : n;
}

// "%s%s" into buf (ZARVO_MAX_PATH bytes, cut at 515 characters); an empty base
// uses the name unchanged. Returns the length the join wanted.
int join(char *buf, const char *base, const char *name)
{
  int n = snprintf(buf, ZARVO_MAX_PATH, "%s%s", base, name);
  return n < 0 ? 0 : n;
}

// Calls f on the base paths in array order and stops at the first true. The first null entry ends
// the list, so a base path stored after a gap is not reached; with no base path set the result is
// false.
template<typename F> bool each_base_path(F f)
{
  for (int i = 0; i < ZAR_MAX_BASE_PATHS && zf_base_path[i]; i++)
    if (f(zf_base_path[i])) return true;
  return false;
}

bool readable(const char *path)
{
  // The hook can refuse a name before the disk is touched, and a refused name counts as
  // unreadable.
  if (auto hook = zar_on_file_pre_open)
    if (!hook(path)) return false;
  return access(path, R_OK) == 0;
}

// Creates every folder of `path` after its first `from` characters, then the path itself.
bool make_dirs(char *path, int from)
{
  // Cuts the string at each slash in turn, creates that prefix and puts the slash back: "a/b/c"
  // from 0 makes "a" and "a/b" here, and the last mkdir makes "a/b/c".
  for (char *p = path + from; *p; p++)
  {
    if (*p != '/') continue;
    *p = 0;
    // A leading slash leaves an empty prefix, and a two-character prefix such as "c:" names a
    // drive; neither can be created.
    bool skip = path[0] == 0 || (strlen(path) == 2 && path[1] == ':');
    if (!skip)
    {
      int ret = mkdir(path, 0777);
      int err = errno;
      ZAR_ASSERTF(ret == 0 || errno == EEXIST, "mkdir(\"%s\")=%d errno=%d", (const char *)path, ret, err);
    }
    *p = '/';
  }
  if (!path[0]) return true;
  return mkdir(path, 0777) == 0 || errno == EEXIST;
}
} // namespace

extern "C" bool zd_file_exist(const char *name)
{
  if (!name || !*name) return false;
  size_t l = strlen(name);
  if (name[l - 1] == '/' || name[l - 1] == '\\') return false;
  // Images are asked first, with the name as the caller gave it, before "./" is dropped.
  if (IVromfsLookup *v = zar_get_vromfs_lookup())
    if (v->findFile(name, nullptr)) return true;
  name = drop_dot_slash(name);
  char buf[ZARVO_MAX_PATH];
  if (name[0] == '/')
  {
    snprintf(buf, sizeof(buf), "%s", name);
    zd_simplify_fname_c(buf);
    if (readable(buf)) return true;
  }
  // An absolute name that was not readable by itself still gets here and is tried behind the base
  // paths.
  return each_base_path(
      [&](const char *base)
      {
        join(buf, base, name);
        return readable(buf);
      });
}

extern "C" bool zd_dir_exist(const char *name)
{
  if (!name) return false;
  name = drop_dot_slash(name);
  char buf[ZARVO_MAX_PATH];
  return each_base_path(
      [&](const char *base)
      {
        join(buf, base, name);
        return access(buf, F_OK) == 0;
      });
}

extern "C" bool zd_mkdir(const char *path)
{
  if (!path) return false;
  path = drop_dot_slash(path);
  char buf[ZARVO_MAX_PATH];
  if (path[0] == '/')
  {
    snprintf(buf, sizeof(buf), "%s", path);
    zd_simplify_fname_c(buf);
    return make_dirs(buf, 0);
  }
  char rel[ZARVO_MAX_PATH];
  snprintf(rel, sizeof(rel), "%s", path);
  zd_simplify_fname_c(rel);
  return each_base_path(
      [&](const char *base)
      {
        join(buf, base, rel);
        // Starting after the base keeps the loop from creating the base's own folders: base
        // "/data/" with "a/b" starts at 6 and makes "/data/a", then "/data/a/b". The clamp matters
        // when the join was cut inside the base, where the start would lie past the terminator.
        int from = (int)strlen(base);
        return make_dirs(buf, from < (int)strlen(buf) ? from : (int)strlen(buf));
      });
}

extern "C" bool zd_mkpath(const char *path)
{
  if (!path || !*path) return false;
  char buf[ZARVO_MAX_PATH];
  snprintf(buf, sizeof(buf), "%s", path);
  zd_simplify_fname_c(buf);
  char *slash = strrchr(buf, '/');
  // A bare file name has no folder part, so there is nothing to create.
  if (!slash) return true;
  *slash = 0;
  return zd_mkdir(buf);
}

// Stops at the first base path where the removal works, so a folder of the same name under a later
// one stays. rmdir refuses a folder that is not empty.
extern "C" bool zd_rmdir(const char *path)
{
  if (!path) return false;
  path = drop_dot_slash(path);
  char buf[ZARVO_MAX_PATH];
  return each_base_path(
      [&](const char *base)
      {
        join(buf, base, path);
        return rmdir(buf) == 0;
      });
}

extern "C" bool zd_erase(const char *path)
{
  if (!path) return false;
  path = drop_dot_slash(path);
  if (path[0] == '/') return remove(path) == 0;
  char buf[ZARVO_MAX_PATH];
  return each_base_path(
      [&](const char *base)
      {
        join(buf, base, path);
        return remove(buf) == 0;
      });
}

extern "C" bool zd_rename(const char *from, const char *to)
{
  if (!from || !to) return false;
  from = drop_dot_slash(from);
  to = drop_dot_slash(to);
  if (from[0] == '/') return rename(from, to) == 0;
  char f[ZARVO_MAX_PATH], t[ZARVO_MAX_PATH];
  // Both names get the same base path, and a failed rename moves on to the next one.
  return each_base_path(
      [&](const char *base)
      {
        int lf = join(f, base, from), lt = join(t, base, to);
        // A cut name would rename the wrong file: reported, and this base path skipped.
        int sprintf_result_len_ = lf > lt ? lf : lt;
        ZAR_ASSERT_RETURN((unsigned)sprintf_result_len_ < (unsigned)ZARVO_MAX_PATH, false);
        return rename(f, t) == 0;
      });
}

extern "C" char *zf_get_real_name(const char *name, bool must_exist)
{
  // The result normally lives in this one buffer, which the next call overwrites, so callers must
  // copy it if they keep it.
  static char buf[512];
  if (!name) return nullptr;
  if (name[0] == '/')
  {
    snprintf(buf, sizeof(buf), "%s", name);
    zd_simplify_fname_c(buf);
    if (must_exist && !readable(buf)) return nullptr;
    return buf;
  }
  for (int i = 0; i < ZAR_MAX_BASE_PATHS && zf_base_path[i]; i++)
  {
    const char *base = zf_base_path[i];
    if (base[0])
    {
      snprintf(buf, sizeof(buf), "%s%s", base, name);
      zd_simplify_fname_c(buf);
      // Without must_exist the first non-empty base path settles the name, with no look at the
      // disk.
      if (!must_exist) return buf;
      if (FILE *fp = fopen(buf, "rb"))
      {
        fclose(fp);
        return buf;
      }
      if (readable(buf)) return buf;
      continue;
    }
    snprintf(buf, sizeof(buf), "%s", name);
    zd_simplify_fname_c(buf);
    if (FILE *fp = fopen(buf, "rb"))
    {
      fclose(fp);
      return buf;
    }
    // Here the caller's own pointer is returned, not the buffer, so the result lives as long as
    // the argument does.
    if (readable(name)) return (char *)name;
  }
  return nullptr;
}
