// Writers of GRP2 and DxP2 packs, their header caches and the pack list.
#include <testSupport/resPackWriter.h>

#include <testSupport/picture.h>
#include <util/md5.h>

#include <algorithm>
#include <string.h>

namespace testsupport
{
namespace
{
// Builds resource packs in memory in two steps: the add calls only collect names, records and
// data, and file() then lays them out. Because records hold offsets, file() first adds up the
// table sizes to learn where each part starts, then fills a zeroed buffer, and appends the data
// last, writing each data offset as it goes. headerCache() cuts the same bytes after the header
// part, so cache and pack agree. Numbers are little-endian. The free functions split one texture
// file into base and high-quality parts and write the pack lists that name the packs.
void put16(Bytes &b, size_t at, uint16_t v)
{
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// A slice takes 16 bytes: offset, count and eight zero bytes.
void put_slice(Bytes &b, size_t at, uint32_t ofs, uint32_t count)
{
  put32(b, at, ofs);
  put32(b, at + 4, count);
  put32(b, at + 8, 0);
  put32(b, at + 12, 0);
}
uint32_t align(uint32_t v, uint32_t a)
{
  // Rounds up to a multiple of a, which must not be zero: 13 with a = 8 gives 20 / 8 * 8 = 16.
  return (v + a - 1) / a * a;
}
} // namespace

int GrpPackWriter::nameIndex(const std::string &name)
{
  // An empty name means no name and gives -1, which is stored as 0xFFFF in the 16-bit name fields.
  if (name.empty()) return -1;
  auto it = interned.find(name);
  if (it != interned.end()) return it->second;
  names.push_back(name);
  interned.emplace(name, int(names.size() - 1));
  return int(names.size() - 1);
}

GrpPackWriter &GrpPackWriter::addReal(const std::string &name, uint32_t class_id, std::string data)
{
  res.push_back({class_id, nameIndex(name), true, std::move(data)});
  return *this;
}

GrpPackWriter &GrpPackWriter::addRealNoData(const std::string &name, uint32_t class_id)
{
  // With hasData false, file() writes 0 as the data offset, whereas an entry with empty data still
  // gets a real offset.
  res.push_back({class_id, nameIndex(name), false, {}});
  return *this;
}

GrpPackWriter &GrpPackWriter::addGame(const std::string &name, const std::string &real_name, uint32_t class_id,
                                      const std::vector<std::string> &r)
{
  // The braces evaluate left to right, so a new name is interned before real_name and takes the
  // lower index.
  Ref g{class_id, nameIndex(name), nameIndex(real_name), {}};
  for (const std::string &n : r) g.items.push_back(uint16_t(nameIndex(n)));
  refs.push_back(std::move(g));
  return *this;
}

GrpPackWriter &GrpPackWriter::addRes(const std::string &name, uint32_t class_id, std::string data,
                                     const std::vector<std::string> &r)
{
  // Both calls intern the same name, so the data record and the reference share one name index.
  addReal(name, class_id, std::move(data));
  return addGame(name, name, class_id, r);
}

GrpPackWriter &GrpPackWriter::add(std::string name, std::string data)
{
  // Bypasses interned, so each call makes its own name entry and equal names can stand twice in a
  // pack. The class id is simply the position in res.
  names.push_back(std::move(name));
  res.push_back({uint32_t(res.size()), int(names.size() - 1), true, std::move(data)});
  return *this;
}

GrpPackWriter &GrpPackWriter::addUnnamed(std::string data)
{
  res.push_back({uint32_t(res.size()), -1, true, std::move(data)});
  return *this;
}

GrpPackWriter &GrpPackWriter::addRef(int name1, int name2, std::vector<uint16_t> items)
{
  // The name indices and items are written as given, without a check against names.
  refs.push_back({0, name1, name2, std::move(items)});
  return *this;
}

Bytes GrpPackWriter::file(GrpPackLayout *layout) const
{
  GrpPackLayout l;
  const uint32_t nameCnt = uint32_t(names.size());
  // Offsets count from the file start: 16 bytes of header, then three slices of 16 bytes each.
  uint32_t at = 16 + 48;
  l.namesOfs = at;
  at += 4 * nameCnt;
  l.resOfs = at;
  at += 12 * uint32_t(res.size());
  l.refsOfs = at;
  at += 24 * uint32_t(refs.size());
  l.itemsOfs = at;
  for (const Ref &r : refs)
  {
    l.itemOfs.push_back(at);
    at += 2 * uint32_t(r.items.size());
  }
  for (const std::string &n : names)
  {
    l.nameOfs.push_back(at);
    at += uint32_t(n.size()) + 1;
  }
  // Counts the header part without its first 16 bytes. With names "a" and "bc", one resource and
  // no references, at runs 64, 72, 84, 84 and ends at 89, so descSize is 73.
  l.descSize = at - 16;

  Bytes b(at, 0);
  put32(b, 0, 0x32505247); // "GRP2"
  put32(b, 4, l.descSize);
  put32(b, 8, l.descSize);
  put_slice(b, 16, l.namesOfs, nameCnt);
  put_slice(b, 32, l.resOfs, uint32_t(res.size()));
  put_slice(b, 48, l.refsOfs, uint32_t(refs.size()));
  for (uint32_t i = 0; i < nameCnt; i++)
  {
    put32(b, l.namesOfs + 4 * i, l.nameOfs[i]);
    // Copies the closing zero as well, for which one byte per name was counted above.
    memcpy(&b[l.nameOfs[i]], names[i].c_str(), names[i].size() + 1);
  }
  for (size_t i = 0; i < refs.size(); i++)
  {
    const size_t r = l.refsOfs + 24 * i;
    put32(b, r, refs[i].classId);
    put16(b, r + 4, uint16_t(int16_t(refs[i].name1)));
    put16(b, r + 6, uint16_t(int16_t(refs[i].name2)));
    put32(b, r + 8, l.itemOfs[i]);
    put32(b, r + 12, uint32_t(refs[i].items.size()));
    for (size_t k = 0; k < refs[i].items.size(); k++) put16(b, l.itemOfs[i] + 2 * k, refs[i].items[k]);
  }

  // Data follows the header copy, which the readers round up to 16 bytes.
  uint32_t data = (l.descSize + 31) / 16 * 16;
  // Pads up to the first data byte: a descSize of 73 gives (73 + 31) / 16 * 16 = 96, which is 16
  // plus 73 rounded up to 80.
  b.resize(data, 0);
  for (size_t i = 0; i < res.size(); i++)
  {
    const size_t r = l.resOfs + 12 * i;
    put32(b, r, res[i].classId);
    // The data of one resource ends where the next begins, so the current size is the offset; no
    // padding goes between them.
    put32(b, r + 4, res[i].hasData ? uint32_t(b.size()) : 0);
    put16(b, r + 8, uint16_t(int16_t(res[i].name)));
    l.dataOfs.push_back(res[i].hasData ? uint32_t(b.size()) : 0);
    b.insert(b.end(), res[i].data.begin(), res[i].data.end());
  }
  // Written last, because only now is the full size known.
  put32(b, 12, uint32_t(b.size() - 16));
  if (layout) *layout = l;
  return b;
}

Bytes GrpPackWriter::headerCache() const
{
  Bytes b = file();
  // Offset 8 holds descSize, so the cut falls right after the last name, before the padding and
  // the data.
  b.resize(16 + get32(b, 8));
  return b;
}

bool GrpPackWriter::write(const std::string &path, std::string *err) const
{
  return write_output_file(path, file(), err);
}

VromfsWriter &GrpPackWriter::addHeaderCache(VromfsWriter &image, const std::string &pack_path) const
{
  // The suffix goes onto the full path: "res/a.grp" becomes "res/a.grpcache.bin".
  return image.add(pack_path + "cache.bin", string_of(headerCache()));
}

DxpPackWriter &DxpPackWriter::add(std::string name, uint32_t format, uint16_t w, uint16_t h, std::string data)
{
  Bytes hdr(32, 0);
  put32(hdr, 0, 0x78534444); // "DDSx"
  put32(hdr, 4, format);
  put16(hdr, 12, w);
  put16(hdr, 14, h);
  put32(hdr, 28, uint32_t(data.size()));
  // The last field, fromDdsx, is false, so check() tests only the name of this entry and not the
  // header made here.
  tex.push_back({std::move(name), std::move(hdr), std::move(data), false});
  return *this;
}

DxpPackWriter &DxpPackWriter::addDdsx(std::string name, Bytes ddsx)
{
  // A file shorter than 32 bytes is kept as a short header with no data; check() is what refuses
  // it.
  Bytes hdr(ddsx.begin(), ddsx.begin() + std::min<size_t>(ddsx.size(), 32));
  std::string data;
  if (ddsx.size() > 32) data.assign(ddsx.begin() + 32, ddsx.end());
  tex.push_back({std::move(name), std::move(hdr), std::move(data), true});
  return *this;
}

std::string DxpPackWriter::hq_part_name(const std::string &base)
{
  // Both "wall" and "wall*" give "wall$hq*".
  std::string stem = !base.empty() && base.back() == '*' ? base.substr(0, base.size() - 1) : base;
  return stem + "$hq*";
}

bool DxpPackWriter::check(std::string *err) const
{
  auto fail = [&](const std::string &why)
  {
    if (err) *err = why;
    return false;
  };
  // Sorting puts equal names side by side, so comparing neighbours finds every repeat.
  std::vector<Tex> t = sorted();
  for (size_t i = 0; i + 1 < t.size(); i++)
    if (t[i].name == t[i + 1].name) return fail("texture name '" + t[i].name + "' repeats");
  for (const Tex &x : t)
  {
    if (!x.fromDdsx) continue;
    if (x.hdr.size() < 32) return fail("'" + x.name + "': a DDSx file shorter than its 32-byte header");
    if (get32(x.hdr, 0) != 0x78534444) return fail("'" + x.name + "': not labelled DDSx");
    const uint32_t flags = get32(x.hdr, 8), memSz = get32(x.hdr, 24), packedSz = get32(x.hdr, 28);
    // Either of the top two flag bits marks packed data, whose length is at offset 28; otherwise
    // the length at 24 applies.
    const bool packed = (flags & 0xC0000000u) != 0;
    if (x.data.size() != (packed ? packedSz : memSz))
      return fail("'" + x.name + "': " + std::to_string(x.data.size()) + " data bytes, the header declares " +
                  std::to_string(packed ? packedSz : memSz));
  }
  return true;
}

std::vector<DxpPackWriter::Tex> DxpPackWriter::sorted() const
{
  std::vector<Tex> t = tex;
  // Byte order, with equal names left in the order they were added. A copy is sorted, so the
  // writer itself keeps the order of its add calls.
  std::stable_sort(t.begin(), t.end(), [](const Tex &a, const Tex &b) { return strcmp(a.name.c_str(), b.name.c_str()) < 0; });
  return t;
}

Bytes DxpPackWriter::file(DxpPackLayout *layout, DxpBroken broken) const
{
  std::vector<Tex> t = sorted();
  if (broken == DxpBroken::UnsortedNames && t.size() >= 2) std::swap(t[0], t[1]);
  uint32_t n = uint32_t(t.size());
  DxpPackLayout l;
  // Slots 0-55: three {offset, count} pairs, each followed by the slot the
  // loader turns it into a 64-bit count with, and the factory pointer at 48.
  uint32_t at = 56;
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
  // For one texture named "a*" the tables end at 56 + 8 + 32 + 24 = 120, the name ends at 123 and
  // the dump is 128 bytes long.
  l.dumpSize = align(at, 8);

  Bytes b(16 + l.dumpSize, 0);
  put32(b, 0, broken == DxpBroken::WrongLabel ? 0x31507844 : 0x32507844); // "DxP2"
  put32(b, 4, broken == DxpBroken::WrongVersion ? 3 : 2);
  put32(b, 12, l.dumpSize);
  // Offsets inside the dump count from its start, 16 bytes into the file, so d is added when
  // writing to them. The data offsets in the records count from the file start.
  const size_t d = 16;
  put32(b, d, broken == DxpBroken::NamesPastDump ? l.dumpSize : l.namesOfs);
  put32(b, d + 4, n);
  put32(b, d + 16, l.hdrsOfs);
  put32(b, d + 20, n);
  put32(b, d + 32, l.recsOfs);
  put32(b, d + 36, n);
  for (uint32_t i = 0; i < n; i++)
  {
    put32(b, d + l.namesOfs + 8 * i, l.nameOfs[i]);
    memcpy(&b[d + l.nameOfs[i]], t[i].name.c_str(), t[i].name.size() + 1);
    memcpy(&b[d + l.hdrsOfs + 32 * i], t[i].hdr.data(), std::min<size_t>(32, t[i].hdr.size()));
  }
  for (uint32_t i = 0; i < n; i++)
  {
    // Each texture's data starts on a multiple of 8 in the file.
    b.resize(align(uint32_t(b.size()), 8), 0);
    size_t r = d + l.recsOfs + 24 * i;
    put32(b, r + 8, 0xFFFFFFFF); // texId: none until loaded
    put32(b, r + 12, uint32_t(b.size()));
    put32(b, r + 16, uint32_t(t[i].data.size()));
    l.dataOfs.push_back(uint32_t(b.size()));
    b.insert(b.end(), t[i].data.begin(), t[i].data.end());
  }
  // Only the bytes change here; the layout handed back still gives the true data offsets.
  if (broken == DxpBroken::DataPastEnd && n) put32(b, d + l.recsOfs + 24 * (n - 1) + 12, uint32_t(b.size()));
  // Keeps half of the last texture's data or, without textures, half of the dump.
  if (broken == DxpBroken::CutFile) b.resize(n ? l.dataOfs.back() + t.back().data.size() / 2 : 16 + l.dumpSize / 2);
  if (layout) *layout = l;
  return b;
}

Bytes DxpPackWriter::headerCache() const
{
  Bytes b = file();
  b.resize(16 + get32(b, 12));
  return b;
}

bool DxpPackWriter::write(const std::string &path, DxpBroken broken, std::string *err) const
{
  // The broken forms skip the check, so that they can be written at all.
  if (broken == DxpBroken::None && !check(err)) return false;
  return write_output_file(path, file(nullptr, broken), err);
}

VromfsWriter &DxpPackWriter::addHeaderCache(VromfsWriter &image, const std::string &pack_path) const
{
  return image.add(pack_path + "cache.bin", string_of(headerCache()));
}

namespace
{
// Bytes of one level of a 2D texture: per pixel without blocks, else 4×4
// blocks of 2^shift bytes, at least one block each way.
uint32_t level_bytes(const Bytes &h, int level)
{
  const uint32_t w = h[12] | h[13] << 8, ht = h[14] | h[15] << 8, bpp = h[20] | h[21] << 8, shift = h[23] & 15;
  if (shift == 0) return std::max(w >> level, 1u) * std::max(ht >> level, 1u) * bpp / 8;
  // The extra shift by 2 counts 4-pixel blocks: at 256×128 with shift 3, level 1 has 32 × 16
  // blocks of 8 bytes, 4096 in all.
  const uint32_t bw = std::max(w >> (level + 2), 1u), bh = std::max(ht >> (level + 2), 1u);
  return bw * bh << shift;
}
} // namespace

bool split_ddsx_hq(const Bytes &ddsx, int hq_levels, Bytes &base, Bytes &hq, std::string *err)
{
  auto fail = [&](const char *why)
  {
    if (err) *err = why;
    return false;
  };
  if (ddsx.size() < 32 || get32(ddsx, 0) != 0x78534444) return fail("not a DDSx file");
  const uint32_t flags = get32(ddsx, 8);
  // Packed, cube, volume, generated-mip, reversed, alternative-block and array data.
  if (flags & (0xC0000000u | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x40000 | 0x100000 | 0x200000))
    return fail("only plain 2D data in standard level order splits");
  const int levels = ddsx[16];
  if (hq_levels < 1 || hq_levels >= levels) return fail("the high-quality part must leave the base at least one level");
  // Level 0, the largest, comes first in the data, so the high-quality part is a prefix of top
  // bytes and the base is the rest.
  uint32_t top = 0, all = 0;
  for (int l = 0; l < levels; l++)
  {
    if (l < hq_levels) top += level_bytes(ddsx, l);
    all += level_bytes(ddsx, l);
  }
  if (all != get32(ddsx, 24) || all != ddsx.size() - 32) return fail("the data are not the levels the header declares");

  // The outputs are touched only after all checks pass. Neither may be the input itself, which is
  // still read below.
  hq.assign(ddsx.begin(), ddsx.begin() + 32 + top);
  hq[16] = uint8_t(hq_levels);
  hq[17] = 0;
  put32(hq, 8, flags | 0x80000); // FLG_HQ_PART
  put32(hq, 24, top);
  put32(hq, 28, 0);

  base.assign(ddsx.begin(), ddsx.begin() + 32);
  base.insert(base.end(), ddsx.begin() + 32 + top, ddsx.end());
  const uint32_t w = ddsx[12] | ddsx[13] << 8, h = ddsx[14] | ddsx[15] << 8;
  // A 64×64 texture with three levels split at 1 leaves a 32×32 base with two levels. With 8-byte
  // blocks the levels take 2048, 512 and 128 bytes, so the base keeps 640.
  put16(base, 12, uint16_t(std::max(w >> hq_levels, 1u)));
  put16(base, 14, uint16_t(std::max(h >> hq_levels, 1u)));
  base[16] = uint8_t(levels - hq_levels);
  base[17] = uint8_t(hq_levels);
  put32(base, 24, all - top);
  put32(base, 28, 0);
  return true;
}

std::string res_pack_list(const std::vector<std::string> &dxps, const std::vector<std::string> &grps)
{
  // Paths are put between quotes as they are, so they must hold no double quote.
  std::string s = "ddsxTexPacks{\n";
  for (const std::string &p : dxps) s += "  pack:t=\"" + p + "\"\n";
  s += "}\ngameResPacks{\n";
  for (const std::string &p : grps) s += "  pack:t=\"" + p + "\"\n";
  return s + "}\n";
}

std::string md5_hex(const Bytes &data)
{
  md5_state_t st;
  md5_init(&st);
  md5_append(&st, data.data(), (int)data.size());
  uint8_t d[16];
  md5_finish(&st, d);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : d)
  {
    // High half first, so 0x0A gives "0a" and the result is 32 characters long.
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::string res_patch_list(const Bytes &base_image, const std::vector<std::string> &dxps, const std::vector<std::string> &grps)
{
  return "base_grpHdr_md5:t=\"" + md5_hex(base_image) + "\"\n" + res_pack_list(dxps, grps);
}
} // namespace testsupport
