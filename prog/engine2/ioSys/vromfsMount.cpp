// The mount table of read-only images, and the file layer's view of it.
//
// Mounted images fill slots 0..n-1 without gaps, in search order. Every
// operation runs under one recursive lock; only the empty-table test at the
// start of a lookup is made without it. The table installs itself as the file
// layer's image lookup during static initialisation, so zf_open, zf_stat and
// the file searches see the mounted images first.
#include <ioSys/virtualRomFs.h>
#include <osApiWrappers/zarVromfsLookup.h>
#include <osApiWrappers/zarCritSec.h>
#include <osApiWrappers/zarDirectory.h>
#include <osApiWrappers/zarLocalConv.h>
#include <debug/zarvoAssert.h>
#include <debug/zarvoLog.h>

#include <atomic>
#include <stdio.h>
#include <string.h>

namespace
{
// Three parallel arrays share one index, so a change to the order of images must move the paths
// and lengths with it. The table stores pointers and frees neither images nor paths.
struct MountTable final : IVromfsLookup
{
  // The spare last element is never written, so a null follows the last image even when the table
  // is full.
  VirtualRomFsData *images[VROMFS_MAX_MOUNTED + 1] = {};
  char *mountPaths[VROMFS_MAX_MOUNTED] = {};
  int mountPathLengths[VROMFS_MAX_MOUNTED] = {};
  std::atomic<int> count{0};
  WinCritSec lock{"vromfs"};

  MountTable() { zar_set_vromfs_lookup(this); }
  ~MountTable()
  {
    // Clears the hook only while it still points here, so a lookup installed later by someone else
    // stays in place.
    if (zar_get_vromfs_lookup() == this) zar_set_vromfs_lookup(nullptr);
  }

  // Compares pointers, and the caller must hold the lock. An image mounted twice resolves to its
  // earlier slot.
  int slotOf(VirtualRomFsData *fs) const
  {
    for (int i = 0, n = count.load(std::memory_order_relaxed); i < n; i++)
      if (images[i] == fs) return i;
    return -1;
  }
  // Normalizes the caller's buffer in place and keeps that pointer, so the buffer must be writable
  // and outlive the mount. A null path gets length 0, which lookups treat as no prefix.
  void setPath(int i, char *path)
  {
    if (path)
    {
      zd_simplify_fname_c(path);
      zd_strlwr(path);
    }
    mountPaths[i] = path;
    mountPathLengths[i] = path ? (int)strlen(path) : 0;
  }

  bool findFile(const char *name, VromfsFileInfo *out) override
  {
    VirtualRomFsData *fs = nullptr;
    GenSlice<const char> d = vromfs_get_file_data(name, out ? &fs : nullptr);
    // Null means not found. An empty file still passes, because relocation gives zero-length
    // entries the non-null pointer 1.
    if (!d.data()) return false;
    if (out)
    {
      // For a pack the pointer value is a position in the image file, not an address, so it goes
      // out as packOffset and data stays null.
      out->data = fs->isPack() ? nullptr : d.data();
      out->size = d.size();
      out->packFileName = fs->packFileName;
      out->packOffset = fs->isPack() ? (int64_t)(uintptr_t)d.data() : 0;
      out->firstPriority = fs->firstPriority;
      out->mtime = fs->mtime;
    }
    return true;
  }
  void forEachImage(void (*fn)(void *ctx, const VromfsImageView &image), void *ctx) override
  {
    // The lock is held across the callbacks and n is read once, so fn must not unmount images: the
    // cleared last slot would then be dereferenced.
    WinAutoLock g(lock);
    for (int i = 0, n = count.load(std::memory_order_relaxed); i < n; i++)
    {
      const VromfsImageView v{mountPaths[i], images[i]->fileNames.ptr, images[i]->fileNames.count};
      fn(ctx, v);
    }
  }
};

MountTable table;

// Bisection over the sorted name table; -1 when the name is not there.
int64_t find_name(const VirtualRomFsData *fs, const char *name)
{
  const int64_t n = fs->fileNames.count;
  if (!n) return -1;
  const char *const *t = fs->fileNames.ptr;
  int c = strcmp(name, t[0]);
  if (c < 0) return -1;
  if (c == 0) return 0;
  if (n == 1) return -1;
  c = strcmp(name, t[n - 1]);
  if (c > 0) return -1;
  if (c == 0) return n - 1;
  // Both ends are already ruled out, so the name can only lie strictly between lo and hi. With n =
  // 5 and a name between t[1] and t[2], mid goes 2, then 1, then 1 again, which equals lo and ends
  // the search.
  int64_t lo = 0, hi = n - 1;
  for (;;)
  {
    const int64_t mid = (lo + hi) / 2;
    if (mid == lo) return -1;
    c = strcmp(name, t[mid]);
    if (c == 0) return mid;
    (c < 0 ? hi : lo) = mid;
  }
}
} // namespace

