// KodStorage: the store of installed projects. It remembers, per project,
// every install folder this user has registered on this machine, and keeps
// an index by content hash of every file the manifests of those folders
// list, so that a download can copy a file another installation already
// holds instead of fetching it.
//
// On disk: "<config>/Torvex/downloads/<project>/<sha1 of the folder path>",
// each a bencoded {"folder": path}; <config> is "XDG_CONFIG_HOME", else
// ".config" in the home folder. A record whose folder or manifest is gone is
// deleted by the next indexing of its project.
//
// Threads: the loader ("Shared projects loader") takes project names from a
// queue and indexes them; it alone adds to the index. findFile runs on
// download threads. The index lock and the queue lock are never held
// together. Entries are only ever added while the store lives.
#pragma once

#include "koCriticalSection.h"
#include "koPath.h"
#include "koThread.h"

#include <deque>
#include <map>
#include <set>
#include <stddef.h>
#include <stdint.h>
#include <string>

class KodStorage
{
public:
  struct File
  {
    KoPath folder; // the install folder the file was seen in
    KoPath path;   // relative to it, as the manifest lists it
    int64_t mtime = 0;

    bool operator<(const File &other) const
    {
      if (!(folder == other.folder)) return folder < other.folder;
      return path < other.path;
    }
  };

  KodStorage();
  ~KodStorage();
  KodStorage(const KodStorage &) = delete;
  KodStorage &operator=(const KodStorage &) = delete;

  // The store folder for the current environment; nothing is created.
  static KoPath locate();
  const KoPath &getFolder() const { return folder; }

  // Writes the record of an install folder unless one exists.
  void registerFolder(const KoPath &installFolder, const std::string &project);
  // Queues the project for indexing and starts the loader on first use.
  bool loadProject(const std::string &project);
  // Indexes every installation recorded for the project (the loader's work).
  void loadProjectKops(const std::string &project);
  // An installed file that can stand for the wanted one: same hash, size and
  // time, outside the asking folder; the empty path when there is none.
  KoPath findFile(const std::string &hash, const KoPath &excludedFolder, int64_t size) const;
  size_t getDbSize() const;
  void shutdown();

private:
  class ProjectLoader final : public KoThread
  {
  public:
    explicit ProjectLoader(KodStorage &storage) : KoThread("Shared projects loader", false), storage(storage) {}
    ~ProjectLoader() override { endBeforeDestruction(); }
    void load(const std::string &project);
    bool stopping() const { return stoped(); }

  protected:
    void action() override;

  private:
    KodStorage &storage;
    std::deque<std::string> queue; // keeps duplicates
    KoCriticalSection queueLock;
  };

  KoPath folder;
  std::map<std::string, std::set<File>> index;
  KoCriticalSection indexLock;
  ProjectLoader loader;
};
