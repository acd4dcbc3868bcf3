// Launcher file images and the loose assets folder.
#include "fileManager.h"

#include <ioSys/memIo.h>
#include <ioSys/virtualRomFs.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>

#include "koFs.h"

#include <string.h>
#include <string>
#include <vector>

namespace
{
// Serves files by name as in-memory streams, from a vromfs image or, when that cannot be loaded,
// from a folder of loose files read at construction. getFileHandle looks in the files map first,
// then in the vromfs under this folder, and keeps the stream it makes, so the manager owns every
// stream it hands out until clear deletes them. Apart from that, mountVrom and unmountVrom keep
// one process-wide table of packs, with one row per file name.
const char IMAGE_FOLDER[] = "dorovi/";

// One mounted pack with its texts. The texts are strmem copies that belong to the row, and release
// frees them.
struct MountVromfsRec
{
  VirtualRomFsPack *pack = nullptr;
  char *fileName = nullptr;
  char *mountPoint = nullptr;
};

// Null and empty text both give null, so an empty mount point is passed on as none.
char *copy_text(const char *s)
{
  if (!s || !*s) return nullptr;
  const size_t n = strlen(s) + 1;
  char *c = (char *)strmem->alloc(n);
  memcpy(c, s, n);
  return c;
}

void release(MountVromfsRec &r)
{
  // The pack leaves the file system before it is closed, and the mount point text it was added
  // with is freed only after that.
  if (r.pack)
  {
    remove_vromfs(r.pack);
    close_vromfs_pack(r.pack, inimem);
  }
  if (r.fileName) strmem->free(r.fileName);
  if (r.mountPoint) strmem->free(r.mountPoint);
  // A blank row can be filled again by mountVrom, and releasing it twice does nothing.
  r = {};
}

// Unmounts what is left at process exit.
struct MountTable
{
  std::vector<MountVromfsRec> rows;
  ~MountTable()
  {
    for (MountVromfsRec &r : rows) release(r);
  }
} mount_table;

// Compares names without regard to case. The pointer holds only until rows grows or shrinks, since
// the vector may move its elements.
MountVromfsRec *find_row(const char *file, size_t *index)
{
  for (size_t i = 0; i < mount_table.rows.size(); i++)
    if (mount_table.rows[i].fileName && zd_stricmp(mount_table.rows[i].fileName, file) == 0)
    {
      if (index) *index = i;
      return &mount_table.rows[i];
    }
  return nullptr;
}

MemGeneralLoadCB *new_stream(const void *data, size_t size)
{
  return new MemGeneralLoadCB(data, (int)size);
}
} // namespace

FileManager::FileManager(const char *image_path)
{
  if (VirtualRomFsData *fs = load_vromfs_dump(image_path, midmem))
  {
    add_vromfs(fs, false, nullptr);
    from = Source::IMAGE;
    return;
  }
  debug("failed to load vromfs: %s", image_path);
  const KoPath assets = KoPath::combine(KoFs::getCurrentDir(), image_path ? image_path : "");
  if (!KoFs::dirExists(assets))
  {
    debug("failed to open directory: %s", assets.c_str());
    return;
  }
  debug("Using assets directory: %s", assets.c_str());
  from = Source::FOLDER;
  // "*", not the "*.*" of other platforms: a glob "*.*" would skip every
  // folder and file whose name has no dot.
  for (const KoPath &file : KoFs::findFiles(assets, "*", true))
  {
    KoBytes bytes;
    if (!KoFs::loadFile(file, bytes)) continue;
    // The key is the path relative to the assets folder. A new key starts with a null stream,
    // which delete ignores; a repeated key has its earlier stream freed before the slot is filled
    // again.
    MemGeneralLoadCB *&slot = files[KoPath::relative(file, assets)];
    delete slot;
    slot = new_stream(bytes.data(), bytes.size());
  }
}

FileManager::~FileManager()
{
  clear();
}

void FileManager::clear()
{
  std::lock_guard<std::mutex> guard(lock);
  for (auto &f : files) delete f.second;
  files.clear();
}

MemGeneralLoadCB *FileManager::getFileHandle(const char *name)
{
  if (!name || !*name) return nullptr;
  std::lock_guard<std::mutex> guard(lock);
  const KoPath key(name);
  auto it = files.find(key);
  if (it != files.end())
  {
    // A repeated request gets the same stream, rewound, so users of one name share one read
    // position and must not delete it.
    it->second->seekto(0);
    return it->second;
  }
  const std::string inImage = std::string(IMAGE_FOLDER) + name;
  GenSlice<const char> data = vromfs_get_file_data(inImage.c_str());
  if (!data.data()) return nullptr;
  MemGeneralLoadCB *s = new_stream(data.data(), data.size());
  files[key] = s;
  return s;
}

bool FileManager::mountVrom(const char *image_file, const char *mount_point)
{
  if (!image_file || !zd_file_exist(image_file))
  {
    debug("Vfsrom file not found: %s", image_file ? image_file : "");
    return false;
  }
  size_t index = 0;
  MountVromfsRec *row = find_row(image_file, &index);
  // Mounting a file again releases its old pack first and reuses the row, so a file never has two
  // rows.
  if (row)
    release(*row);
  else
  {
    mount_table.rows.emplace_back();
    index = mount_table.rows.size() - 1;
    row = &mount_table.rows.back();
  }
  VirtualRomFsPack *pack = open_vromfs_pack(image_file, inimem, 0);
  if (!pack)
  {
    // Drops the row, whether new or just released, so that none stays without a pack. After a
    // failed remount the file is therefore no longer mounted.
    mount_table.rows.erase(mount_table.rows.begin() + (ptrdiff_t)index);
    debug("Could not open vfsrom pack %s", image_file);
    return false;
  }
  row->pack = pack;
  row->fileName = copy_text(image_file);
  row->mountPoint = copy_text(mount_point);
  add_vromfs(pack, false, row->mountPoint);
  debug("mounted %s to %s", image_file, row->mountPoint ? row->mountPoint : "");
  return true;
}

void FileManager::unmountVrom(const char *image_file)
{
  size_t index = 0;
  if (MountVromfsRec *row = image_file ? find_row(image_file, &index) : nullptr)
  {
    release(*row);
    mount_table.rows.erase(mount_table.rows.begin() + (ptrdiff_t)index);
  }
}
