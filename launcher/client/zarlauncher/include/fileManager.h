// The launcher's own resources as in-memory streams: the files under
// "dorovi/" of the image "launcher.vromfs.bin", or, when that image cannot be
// loaded, every file of a folder of the same name (the loose assets folder).
#pragma once

#include "koPath.h"

#include <map>
#include <mutex>

class MemGeneralLoadCB;

class FileManager
{
public:
  explicit FileManager(const char *image_path);
  ~FileManager();
  FileManager(const FileManager &) = delete;
  FileManager &operator=(const FileManager &) = delete;

  // The file's stream rewound to its start, or null. The manager keeps it:
  // callers read it and never delete it. The same name gives the same object.
  MemGeneralLoadCB *getFileHandle(const char *name);
  void clear();

  // Where the files came from: the image file, a folder of its name in its
  // place, or nowhere (neither is there, or the file is no image).
  enum class Source
  {
    NONE,
    IMAGE,
    FOLDER,
  };
  Source source() const { return from; }

  // A process-wide table of further images mounted by file name.
  static bool mountVrom(const char *image_file, const char *mount_point);
  static void unmountVrom(const char *image_file);

private:
  std::mutex lock;
  std::map<KoPath, MemGeneralLoadCB *> files;
  Source from = Source::NONE;
};
