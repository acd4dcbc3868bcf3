// Store of installed projects: records on disk, the background index and
// the search for an identical installed file.
#include "kodStorage.h"
#include "koBencode.h"
#include "koDebug.h"
#include "koFs.h"
#include "kodFiles.h"
#include "kodKop.h"

#include <mutex>
#include <stdlib.h>

KoPath KodStorage::locate()
{
  const char *xdg = getenv("XDG_CONFIG_HOME");
  KoPath base;
  // A variable that is set but empty counts as unset; otherwise the store would end up under a
  // relative path.
  if (xdg && *xdg)
    base = KoPath(xdg);
  else
  {
    base = KoFs::getHomeDir();
    base.append(".config");
  }
  base.append("Torvex");
  base.append("downloads");
  return base;
}

KodStorage::KodStorage() : folder(locate()), loader(*this)
{
  if (!KoFs::dirExists(folder)) KoFs::createTree(folder);
  KoDebug::out(".kop DB folder %s", folder.c_str());
}

// loader is declared last and so destroyed first: its destructor calls endBeforeDestruction while
// the index, its lock and the folder path still exist.
KodStorage::~KodStorage() = default;

void KodStorage::registerFolder(const KoPath &installFolder, const std::string &project)
{
  if (installFolder.empty() || project.empty()) return;
  const std::string &text = installFolder.str();
  const KoPath projectFolder = KoPath::combine(folder, project);
  // The name depends on the path's text alone, so registering a folder again finds its record and
  // writes nothing, and slashes in the path cannot affect the file name.
  const KoPath record = KoPath::combine(projectFolder, kod_sha1_string(text.data(), unsigned(text.size())));
  if (KoFs::fileExists(record)) return;
  KoBencoder writer;
  writer.root.at("folder").assign(text);
  if (!KoFs::dirExists(projectFolder) && !KoFs::createDir(projectFolder))
  {
    KoDebug::out("Couldn't create folder %s", projectFolder.c_str());
    return;
  }
  writer.save(record);
}

bool KodStorage::loadProject(const std::string &project)
{
  // The name is queued before the start, so the loader's first pass already finds it. A loader
  // that runs already picks it up on a later pass.
  loader.load(project);
  return loader.started() ? true : loader.start();
}

void KodStorage::loadProjectKops(const std::string &project)
{
  const KoPath projectFolder = KoPath::combine(folder, project);
  if (!KoFs::dirExists(projectFolder)) return;
  for (const KoPath &record : KoFs::findFiles(projectFolder, "*", false))
  {
    // A record being saved right now is not broken: removing its temporary
    // file would make the save's rename fail and lose the record.
    if (KoFs::isSaveTemp(record)) continue;
    KoBencode parser;
    std::string installText;
    bool valid = parser.decode(record);
    if (valid)
    {
      installText = parser.root.at("folder").s();
      valid = KoFs::dirExists(KoPath(installText));
    }
    if (valid)
    {
      const KoPath install(installText);
      KoPath kopPath = KoPath::combine(install, project);
      kopPath.setExt(".kop");
      if (loader.stopping()) return;
      KodKop kop;
      valid = kod_parse_kop(kopPath, kop);
      // Once a stop is requested the result of the parse is not used: nothing is indexed, and the
      // record is not deleted on the word of a parse that may have been cut short.
      if (loader.stopping()) return;
      if (valid)
      {
        // getDbSize takes indexLock itself, so both counts are made outside the block that holds
        // it.
        const size_t before = getDbSize();
        {
          // A killed loader must not leave the index locked.
          KoThreadNoCancel noCancel;
          std::lock_guard<const KoCriticalSection> g(indexLock);
          // File's order looks at folder and path only, so indexing a project again does not add a
          // second entry under the same hash.
          for (const KodKop::File &f : kop.files) index[f.hash].insert(File{install, f.path, f.mtime});
        }
        const size_t after = getDbSize();
        if (after > before) KoDebug::out("Registered %u files from %s", unsigned(after - before), kopPath.c_str());
        continue;
      }
    }
    KoDebug::out("Folder %s from %s doesn't exist or have no proper .kop file", installText.c_str(), record.c_str());
    // Reached when the record could not be decoded, its folder is gone or the manifest did not
    // parse; a good record left through the continue above.
    KoFs::removeFile(record);
  }
}

KoPath KodStorage::findFile(const std::string &hash, const KoPath &excludedFolder, int64_t size) const
{
  KoThreadNoCancel noCancel;
  std::lock_guard<const KoCriticalSection> g(indexLock);
  const auto it = index.find(hash);
  if (it == index.end()) return KoPath();
  for (const File &f : it->second)
  {
    // The asking installation's own copy is passed over, since it is the one the caller wants to
    // fill.
    if (f.folder == excludedFolder) continue;
    const KoPath candidate = KoPath::combine(f.folder, f.path.str());
    // The index tells what a manifest listed, not what is on disk now, so existence, size and time
    // are checked again at each query. A candidate that fails is skipped and the next one tried.
    if (!KoFs::fileExists(candidate) || KoFs::getFileSize(candidate) != size) continue;
    // FAT32 keeps modification times in steps of two seconds, so the comparison is told whether
    // the folder is on such a volume.
    if (kod_compare_file_time(f.mtime, KoFs::getFileTime(candidate), kod_is_fat32(f.folder))) return candidate;
  }
  return KoPath();
}

size_t KodStorage::getDbSize() const
{
  KoThreadNoCancel noCancel;
  std::lock_guard<const KoCriticalSection> g(indexLock);
  size_t n = 0;
  for (const auto &[hash, files] : index) n += files.size();
  return n;
}

void KodStorage::shutdown()
{
  loader.shutdown(500);
}

void KodStorage::ProjectLoader::load(const std::string &project)
{
  KoThreadNoCancel noCancel;
  std::lock_guard<const KoCriticalSection> g(queueLock);
  queue.push_back(project);
}

void KodStorage::ProjectLoader::action()
{
  while (!stoped())
  {
    std::string project;
    {
      KoThreadNoCancel noCancel;
      std::lock_guard<const KoCriticalSection> g(queueLock);
      if (!queue.empty())
      {
        // The name is moved out and the lock released before the indexing, so load() does not wait
        // for disk work. A name left empty means that the queue had nothing.
        project = std::move(queue.front());
        queue.pop_front();
      }
    }
    if (project.empty())
    {
      // An idle pass, ended early by a stop request.
      stopEvent.wait(100);
      continue;
    }
    storage.loadProjectKops(project);
  }
}
