// Loading and opening read-only images.
//
// A loaded image is one allocation: a 16-byte prefix and the unpacked body,
// whose head and tables are rewritten in place into pointers, so serving a
// file costs no further allocation or copy. A pack keeps only the directory.
//
// The directory is checked against the body before it is relocated: tables,
// name strings and file contents must lie inside the body, the tables must
// not overlap each other or the strings (relocation rewrites the tables in
// place) and must be aligned for the pointers they become. Any refusal frees
// everything, closes the file and logs one error line.
//
// zstd bodies are read as plain zstd frames: this system writes no scramble.
#define ZSTD_STATIC_LINKING_ONLY // ZSTD_decompressBound
#include <ioSys/virtualRomFs.h>
#include <ioSys/zstdIo.h>
#include <osApiWrappers/files.h>
#include <osApiWrappers/directory.h>
#include <memory/memAlloc.h>
#include <kernel/log.h>
#include <util/md5.h>

#include <zlib.h>
#include <zstd.h>

#include <string.h>

namespace
{
enum : uint32_t
{
  VROMFS_MAGIC = 0x73465256, // "VRFs"
  HEADER_SIZE = 16,
  HEAD_SIZE = 48,
  DIGEST_SIZE = 16,
  MAX_SIGNATURE = 1024,
  NO_NAME = 0x80000000u,
};

inline uint32_t le32(const void *p)
{
  const uint8_t *b = (const uint8_t *)p;
  return b[0] | (b[1] << 8) | (b[2] << 16) | ((uint32_t)b[3] << 24);
}

struct Header
{
  uint8_t raw[HEADER_SIZE];
  uint32_t fullSz() const { return le32(raw + 8); }
  uint32_t packedSz() const { return le32(raw + 12) & VROMFS_PACKED_SIZE_MASK; }
  bool zstd() const { return (le32(raw + 12) & VROMFS_ZSTD_BODY) != 0; }
  bool signPlainBody() const { return (le32(raw + 12) & (uint32_t)VROMFS_SIGN_PLAIN_BODY) != 0; }
  // The body as it lies in the file: packed, or the whole body when stored.
  uint32_t storedSz() const { return packedSz() ? packedSz() : fullSz(); }
  bool valid() const
  {
    if (le32(raw) != VROMFS_MAGIC) return false;
    uint32_t platform = le32(raw + 4);
    return platform == 0x43500000 || platform == 0x534F6900 || platform == 0x646E6100;
  }
};

inline bool overlaps(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1)
{
  return a0 < b1 && b0 < a1;
}

// Checks the directory of a body before relocation. `avail` bytes of the body
// are in memory (the whole body, or a pack's directory); file contents must lie
// within `body_size`. Returns what is wrong, or null.
const char *check_directory(const uint8_t *body, uint64_t avail, uint64_t body_size)
{
  if (avail < HEAD_SIZE) return "body smaller than its head";
  const uint64_t name_ofs = le32(body), count = le32(body + 4);
  const uint64_t data_ofs = le32(body + 16), data_count = le32(body + 20);
  if (data_count != count) return "name and data tables differ in length";
  if (!count) return nullptr;
  const uint64_t name_end = name_ofs + count * 8, data_end = data_ofs + data_count * 16;
  if (name_ofs < HEAD_SIZE || name_end > avail || name_ofs % 8) return "name table outside the directory";
  if (data_ofs < HEAD_SIZE || data_end > avail || data_ofs % 8) return "data table outside the directory";
  if (overlaps(name_ofs, name_end, data_ofs, data_end)) return "name and data tables overlap";
  for (uint64_t i = 0; i < count; i++)
  {
    const uint8_t *ne = body + name_ofs + i * 8, *de = body + data_ofs + i * 16;
    const uint64_t sofs = le32(ne);
    if (!(sofs & NO_NAME))
    {
      if (sofs < HEAD_SIZE || sofs >= avail) return "file name outside the directory";
      const void *nul = memchr(body + sofs, 0, avail - sofs);
      if (!nul) return "file name not terminated";
      const uint64_t send = (const uint8_t *)nul - body + 1;
      if (overlaps(sofs, send, name_ofs, name_end) || overlaps(sofs, send, data_ofs, data_end)) return "file name inside a table";
    }
    const uint64_t fofs = le32(de), fsz = le32(de + 4);
    if (fsz && fofs + fsz > body_size) return "file contents outside the body";
  }
  return nullptr;
}

// Rewrites the head and tables of a checked body in place. In a pack, data
// entries become positions in the image file.
void relocate(uint8_t *rec, bool pack)
{
  uint8_t *body = rec + HEADER_SIZE;
  const uint32_t name_ofs = le32(body), count = le32(body + 4), data_ofs = le32(body + 16), dir_size = le32(body + 32);
  const char **names = count ? (const char **)(body + name_ofs) : nullptr;
  VromfsFileData *data = count ? (VromfsFileData *)(body + data_ofs) : nullptr;
  for (uint32_t i = 0; i < count; i++)
  {
    const uint32_t sofs = le32(body + name_ofs + i * 8);
    names[i] = (sofs & NO_NAME) ? nullptr : (const char *)body + sofs;
    const uint32_t fofs = le32(body + data_ofs + i * 16), fsz = le32(body + data_ofs + i * 16 + 4);
    const char *p = !fsz ? (const char *)1 : pack ? (const char *)(uintptr_t)(fofs + HEADER_SIZE) : (const char *)body + fofs;
    data[i] = {p, (int64_t)fsz};
  }
  VirtualRomFsData *fs = (VirtualRomFsData *)rec;
  fs->fileNames = {names, (int64_t)count};
  fs->fileData = {data, (int64_t)count};
  fs->dirSize = dir_size;
  fs->reserved1 = 0;
  fs->packFileName = nullptr;
}

void init_prefix(uint8_t *rec, int64_t mtime)
{
  memset(rec, 0, HEADER_SIZE + 32);
  VirtualRomFsData *fs = (VirtualRomFsData *)rec;
  fs->firstPriority = 1;
  fs->mtime = mtime;
}

int64_t file_mtime(file_ptr_t fp)
{
  FileStat st;
  return zf_fstat(fp, &st) == 0 ? st.mtime : -1;
}

int64_t file_size(file_ptr_t fp)
{
  FileStat st;
  return zf_fstat(fp, &st) == 0 ? st.size : -1;
}

// zf_read takes an int: large bodies come in pieces.
bool read_exact(file_ptr_t fp, void *dst, uint64_t n)
{
  uint8_t *p = (uint8_t *)dst;
  while (n)
  {
    int piece = (int)(n < (1u << 30) ? n : (1u << 30));
    if (zf_read(fp, p, piece) != piece) return false;
    p += piece, n -= piece;
  }
  return true;
}

void md5_feed(md5_state_t &st, const void *p, uint64_t n)
{
  const uint8_t *b = (const uint8_t *)p;
  while (n)
  {
    int piece = (int)(n < (1u << 30) ? n : (1u << 30));
    md5_append(&st, b, piece);
    b += piece, n -= piece;
  }
}

void log_loaded(const char *name, const uint8_t d[16])
{
  debug("loaded vromfs dump <%s> MD5=%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X", name, d[0], d[1], d[2],
        d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]);
}

