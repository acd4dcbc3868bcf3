// Folder enumeration over the base paths with a wildcard mask.
//
// An enumeration takes one state of a fixed pool of 32 from its first listed
// folder to its end or zd_find_close; a folder without a match gives its state
// back before the next base path is tried.
#include <osApiWrappers/findFiles.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/basePath.h>
#include <osApiWrappers/critSec.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace
{
struct RealFind
{
  struct dirent entry; // the last entry read
  const char *pattern; // the file-name part of the caller's mask
  char folder[ZARVO_MAX_PATH];
  char *folderEnd;
  DIR *dir; // null marks a free state
  bool withDirs;

  static RealFind rfPool[32];
  static WinCritSec critSec;
};
RealFind RealFind::rfPool[32];
WinCritSec RealFind::critSec;

RealFind *take_state(DIR *dir)
{
  WinAutoLock lock(RealFind::critSec);
  for (RealFind &s : RealFind::rfPool)
    if (!s.dir)
    {
      s.dir = dir;
      return &s;
    }
  return nullptr;
}

void release_state(FindData *fd)
{
  RealFind *s = (RealFind *)fd->state;
  if (!s) return;
  WinAutoLock lock(RealFind::critSec);
  if (s->dir) closedir(s->dir);
  memset((void *)s, 0, sizeof(*s));
  fd->state = nullptr;
}

bool is_dir_entry(RealFind &s, const dirent *e)
{
  if (e->d_type != DT_UNKNOWN) return e->d_type == DT_DIR;
  // Some file systems do not tell the type in the entry.
  struct stat st;
  snprintf(s.folderEnd, (size_t)(s.folder + sizeof(s.folder) - s.folderEnd), "%s", e->d_name);
  bool dir = stat(s.folder[0] ? s.folder : ".", &st) == 0 && S_ISDIR(st.st_mode);
  *s.folderEnd = 0;
  return dir;
}

bool read_next(FindData *fd)
{
  RealFind &s = *(RealFind *)fd->state;
  while (dirent *e = readdir(s.dir))
  {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (!wildcardfit(s.pattern, e->d_name)) continue;
    bool dir = is_dir_entry(s, e);
    if (dir && !s.withDirs) continue;
    memcpy(&s.entry, e, sizeof(s.entry));
    snprintf(fd->name, sizeof(fd->name), "%s", e->d_name);
    fd->attr = dir ? ZD_ATTR_DIR : ZD_ATTR_FILE;
    snprintf(s.folderEnd, (size_t)(s.folder + sizeof(s.folder) - s.folderEnd), "%s", e->d_name);
    struct stat st;
    if (stat(s.folder, &st) == 0)
    {
      fd->size = (int32_t)st.st_size;
      fd->atime = st.st_atime;
      fd->mtime = st.st_mtime;
      fd->ctime = st.st_ctime;
    }
    else
    {
      fd->size = 0;
      fd->atime = fd->mtime = fd->ctime = -1;
    }
    *s.folderEnd = 0;
    return true;
  }
  return false;
}

// Lists the mask's folder under one base path; true with the first match.
bool list_folder(FindData *fd, const char *base)
{
  char path[ZARVO_MAX_PATH], folder[ZARVO_MAX_PATH];
  snprintf(path, sizeof(path), "%s%s", base, fd->mask);
  zd_simplify_fname_c(path);
  zd_get_fname_location(folder, path);
  const char *pattern = zd_get_fname(fd->mask);
  // An empty folder part is the current folder.
  DIR *dir = opendir(folder[0] ? folder : ".");
  if (!dir) return false;
  RealFind *s = take_state(dir);
  if (!s)
  {
    closedir(dir);
    fd->state = nullptr;
    return false;
  }
  s->pattern = pattern ? pattern : "";
  snprintf(s->folder, sizeof(s->folder), "%s", folder);
  s->folderEnd = s->folder + strlen(s->folder);
  s->withDirs = (fd->flags & ZD_FIND_DIRS) != 0;
  fd->state = s;
  if (read_next(fd)) return true;
  release_state(fd);
  return false;
}

bool list_from(FindData *fd, int first)
{
  for (int i = first; i < ZAR_MAX_BASE_PATHS && zf_base_path[i]; i++)
    if (list_folder(fd, zf_base_path[i]))
    {
      fd->grp = i;
      return true;
    }
  fd->grp = -1;
  return false;
}
} // namespace

extern "C" bool zd_find_first(const char *mask, int flags, FindData *fd)
{
  if (!fd) return false;
  fd->grp = -1;
  fd->flags = (uint8_t)flags;
  fd->state = nullptr;
  snprintf(fd->mask, sizeof(fd->mask), "%s", mask ? mask : "");
  if (fd->mask[0] == '/')
  {
    if (list_folder(fd, ""))
    {
      fd->grp = -2;
      return true;
    }
    release_state(fd);
    return false;
  }
  return list_from(fd, 0);
}

extern "C" bool zd_find_next(FindData *fd)
{
  if (!fd) return false;
  if (fd->state)
  {
    if (read_next(fd)) return true;
    release_state(fd);
  }
  if (fd->grp == -2)
  {
    fd->grp = -1;
    return false;
  }
  if (fd->grp < 0 || fd->grp >= ZAR_MAX_BASE_PATHS) return false;
  return list_from(fd, fd->grp + 1);
}

extern "C" bool zd_find_close(FindData *fd)
{
  if (!fd || !fd->state || !(fd->grp == -2 || (fd->grp >= 0 && fd->grp < ZAR_MAX_BASE_PATHS))) return false;
  release_state(fd);
  return true;
}

bool wildcardfit(const char *mask, const char *name)
{
  for (;;)
  {
    if (*mask == '*')
    {
      while (*mask == '*') mask++;
      if (!*mask) return true;
      // Try each later position whose character can start the rest of the mask.
      for (; *name; name++)
        if ((*mask == '?' || *name == *mask) && wildcardfit(mask, name)) return true;
      return false;
    }
    if (!*mask) return !*name;
    if (!*name || (*mask != '?' && *mask != *name)) return false;
    mask++;
    name++;
  }
}
