// Folder enumeration with wildcard masks over the base paths, and file lists
// gathered from real folders and from the mounted read-only images.
#pragma once

#include <generic/zar_dynTab.h>
#include <util/simpleString.h>

#include <stdint.h>

enum
{
  ZD_FIND_DIRS = 0x10, // zd_find_first: return folders as well
  ZD_ATTR_FILE = 0x01,
  ZD_ATTR_DIR = 0x11,
};

// One enumeration, owned by the caller. Every zd_find_first that returned
// true must end with zd_find_close.
struct FindData
{
  int grp; // base path being listed; -1 before the first result and after the end, -2 for an absolute mask
  uint8_t flags;
  void *state;
  char mask[468];
  char name[516]; // the current entry, without its folder
  int64_t atime, mtime, ctime;
  int32_t size;
  int32_t attr;
};

extern "C"
{
  bool zd_find_first(const char *mask, int flags, FindData *fd);
  bool zd_find_next(FindData *fd);
  bool zd_find_close(FindData *fd);
}

// '*' matches any run, '?' one character, anything else itself (case-sensitive).
bool wildcardfit(const char *mask, const char *name);

int find_files_in_folder(DynTab<SimpleString> &list, const char *folder, const char *suffix = "", bool vromfs = true,
                         bool realfs = true, bool subdirs = false);
int find_file_in_vromfs(DynTab<SimpleString> &list, const char *name);
