// Read-only images ("VRFs") and their mount table.
//
// An image is a 16-byte header, a body holding a sorted name table, a data
// table and the file contents (stored, zlib or zstd), the MD5 of the unpacked
// body and an optional signature. It is either loaded whole into memory
// (VirtualRomFsData: one allocation whose directory is relocated in place) or
// opened for reading on demand (VirtualRomFsPack: only the directory is kept,
// its data entries are offsets into the image file). Either is then mounted,
// optionally under a mount path, and the file layer finds its files by name.
//
// Every offset, count and size of an image is checked against its body before
// anything is relocated or read; a damaged image is refused with one error
// line and is never mounted.
#pragma once

#include <generic/zar_genSlice.h>

#include <stddef.h>
#include <stdint.h>

class IMemAlloc;

// Pointer and count of a relocated table inside an image record; the pointer
// is null when the count is 0.
template<typename T> struct VromfsTable
{
  T *ptr;
  int64_t count;

  int size() const { return (int)count; }
  T &operator[](int64_t i) const { return ptr[i]; }
  T *begin() const { return ptr; }
  T *end() const { return ptr + count; }
};

struct VromfsFileData
{
  // The file's bytes in a loaded image, its offset in the image file in a pack;
  // the value 1 for an empty file, so an existing file is never null.
  const char *data;
  int64_t size;
};

// The record of a loaded image: a 16-byte prefix and the 48-byte body head
// rewritten in place, followed by the rest of the body.
struct VirtualRomFsData
{
  unsigned char firstPriority; // 1: searched before the real file system
  unsigned char reserved0[7];
  int64_t mtime;                        // of the image file, -1 when unknown or built from memory
  VromfsTable<const char *> fileNames;  // sorted by strcmp; null: an entry without a name
  VromfsTable<VromfsFileData> fileData; // entry i belongs to name i
  uint32_t dirSize;                     // body bytes holding head, tables and names
  uint32_t reserved1;
  const char *packFileName; // set only in a pack: the image file's resolved path

  bool isPack() const { return packFileName != nullptr; }
};
static_assert(sizeof(VirtualRomFsData) == 64, "16-byte prefix and the 48-byte body head");

// An image opened for reading on demand: prefix, head and directory, then the
// image file's path. Mounted through the same pointer type as a loaded image.
struct VirtualRomFsPack : VirtualRomFsData
{
};

// Bits of the header's size word.
enum
{
  VROMFS_PACKED_SIZE_MASK = 0x03FFFFFF,
  VROMFS_ZSTD_BODY = 0x40000000,
  VROMFS_SIGN_PLAIN_BODY = (int)0x80000000u, // signature covers the unpacked body
};

// Null or a checker of a signature over the null-terminated list of parts.
typedef bool (*vromfs_sign_checker_t)(const void **parts, const unsigned *part_sizes, const unsigned char *signature,
                                      int signature_size);

// Loads an image file whole; `open_flags` are added to ZF_READ.
VirtualRomFsData *load_vromfs_dump(const char *fname, IMemAlloc *mem, vromfs_sign_checker_t sign_checker = nullptr,
                                   const GenSlice<const unsigned char> *extra = nullptr, int open_flags = 0);
// Builds an image from bytes in memory; neither digest nor signature is checked.
VirtualRomFsData *load_vromfs_dump_from_mem(GenSlice<const char> image, IMemAlloc *mem);
// Always null: encrypted images are not supported.
VirtualRomFsData *load_crypted_vromfs_dump(const char *fname, IMemAlloc *mem);
// Reads the 16-byte digest stored after the body, without reading the body.
bool get_vromfs_dump_digest(const char *fname, unsigned char digest[16]);

// Opens a stored (uncompressed) image for reading on demand.
VirtualRomFsPack *open_vromfs_pack(const char *fname, IMemAlloc *mem, int open_flags = 0);
// Frees a pack with its allocator; null and loaded images are ignored. Unmount first.
void close_vromfs_pack(VirtualRomFsPack *pack, IMemAlloc *mem);

enum
{
  VROMFS_MAX_MOUNTED = 48,
};

// Mounts `fs` first or last in the search order. `mount_path` (may be null) is
// normalised and lower-cased in place and kept by pointer: the caller keeps
// the buffer until the image is unmounted or its path replaced.
void add_vromfs(VirtualRomFsData *fs, bool insert_first = false, char *mount_path = nullptr);
// Unmounts `fs` and returns its mount path pointer (null without one).
char *remove_vromfs(VirtualRomFsData *fs);
char *get_vromfs_mount_path(VirtualRomFsData *fs);
// Replaces the mount path (null: the root) and returns the previous pointer.
char *set_vromfs_mount_path(VirtualRomFsData *fs, char *mount_path);
// The first mounted image holding `name` (simplified and lower-cased here):
// {data, size} of its entry, {null, 0} when none does. Without `out_fs`, a
// match inside a pack ends the search as {null, 0}.
GenSlice<const char> vromfs_get_file_data(const char *name, VirtualRomFsData **out_fs = nullptr);
// The mounted images in search order; walked by the caller without the lock.
GenSlice<VirtualRomFsData *> vromfs_get_entries();
