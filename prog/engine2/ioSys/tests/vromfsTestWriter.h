// A small writer of read-only images for the tests, so every test shows what
// it feeds in. A body is laid out as: the 48-byte head, the name table at 48,
// the data table (16-aligned), the name strings, then the file contents, each
// 16-aligned. The image is the 16-byte header, the body (stored, zlib or zstd),
// the MD5 of the unpacked body and an optional signature.
#pragma once

#include <util/md5.h>

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace vromfs_test
{
using Bytes = std::vector<unsigned char>;

inline void put32(Bytes &b, size_t at, uint32_t v)
{
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; i++) b[at + i] = (unsigned char)(v >> (8 * i));
}
inline uint32_t get32(const Bytes &b, size_t at)
{
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}

struct File
{
  std::string name;
  std::string data;
};

struct Layout
{
  uint32_t nameTable = 48, dataTable = 0, dirSize = 0;
  std::vector<uint32_t> nameOfs, dataOfs; // per file, in sorted order
};

inline size_t align16(size_t v)
{
  return (v + 15) & ~size_t(15);
}

// Sorts the files by name (strcmp order) and lays out the body.
inline Bytes make_body(std::vector<File> files, Layout *out = nullptr)
{
  std::sort(files.begin(), files.end(), [](const File &a, const File &b) { return a.name < b.name; });
  const uint32_t n = (uint32_t)files.size();
  Layout l;
  l.dataTable = (uint32_t)align16(48 + 8 * n);
  size_t pos = l.dataTable + 16 * n;
  Bytes b(pos, 0);
  for (auto &f : files)
  {
    l.nameOfs.push_back((uint32_t)pos);
    b.insert(b.end(), f.name.begin(), f.name.end());
    b.push_back(0);
    pos = b.size();
  }
  l.dirSize = (uint32_t)b.size();
  for (auto &f : files)
  {
    b.resize(align16(b.size()), 0);
    l.dataOfs.push_back((uint32_t)b.size());
    b.insert(b.end(), f.data.begin(), f.data.end());
  }
  put32(b, 0, n ? l.nameTable : 48);
  put32(b, 4, n);
  put32(b, 16, n ? l.dataTable : 48);
  put32(b, 20, n);
  put32(b, 32, l.dirSize);
  for (uint32_t i = 0; i < n; i++)
  {
    put32(b, l.nameTable + 8 * i, l.nameOfs[i]);
    put32(b, l.dataTable + 16 * i, l.dataOfs[i]);
    put32(b, l.dataTable + 16 * i + 4, (uint32_t)files[i].data.size());
  }
  if (out) *out = l;
  return b;
}

enum class Pack
{
  Stored,
  Zlib,
  Zstd
};

struct ImageOpts
{
  Pack pack = Pack::Stored;
  uint32_t platform = 0x43500000; // "\0\0PC"
  bool digest = true;
  Bytes signature = {};
  bool signPlainBody = false; // header bit 31
};

inline Bytes md5_of(const Bytes &b)
{
  md5_state_t st;
  md5_init(&st);
  md5_append(&st, b.data(), (int)b.size());
  Bytes d(16);
  md5_finish(&st, d.data());
  return d;
}

inline Bytes pack_body(const Bytes &body, Pack p)
{
  if (p == Pack::Zlib)
  {
    uLongf n = compressBound((uLong)body.size());
    Bytes out(n);
    compress2(out.data(), &n, body.data(), (uLong)body.size(), 9);
    out.resize(n);
    return out;
  }
  Bytes out(ZSTD_compressBound(body.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), body.data(), body.size(), 3));
  return out;
}

inline Bytes make_image(const Bytes &body, const ImageOpts &o = {})
{
  Bytes stored = o.pack == Pack::Stored ? body : pack_body(body, o.pack);
  uint32_t size_word = o.pack == Pack::Stored ? 0 : (uint32_t)stored.size();
  if (o.pack == Pack::Zstd) size_word |= 0x40000000;
  if (o.signPlainBody) size_word |= 0x80000000;
  Bytes img;
  put32(img, 0, 0x73465256);
  put32(img, 4, o.platform);
  put32(img, 8, (uint32_t)body.size());
  put32(img, 12, size_word);
  img.insert(img.end(), stored.begin(), stored.end());
  if (o.digest)
  {
    Bytes d = md5_of(body);
    img.insert(img.end(), d.begin(), d.end());
    img.insert(img.end(), o.signature.begin(), o.signature.end());
  }
  return img;
}

inline Bytes make_image(const std::vector<File> &files, const ImageOpts &o = {})
{
  return make_image(make_body(files), o);
}

// A folder under /tmp that removes itself.
struct TempDir
{
  std::string path;
  TempDir()
  {
    char t[] = "/tmp/vromfsXXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string put(const std::string &name, const Bytes &data) const
  {
    std::string full = path + "/" + name;
    std::ofstream(full, std::ios::binary).write((const char *)data.data(), (std::streamsize)data.size());
    return full;
  }
};
} // namespace vromfs_test