void add_vromfs(VirtualRomFsData *fs, bool insert_first, char *mount_path)
{
  if (!fs) return;
  // Lookups bisect the names unguarded: an entry without a name would be followed.
  for (const char *n : fs->fileNames)
    if (!n)
    {
      // Relocation leaves a null name for entries flagged NO_NAME, so an image can load
      // successfully and still be turned away here.
      logerr("vromfs image with an unnamed entry is not mounted");
      return;
    }
  WinAutoLock g(table.lock);
  const int n = table.count.load(std::memory_order_relaxed);
  if (n >= VROMFS_MAX_MOUNTED)
  {
    ZAR_ASSERT_FAIL("0 && \"all vromfs are used, cannot add\"");
    return;
  }
  int slot = n;
  if (insert_first)
  {
    // The full-table check above leaves room for this shift by one. The new image then wins over
    // others holding the same name.
    memmove(&table.images[1], &table.images[0], n * sizeof(table.images[0]));
    memmove(&table.mountPaths[1], &table.mountPaths[0], n * sizeof(table.mountPaths[0]));
    memmove(&table.mountPathLengths[1], &table.mountPathLengths[0], n * sizeof(table.mountPathLengths[0]));
    slot = 0;
  }
  table.images[slot] = fs;
  table.setPath(slot, mount_path);
  table.count.store(n + 1, std::memory_order_release);
}

// Hands the path pointer back to the caller. Null means either that the image was not mounted or
// that it had no path.
char *remove_vromfs(VirtualRomFsData *fs)
{
  WinAutoLock g(table.lock);
  const int i = table.slotOf(fs);
  if (i < 0)
  {
    ZAR_ASSERT_FAIL("0 && \"try to remove fs which not added\"");
    return nullptr;
  }
  char *path = table.mountPaths[i];
  // With n = 4 and i = 1, tail is 2: slots 2 and 3 move down to 1 and 2, and slot 3 is cleared.
  const int n = table.count.load(std::memory_order_relaxed), tail = n - i - 1;
  memmove(&table.images[i], &table.images[i + 1], tail * sizeof(table.images[0]));
  memmove(&table.mountPaths[i], &table.mountPaths[i + 1], tail * sizeof(table.mountPaths[0]));
  memmove(&table.mountPathLengths[i], &table.mountPathLengths[i + 1], tail * sizeof(table.mountPathLengths[0]));
  table.images[n - 1] = nullptr;
  table.mountPaths[n - 1] = nullptr;
  table.mountPathLengths[n - 1] = 0;
  table.count.store(n - 1, std::memory_order_release);
  return path;
}

char *get_vromfs_mount_path(VirtualRomFsData *fs)
{
  WinAutoLock g(table.lock);
  const int i = table.slotOf(fs);
  return i < 0 ? nullptr : table.mountPaths[i];
}

// Returns the previous path, which the table no longer refers to. When the image is not mounted,
// the new path is neither stored nor altered.
char *set_vromfs_mount_path(VirtualRomFsData *fs, char *mount_path)
{
  WinAutoLock g(table.lock);
  const int i = table.slotOf(fs);
  if (i < 0) return nullptr;
  char *prev = table.mountPaths[i];
  table.setPath(i, mount_path);
  return prev;
}

GenSlice<const char> vromfs_get_file_data(const char *name, VirtualRomFsData **out_fs)
{
  if (out_fs) *out_fs = nullptr;
  if (!name || table.count.load(std::memory_order_acquire) == 0) return {};
  WinAutoLock g(table.lock);
  char buf[ZARVO_MAX_PATH];
  // Normalization edits in place, so it works on a copy. Image names are compared exactly, so they
  // must already be in this simplified lower-case form to be found.
  snprintf(buf, sizeof(buf), "%s", name);
  zd_simplify_fname_c(buf);
  zd_strlwr(buf);
  for (int i = 0, n = table.count.load(std::memory_order_relaxed); i < n; i++)
  {
    VirtualRomFsData *fs = table.images[i];
    const char *rest = buf;
    // With a stored path "tex/", the name "tex/a.dds" is searched as "a.dds". Length 0 skips the
    // test and searches the whole name.
    if (const int l = table.mountPathLengths[i])
    {
      if (strncmp(buf, table.mountPaths[i], l) != 0) continue;
      rest = buf + l;
    }
    const int64_t idx = find_name(fs, rest);
    // A miss moves on to the next slot, so the earliest mounted match wins.
    if (idx < 0) continue;
    // A caller without the image cannot read a pack's offsets: the search ends here.
    if (fs->isPack() && !out_fs) return {};
    if (out_fs) *out_fs = fs;
    const VromfsFileData &d = fs->fileData[idx];
    return GenSlice<const char>(d.data, d.size);
  }
  return {};
}

GenSlice<VirtualRomFsData *> vromfs_get_entries()
{
  WinAutoLock g(table.lock);
  // The slice views the table's own array, so later mounts and removals change what it shows.
  return GenSlice<VirtualRomFsData *>(table.images, table.count.load(std::memory_order_relaxed));
}
