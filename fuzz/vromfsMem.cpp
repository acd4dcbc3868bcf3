// Read-only images built from memory (load_vromfs_dump_from_mem): header,
// stored, zlib or zstd body and directory. A loaded image is mounted, each of
// its names is looked up through the mount table and its bytes are read,
// then it is unmounted and freed.
#include "fuzzTarget.h"

#include <ioSys/virtualRomFs.h>
#include <memory/memAlloc.h>

#include <string.h>

ZARVO_FUZZ_TARGET(vromfsMem)
{
  zfuzz::setup_engine();
  VirtualRomFsData *fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)data, (int)size), tmpmem);
  if (!fs) return 0;
  uint32_t h = 0;
  for (int i = 0; i < fs->fileData.size(); i++)
  {
    const VromfsFileData &f = fs->fileData[i];
    for (int64_t k = 0; k < f.size; k++) h = h * 31u + (unsigned char)f.data[k];
  }
  char mount[] = "fuzz/";
  add_vromfs(fs, true, mount);
  for (int i = 0; i < fs->fileNames.size(); i++)
    if (const char *name = fs->fileNames[i])
    {
      char path[512];
      if (strlen(name) + 6 > sizeof(path)) continue;
      memcpy(path, "fuzz/", 5);
      strcpy(path + 5, name);
      GenSlice<const char> got = vromfs_get_file_data(path);
      h ^= (uint32_t)got.size();
      if (got.size()) h ^= (unsigned char)got.data()[0];
    }
  remove_vromfs(fs);
  tmpmem->free(fs);
  volatile uint32_t sink = h;
  (void)sink;
  return 0;
}
