// KoFs: the file-system helpers of the updater library (whole-file load and
// save, temporary, current, home and executable paths, tests, sizes, times,
// free space, folders, copy, move, wildcard search and tree removal).
// KoTempHolder: owner of one temporary file, deleted with the holder.
//
// Failures are results (false, -1, 0 or an empty path) plus a library log
// line where the caller needs to know why; nothing throws.
#pragma once

#include "koPath.h"
#include "koStr.h"

#include <set>
#include <stdint.h>
#include <string>

class KoFs
{
public:
  static bool loadFile(const KoPath &path, KoBytes &bytes);
  // Writes a temporary file in the target's folder, flushes it and renames
  // it over the target, so a crash leaves either the old or the new file.
  static bool saveFile(const KoPath &path, const KoBytes &bytes);
  static bool saveFile(const KoPath &path, const std::string &text);
  // True for the temporary file a save in progress writes beside its
  // target: folder scans must leave it to the save's rename.
  static bool isSaveTemp(const KoPath &path);

  static KoPath getTempDir();
  static KoPath getTempFilePath(const std::string &name);
  // A path in the temporary folder where nothing exists yet; nothing is created.
  static KoPath getRandomTempFilePath();
  static KoPath getCurrentDir();
  // From the password database of the real user; the empty path without an entry.
  static KoPath getHomeDir();
  static bool setCurrentDir(const KoPath &path);
  // The running executable, or the empty path.
  static KoPath getCurrentExePath();

  static bool fileExists(const KoPath &path);
  static bool dirExists(const KoPath &path);
  static bool isDir(const KoPath &path);
  static bool isWritable(const KoPath &path);
  static int64_t getFileSize(const KoPath &path);
  static int64_t getFileTime(const KoPath &path);
  // Sets the modification time; the access time becomes 0.
  static bool setFileTime(const KoPath &path, int64_t time);
  // Bytes available to this user (not counting the superuser's reserve).
  static uint64_t getFreeDiskSpace(const KoPath &path);

  static bool removeFile(const KoPath &path);
  static bool removeDir(const KoPath &path);
  static bool createDir(const KoPath &path);
  static bool createTree(const KoPath &path);
  // A failed read, write or close removes the partial target.
  static bool copyFile(const KoPath &source, const KoPath &target, bool createFolders);
  static bool moveFile(const KoPath &source, const KoPath &target, bool createFolders);

  // Wildcard searches. Only the mask is a pattern: the folder's own text is
  // taken literally. Names beginning with "." match only a mask that begins
  // with "."; a recursive search descends only into sub-folders whose names
  // match the mask. Exclusions are matched against whole entry paths.
  static std::set<KoPath> findFiles(const KoPath &folder, const std::string &mask, const std::set<std::string> &exclusions,
                                    bool recursive);
  static std::set<KoPath> findDirs(const KoPath &folder, const std::string &mask, const std::set<std::string> &exclusions,
                                   bool recursive);
  static std::set<KoPath> findFiles(const KoPath &folder, const std::string &mask, bool recursive);
  static std::set<KoPath> findDirs(const KoPath &folder, const std::string &mask, bool recursive);

  // Deletes everything under the folder (and the folder unless keepTop).
  // Symbolic links are removed as links and never descended through.
  static bool removeTree(const KoPath &path, bool keepTop);
};

class KoTempHolder
{
public:
  KoTempHolder() = default;
  ~KoTempHolder();
  KoTempHolder(const KoTempHolder &) = delete;
  KoTempHolder &operator=(const KoTempHolder &) = delete;

  // Writes the bytes to a new temporary file; false when called twice or
  // when the file cannot be written (the path stays set then).
  bool init(const KoBytes &bytes);
  const KoPath &getPath() const { return path; }

  KoPath path;
};
