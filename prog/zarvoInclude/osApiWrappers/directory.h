// File names and folders. Engine paths are byte strings with '/' separators,
// at most 515 characters; relative names are resolved against the base paths
// in slot order ("%s%s": a base path carries its own trailing '/'), and a
// leading "./" is dropped first.
#pragma once

enum
{
  ZARVO_MAX_PATH = 516,
};

extern "C"
{
  // Normalises a path in place: blanks and quotes, backslashes, repeated
  // slashes, "./" and "x/.." segments.
  void zd_simplify_fname_c(char *path);
  bool zd_fname_equal(const char *a, const char *b);
  void zd_append_slash_c(char *path);
  const char *zd_get_fname(const char *path);
  const char *zd_get_fname_ext(const char *path);
  // buf must hold ZARVO_MAX_PATH bytes.
  char *zd_get_fname_location(char *buf, const char *path);
  const char *zd_get_fname_without_path_and_ext(char *buf, int n, const char *path);

  bool zd_file_exist(const char *name);
  bool zd_dir_exist(const char *name);
  bool zd_mkdir(const char *path);
  // Creates the folder that holds `path` (everything before its last '/').
  bool zd_mkpath(const char *path);
  bool zd_rmdir(const char *path);
  bool zd_erase(const char *path);
  bool zd_rename(const char *from, const char *to);
  // The path a name resolves to, in one shared 512-byte buffer (one thread at a time).
  char *zf_get_real_name(const char *name, bool must_exist);
}
