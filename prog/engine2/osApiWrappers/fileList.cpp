// File lists gathered from the mounted read-only images and from real folders.
#include <osApiWrappers/findFiles.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>
#include <osApiWrappers/aux_/vromfsLookup.h>

#include <stdio.h>
#include <string.h>

namespace
{
void add(DynTab<SimpleString> &list, const char *a, const char *b)
{
  char buf[ZARVO_MAX_PATH * 2];
  snprintf(buf, sizeof(buf), "%s%s", a, b);
  list.emplace_back(buf);
}

// The length test comes first because s + sl - xl would otherwise point before the string. An
// empty suffix matches every name.
bool ends_with(const char *s, size_t sl, const char *suffix, size_t xl)
{
  return sl >= xl && memcmp(s + sl - xl, suffix, xl) == 0;
}

// Arguments and running count of one image scan, handed through forEachImage's untyped context
// pointer. prefix and suffix must already be lower-cased, since scan_image compares bytes exactly.
struct VromfsFolderScan
{
  DynTab<SimpleString> *list;
  const char *prefix, *suffix;
  bool subdirs;
  int added;
};

// Adds an image's matching names with the mount path put back in front. With mount "data/" and
// prefix "data/ui/", inner is "ui/", so the stored name "ui/a.png" is listed as "data/ui/a.png".
// An image is skipped unless the prefix begins with its whole mount path.
void scan_image(void *ctx, const VromfsImageView &img)
{
  VromfsFolderScan &c = *(VromfsFolderScan *)ctx;
  const char *inner = c.prefix;
  const char *mount = img.mountPath && img.mountPath[0] ? img.mountPath : nullptr;
  if (mount)
  {
    size_t ml = strlen(mount);
    if (strncmp(c.prefix, mount, ml) != 0) return;
    inner = c.prefix + ml;
  }
  const size_t il = strlen(inner), xl = strlen(c.suffix);
  for (int64_t i = 0; i < img.count; i++)
  {
    const char *n = img.names[i];
    if (!n || strncmp(n, inner, il) != 0) continue;
    const char *rest = n + il;
    // A slash after the folder part means the file lies in a deeper folder.
    if (!c.subdirs && strchr(rest, '/')) continue;
    size_t rl = strlen(rest);
    // The suffix must fit in the part after the folder. For inner "ui/" and suffix "/a", the name
    // "ui/a" is refused although it ends that way, because rest is just "a".
    if (rl < xl || !ends_with(n, il + rl, c.suffix, xl)) continue;
    add(*c.list, mount ? mount : "", n);
    c.added++;
  }
}

int scan_real(DynTab<SimpleString> &list, const char *folder, const char *suffix, bool subdirs)
{
  int added = 0;
  char mask[ZARVO_MAX_PATH];
  FindData fd;
  snprintf(mask, sizeof(mask), "%s/*%s", folder, suffix);
  if (zd_find_first(mask, 0, &fd))
  {
    do {
      char buf[ZARVO_MAX_PATH * 2];
      snprintf(buf, sizeof(buf), "%s/%s", folder, fd.name);
      list.emplace_back(buf);
      added++;
    } while (zd_find_next(&fd));
    zd_find_close(&fd);
  }
  if (!subdirs) return added;

  snprintf(mask, sizeof(mask), "%s/*", folder);
  // ZD_FIND_DIRS adds folders to the files listed, so entries are filtered by attribute before the
  // recursion.
  if (zd_find_first(mask, ZD_FIND_DIRS, &fd))
  {
    do {
      if (!(fd.attr & 0x10)) continue;
      static const char *const skip[] = {"cvs", ".svn", ".git", ".", ".."};
      bool skipped = false;
      for (const char *s : skip) skipped = skipped || zd_stricmp(fd.name, s) == 0;
      if (skipped) continue;
      char sub[ZARVO_MAX_PATH * 2];
      snprintf(sub, sizeof(sub), "%s/%s", folder, fd.name);
      // This enumeration stays open during the recursion, so every nesting level holds one of the
      // 32 pooled find states. Once they run out, deeper folders look empty.
      added += scan_real(list, sub, suffix, true);
    } while (zd_find_next(&fd));
    zd_find_close(&fd);
  }
  return added;
}
} // namespace

// Appends to the list without clearing it and returns how many names were added. Images come
// before real folders, and a file present in both is listed twice.
int find_files_in_folder(DynTab<SimpleString> &list, const char *folder, const char *suffix, bool vromfs, bool realfs,
                         bool subdirs)
{
  if (!folder || !*folder) folder = ".";
  if (!suffix) suffix = "";
  int added = 0;
  if (vromfs)
    if (IVromfsLookup *v = zar_get_vromfs_lookup())
    {
      char prefix[ZARVO_MAX_PATH], lsuffix[ZARVO_MAX_PATH];
      // The added slash keeps folder "ui" from matching "ui2/a.png". Only these copies are
      // lower-cased; the real scan gets the caller's spelling.
      snprintf(prefix, sizeof(prefix), "%s/", folder);
      zd_simplify_fname_c(prefix);
      zd_strlwr(prefix);
      snprintf(lsuffix, sizeof(lsuffix), "%s", suffix);
      zd_strlwr(lsuffix);
      VromfsFolderScan c{&list, prefix, lsuffix, subdirs, 0};
      v->forEachImage(scan_image, &c);
      added += c.added;
    }
  if (realfs) added += scan_real(list, folder, suffix, subdirs);
  return added;
}

// Matches on the end of the stored name, so "a.txt" finds "ui/a.txt" and also "ui/data.txt". The
// result is the number of names appended, 0 when no lookup is installed.
int find_file_in_vromfs(DynTab<SimpleString> &list, const char *name)
{
  IVromfsLookup *v = zar_get_vromfs_lookup();
  if (!v || !name) return 0;
  struct Ctx
  {
    DynTab<SimpleString> *list;
    char name[ZARVO_MAX_PATH];
    int added;
  } c{&list, {}, 0};
  snprintf(c.name, sizeof(c.name), "%s", name);
  zd_strlwr(c.name);
  v->forEachImage(
      [](void *p, const VromfsImageView &img)
      {
        Ctx &c = *(Ctx *)p;
        const char *mount = img.mountPath && img.mountPath[0] ? img.mountPath : "";
        size_t nl = strlen(c.name);
        for (int64_t i = 0; i < img.count; i++)
          if (img.names[i] && ends_with(img.names[i], strlen(img.names[i]), c.name, nl))
          {
            add(*c.list, mount, img.names[i]);
            c.added++;
          }
      },
      &c);
  return c.added;
}
