// What the file layer asks of the mounted read-only images. The mount table
// installs itself here when it is linked in; until then nothing is mounted and
// every lookup answers "not in the images".
#pragma once

#include <stdint.h>

struct VromfsFileInfo
{
  // The file's bytes for an image loaded in memory (the value 1 for an empty
  // file); null for a file inside an image read on demand.
  const char *data;
  int64_t size;
  // For an image read on demand: its file and the offset of the file's bytes in it.
  const char *packFileName;
  int64_t packOffset;
  // 1 (the loaders' value): the image is searched before the real file system.
  unsigned char firstPriority;
  // Modification time of the image file, -1 for images built from memory.
  int64_t mtime;
};

struct VromfsImageView
{
  const char *mountPath; // normalised, lower-case; null or "" at the root
  const char *const *names;
  int64_t count;
};

class IVromfsLookup
{
public:
  // Looks `name` up in the mounted images in search order (the name is
  // simplified and lower-cased by the lookup). With a null `out` the caller
  // needs no image: a match inside an image read on demand then ends the
  // search as "not found", as the mount table answers.
  virtual bool findFile(const char *name, VromfsFileInfo *out) = 0;
  // Calls fn for each mounted image in search order.
  virtual void forEachImage(void (*fn)(void *ctx, const VromfsImageView &image), void *ctx) = 0;

protected:
  ~IVromfsLookup() = default;
};

void zar_set_vromfs_lookup(IVromfsLookup *lookup);
IVromfsLookup *zar_get_vromfs_lookup();