// The most a packed body can unpack to, within its declared size: what its
// record reserves, since the header's size alone justifies nothing. 0 with
// `why` set when a zstd body cannot give its declared size.
uint64_t unpacked_room(const Header &h, const void *packed, const char *&why)
{
  if (h.zstd())
  {
    const unsigned long long most = ZSTD_decompressBound(packed, h.packedSz());
    if (most == ZSTD_CONTENTSIZE_ERROR || most < h.fullSz())
    {
      why = "zstd body does not unpack to its size";
      return 0;
    }
    return h.fullSz();
  }
  // Deflate expands at most 1032 times.
  const uint64_t most = (uint64_t)h.packedSz() * 1032;
  return most < h.fullSz() ? most : h.fullSz();
}

// Unpacks a compressed body into `dst` of `room` bytes; returns the unpacked
// size, or 0 with `why` set.
uint64_t unpack_body(const Header &h, uint8_t *dst, uint64_t room, const void *packed, const char *&why)
{
  if (h.zstd())
  {
    size_t r = z321_inflate(dst, h.fullSz(), packed, h.packedSz());
    if (ZSTD_isError(r) || r != h.fullSz())
    {
      why = "zstd body does not unpack to its size";
      return 0;
    }
    return r;
  }
  uLongf out = room;
  int err = uncompress(dst, &out, (const Bytef *)packed, h.packedSz());
  if (err != Z_OK)
  {
    why = "zlib body damaged";
    return 0;
  }
  return out;
}

struct LoadState
{
  const char *what, *fname;
  IMemAlloc *mem;
  file_ptr_t fp = nullptr;
  uint8_t *rec = nullptr;
  void *packed = nullptr;

  ~LoadState()
  {
    if (packed) mem->free(packed);
    if (rec) mem->free(rec);
    if (fp) zf_close(fp);
  }
  VirtualRomFsData *refuse(const char *why)
  {
    logerr("%s <%s>  failed: %s", what, fname, why);
    return nullptr;
  }
  VirtualRomFsData *take()
  {
    uint8_t *r = rec;
    rec = nullptr;
    return (VirtualRomFsData *)r;
  }
};
} // namespace

