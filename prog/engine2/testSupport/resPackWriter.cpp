// Writers of GRP2 and DxP2 packs, their header caches and the pack list.
#include <testSupport/resPackWriter.h>

#include <algorithm>
#include <string.h>

namespace testsupport
{
namespace
{
void put16(Bytes &b, size_t at, uint16_t v)
{
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put_slice(Bytes &b, size_t at, uint32_t ofs, uint32_t count)
{
  put32(b, at, ofs);
  put32(b, at + 4, count);
  put32(b, at + 8, 0);
  put32(b, at + 12, 0);
}
uint32_t align(uint32_t v, uint32_t a)
{
  return (v + a - 1) / a * a;
}
} // namespace

GrpPackWriter &GrpPackWriter::add(std::string name, std::string data)
{
  res.push_back({true, std::move(name), std::move(data)});
  return *this;
}

GrpPackWriter &GrpPackWriter::addUnnamed(std::string data)
{
  res.push_back({false, {}, std::move(data)});
  return *this;
}

GrpPackWriter &GrpPackWriter::addRef(int name1, int name2, std::vector<uint16_t> items)
{
  refs.push_back({name1, name2, std::move(items)});
  return *this;
}

Bytes GrpPackWriter::file(GrpPackLayout *layout) const
{
  GrpPackLayout l;
  std::vector<int> nameIdx;
  uint32_t names = 0;
  for (const Res &r : res) nameIdx.push_back(r.named ? int(names++) : -1);

  uint32_t at = 16 + 48;
  l.namesOfs = at;
  at += 4 * names;
  l.resOfs = at;
  at += 12 * uint32_t(res.size());
  l.refsOfs = at;
  at += 24 * uint32_t(refs.size());
  l.itemsOfs = at;
  for (const Ref &r : refs) at += 2 * uint32_t(r.items.size());
  for (const Res &r : res)
    if (r.named)
    {
      l.nameOfs.push_back(at);
      at += uint32_t(r.name.size()) + 1;
    }
  l.descSize = at - 16;

  Bytes b(at, 0);
  put32(b, 0, 0x32505247); // "GRP2"
  put32(b, 8, l.descSize);
  put_slice(b, 16, l.namesOfs, names);
  put_slice(b, 32, l.resOfs, uint32_t(res.size()));
  put_slice(b, 48, l.refsOfs, uint32_t(refs.size()));
  for (uint32_t i = 0; i < names; i++) put32(b, l.namesOfs + 4 * i, l.nameOfs[i]);
  uint32_t items = l.itemsOfs;
  for (size_t i = 0; i < refs.size(); i++)
  {
    size_t r = l.refsOfs + 24 * i;
    put16(b, r + 4, uint16_t(int16_t(refs[i].name1)));
    put16(b, r + 6, uint16_t(int16_t(refs[i].name2)));
    put32(b, r + 8, items);
    put32(b, r + 12, uint32_t(refs[i].items.size()));
    for (uint16_t v : refs[i].items)
    {
      put16(b, items, v);
      items += 2;
    }
  }
  for (size_t i = 0, n = 0; i < res.size(); i++)
    if (res[i].named) memcpy(&b[l.nameOfs[n++]], res[i].name.c_str(), res[i].name.size() + 1);

  // Data follows the header copy, which the readers round up to 16 bytes.
  uint32_t data = (l.descSize + 31) / 16 * 16;
  b.resize(data, 0);
  for (size_t i = 0; i < res.size(); i++)
  {
    size_t r = l.resOfs + 12 * i;
    put32(b, r, uint32_t(i)); // a class id or such: carried along unread
    put32(b, r + 4, uint32_t(b.size()));
    put16(b, r + 8, uint16_t(int16_t(nameIdx[i])));
    l.dataOfs.push_back(uint32_t(b.size()));
    b.insert(b.end(), res[i].data.begin(), res[i].data.end());
  }
  put32(b, 12, uint32_t(b.size() - 16));
  if (layout) *layout = l;
  return b;
}

Bytes GrpPackWriter::headerCache() const
{
  Bytes b = file();
  b.resize(16 + get32(b, 8));
  return b;
}

DxpPackWriter &DxpPackWriter::add(std::string name, uint32_t format, uint16_t w, uint16_t h, std::string data)
{
  tex.push_back({std::move(name), format, w, h, std::move(data)});
  return *this;
}

std::vector<DxpPackWriter::Tex> DxpPackWriter::sorted() const
{
  std::vector<Tex> t = tex;
  std::stable_sort(t.begin(), t.end(), [](const Tex &a, const Tex &b) { return strcmp(a.name.c_str(), b.name.c_str()) < 0; });
  return t;
}

Bytes DxpPackWriter::file(DxpPackLayout *layout) const
{
  std::vector<Tex> t = sorted();
  uint32_t n = uint32_t(t.size());
  DxpPackLayout l;
  uint32_t at = 48;
  l.namesOfs = at;
  at += 8 * n;
  l.hdrsOfs = at;
  at += 32 * n;
  l.recsOfs = at;
  at += 24 * n;
  for (const Tex &x : t)
  {
    l.nameOfs.push_back(at);
    at += uint32_t(x.name.size()) + 1;
  }
  l.dumpSize = align(at, 8);

  Bytes b(16 + l.dumpSize, 0);
  put32(b, 0, 0x32507844); // "DxP2"
  put32(b, 4, 2);
  put32(b, 12, l.dumpSize);
  const size_t d = 16;
  put_slice(b, d, l.namesOfs, n);
  put_slice(b, d + 16, l.hdrsOfs, n);
  put_slice(b, d + 32, l.recsOfs, n);
  for (uint32_t i = 0; i < n; i++)
  {
    put32(b, d + l.namesOfs + 8 * i, l.nameOfs[i]);
    memcpy(&b[d + l.nameOfs[i]], t[i].name.c_str(), t[i].name.size() + 1);
    size_t h = d + l.hdrsOfs + 32 * i;
    put32(b, h, 0x78534444); // "DDSx"
    put32(b, h + 4, t[i].format);
    put16(b, h + 12, t[i].w);
    put16(b, h + 14, t[i].h);
    put32(b, h + 28, uint32_t(t[i].data.size()));
  }
  for (uint32_t i = 0; i < n; i++)
  {
    b.resize(align(uint32_t(b.size()), 8), 0);
    size_t r = d + l.recsOfs + 24 * i;
    put32(b, r + 12, uint32_t(b.size()));
    put32(b, r + 16, uint32_t(t[i].data.size()));
    l.dataOfs.push_back(uint32_t(b.size()));
    b.insert(b.end(), t[i].data.begin(), t[i].data.end());
  }
  if (layout) *layout = l;
  return b;
}

Bytes DxpPackWriter::headerCache() const
{
  Bytes b = file();
  b.resize(16 + get32(b, 12));
  return b;
}

std::string res_pack_list(const std::vector<std::string> &dxps, const std::vector<std::string> &grps)
{
  std::string s = "ddsxTexPacks{\n";
  for (const std::string &p : dxps) s += "  pack:t=\"" + p + "\"\n";
  s += "}\ngameResPacks{\n";
  for (const std::string &p : grps) s += "  pack:t=\"" + p + "\"\n";
  return s + "}\n";
}
} // namespace testsupport
