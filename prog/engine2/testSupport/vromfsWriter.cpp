// The vromfs image writer. An empty image still points both tables at 48,
// as the engine's own images do.
#include <testSupport/vromfsWriter.h>

#include <testSupport/packers.h>

#include <algorithm>

namespace testsupport
{
namespace
{
size_t align16(size_t v)
{
  return (v + 15) & ~size_t(15);
}
} // namespace

VromfsWriter &VromfsWriter::add(std::string name, std::string data)
{
  files.push_back({std::move(name), std::move(data)});
  return *this;
}

Bytes VromfsWriter::body(VromfsLayout *out) const
{
  std::vector<VromfsFile> sorted = files;
  std::sort(sorted.begin(), sorted.end(), [](const VromfsFile &a, const VromfsFile &b) { return a.name < b.name; });
  const uint32_t n = (uint32_t)sorted.size();
  VromfsLayout l;
  l.dataTable = (uint32_t)align16(48 + 8 * n);
  Bytes b(l.dataTable + 16 * n, 0);
  for (auto &f : sorted)
  {
    l.nameOfs.push_back((uint32_t)b.size());
    b.insert(b.end(), f.name.begin(), f.name.end());
    b.push_back(0);
  }
  l.dirSize = (uint32_t)b.size();
  for (auto &f : sorted)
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
    put32(b, l.dataTable + 16 * i + 4, (uint32_t)sorted[i].data.size());
  }
  if (out) *out = l;
  return b;
}

Bytes VromfsWriter::wrap(const Bytes &body, const VromfsImageOptions &o)
{
  Bytes stored = o.pack == VromfsPack::Zlib ? zlib_pack(body, 9) : o.pack == VromfsPack::Zstd ? zstd_pack(body, 3) : body;
  uint32_t size_word = o.pack == VromfsPack::Stored ? 0 : (uint32_t)stored.size();
  if (o.pack == VromfsPack::Zstd) size_word |= 0x40000000;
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
} // namespace testsupport