VirtualRomFsData *load_vromfs_dump(const char *fname, IMemAlloc *mem, vromfs_sign_checker_t sign_checker,
                                   const GenSlice<const unsigned char> *extra, int open_flags)
{
  if (!fname) return nullptr;
  debug("%s <%s>", "load_vromfs_dump", fname);
  LoadState s{"load_vromfs_dump", fname, mem};
  s.fp = zf_open(fname, open_flags | ZF_READ);
  if (!s.fp) return nullptr;
  const int64_t mtime = file_mtime(s.fp);

  Header h;
  if (zf_read(s.fp, h.raw, HEADER_SIZE) != HEADER_SIZE) return s.refuse("short header");
  if (!h.valid()) return s.refuse("bad magic or platform");
  // The record's prefix and head are written before anything else is checked.
  if (h.fullSz() < HEAD_SIZE) return s.refuse("body smaller than its head");
  // Nothing is reserved for bytes the file does not hold.
  const int64_t fsize = file_size(s.fp);
  if (fsize >= 0 && (uint64_t)fsize < (uint64_t)HEADER_SIZE + h.storedSz()) return s.refuse("short body");

  uint64_t room = h.fullSz();
  if (h.packedSz())
  {
    s.packed = mem->tryAlloc(h.packedSz());
    if (!s.packed) return s.refuse("out of memory");
    if (!read_exact(s.fp, s.packed, h.packedSz())) return s.refuse("short body");
    const char *why = nullptr;
    room = unpacked_room(h, s.packed, why);
    if (why) return s.refuse(why);
  }
  s.rec = (uint8_t *)mem->tryAlloc((size_t)HEADER_SIZE + room);
  if (!s.rec) return s.refuse("out of memory");
  init_prefix(s.rec, mtime);
  uint8_t *body = s.rec + HEADER_SIZE;

  uint64_t body_size = h.fullSz();
  const void *stored = body;
  if (!h.packedSz())
  {
    if (!read_exact(s.fp, body, h.fullSz())) return s.refuse("short body");
  }
  else
  {
    const char *why = nullptr;
    body_size = unpack_body(h, body, room, s.packed, why);
    if (why) return s.refuse(why);
    stored = s.packed;
  }

  uint8_t digest[DIGEST_SIZE], signature[MAX_SIGNATURE];
  const bool has_digest = zf_read(s.fp, digest, DIGEST_SIZE) == DIGEST_SIZE;
  int sig_size = has_digest ? zf_read(s.fp, signature, MAX_SIGNATURE) : 0;
  if (sig_size < 0) sig_size = 0;

  bool signature_accepted = false;
  if (sign_checker)
  {
    if (!sig_size)
    {
      // The checker decides whether an unsigned image is acceptable.
      if (!sign_checker(nullptr, nullptr, nullptr, 0)) return s.refuse("unsigned image rejected");
    }
    else
    {
      const void *parts[5];
      unsigned sizes[5];
      int n = 0;
      if (h.signPlainBody())
        parts[n] = body, sizes[n++] = (unsigned)body_size;
      else
      {
        parts[n] = h.raw, sizes[n++] = HEADER_SIZE;
        parts[n] = stored, sizes[n++] = h.storedSz();
        parts[n] = digest, sizes[n++] = DIGEST_SIZE;
      }
      if (extra && extra->size()) parts[n] = extra->data(), sizes[n++] = (unsigned)extra->size();
      parts[n] = nullptr, sizes[n] = 0;
      if (!sign_checker(parts, sizes, signature, sig_size)) return s.refuse("signature rejected");
      signature_accepted = true;
    }
  }
  if (has_digest && !signature_accepted)
  {
    md5_state_t st;
    uint8_t actual[DIGEST_SIZE];
    md5_init(&st);
    md5_feed(st, body, body_size);
    md5_finish(&st, actual);
    if (memcmp(actual, digest, DIGEST_SIZE) != 0) return s.refuse("digest mismatch");
  }
  if (const char *why = check_directory(body, body_size, body_size)) return s.refuse(why);

  md5_state_t st;
  uint8_t file_md5[DIGEST_SIZE];
  md5_init(&st);
  md5_feed(st, h.raw, HEADER_SIZE);
  md5_feed(st, stored, h.storedSz());
  if (has_digest) md5_feed(st, digest, DIGEST_SIZE);
  md5_feed(st, signature, sig_size);
  md5_finish(&st, file_md5);
  log_loaded(fname, file_md5);

  relocate(s.rec, false);
  return s.take();
}

VirtualRomFsData *load_vromfs_dump_from_mem(GenSlice<const char> image, IMemAlloc *mem)
{
  const char *name = "mem://";
  LoadState s{"load_vromfs_dump_from_mem", name, mem};
  if (image.size() < (int)HEADER_SIZE) return s.refuse("short header");
  Header h;
  memcpy(h.raw, image.data(), HEADER_SIZE);
  if (!h.valid()) return s.refuse("bad magic or platform");
  if (h.fullSz() < HEAD_SIZE) return s.refuse("body smaller than its head");
  const uint8_t *stored = (const uint8_t *)image.data() + HEADER_SIZE;
  if ((uint64_t)image.size() < (uint64_t)HEADER_SIZE + h.storedSz()) return s.refuse("image shorter than its body");
  if (h.packedSz())
  {
    const char *why = nullptr;
    if (unpacked_room(h, stored, why) < h.fullSz()) return s.refuse(why ? why : "body does not unpack to its size");
  }
  s.rec = (uint8_t *)mem->tryAlloc((size_t)HEADER_SIZE + h.fullSz());
  if (!s.rec) return s.refuse("out of memory");
  init_prefix(s.rec, -1);
  uint8_t *body = s.rec + HEADER_SIZE;

  md5_state_t st;
  uint8_t file_md5[DIGEST_SIZE];
  md5_init(&st);
  md5_feed(st, h.raw, HEADER_SIZE);
  md5_feed(st, stored, h.storedSz());
  md5_finish(&st, file_md5);

  if (!h.packedSz())
    memcpy(body, stored, h.fullSz());
  else
  {
    const char *why = nullptr;
    uint64_t got = unpack_body(h, body, h.fullSz(), stored, why);
    if (why) return s.refuse(why);
    if (got != h.fullSz()) return s.refuse("body does not unpack to its size");
  }
  if (const char *why = check_directory(body, h.fullSz(), h.fullSz())) return s.refuse(why);
  log_loaded(name, file_md5);
  relocate(s.rec, false);
  return s.take();
}

VirtualRomFsData *load_crypted_vromfs_dump(const char *, IMemAlloc *)
{
  return nullptr;
}

bool get_vromfs_dump_digest(const char *fname, unsigned char digest[16])
{
  file_ptr_t fp = zf_open(fname, ZF_READ);
  if (!fp) return false;
  Header h;
  bool ok = zf_read(fp, h.raw, HEADER_SIZE) == HEADER_SIZE && h.valid() && zf_seek_rel(fp, (int)h.storedSz()) == 0 &&
            zf_read(fp, digest, DIGEST_SIZE) == DIGEST_SIZE;
  zf_close(fp);
  return ok;
}

VirtualRomFsPack *open_vromfs_pack(const char *fname, IMemAlloc *mem, int open_flags)
{
  if (!fname) return nullptr;
  debug("%s <%s>", "open_vromfs_pack", fname);
  file_ptr_t fp = zf_open(fname, open_flags | ZF_READ);
  uint8_t *rec = nullptr;
  auto refuse = [&]() -> VirtualRomFsPack *
  {
    logerr("%s <%s>  failed", "open_vromfs_pack", fname);
    if (rec) mem->free(rec);
    if (fp) zf_close(fp);
    return nullptr;
  };
  if (!fp) return refuse();
  const int64_t mtime = file_mtime(fp);

  uint8_t first[HEADER_SIZE + HEAD_SIZE];
  if (zf_read(fp, first, sizeof(first)) != (int)sizeof(first)) return refuse();
  Header h;
  memcpy(h.raw, first, HEADER_SIZE);
  // Only stored images can be read on demand; a name slot of 47 or less is no directory.
  const uint64_t name_slot = le32(first + HEADER_SIZE) | ((uint64_t)le32(first + HEADER_SIZE + 4) << 32);
  if (!h.valid() || h.packedSz() || name_slot <= 47) return refuse();
  const uint32_t dir_size = le32(first + HEADER_SIZE + 32);
  if (dir_size < HEAD_SIZE || dir_size > h.fullSz()) return refuse();

  const char *real = zf_get_real_name(fname, true);
  if (!real) return refuse();
  char path[ZARVO_MAX_PATH];
  const size_t path_len = strnlen(real, sizeof(path) - 1);
  memcpy(path, real, path_len);
  path[path_len] = 0;

  rec = (uint8_t *)mem->tryAlloc((size_t)HEADER_SIZE + dir_size + path_len + 1);
  if (!rec) return refuse();
  init_prefix(rec, mtime);
  if (zf_seek_to(fp, HEADER_SIZE) != 0 || !read_exact(fp, rec + HEADER_SIZE, dir_size)) return refuse();
  if (check_directory(rec + HEADER_SIZE, dir_size, h.fullSz())) return refuse();
  relocate(rec, true);
  char *stored_path = (char *)rec + HEADER_SIZE + dir_size;
  memcpy(stored_path, path, path_len + 1);
  VirtualRomFsPack *pack = (VirtualRomFsPack *)rec;
  pack->packFileName = stored_path;
  zf_close(fp);
  return pack;
}

void close_vromfs_pack(VirtualRomFsPack *pack, IMemAlloc *mem)
{
  if (pack && pack->isPack()) mem->free(pack);
}
