// The sample shader dump writer.
#include <testSupport/shaderDumpSample.h>

#include <algorithm>
#include <string.h>
#include <zlib.h>

namespace
{
// State-code words: opcode in the low byte, then the operand fields.
uint32_t op2(int op, int p1, int p2)
{
  return uint32_t(op) | (uint32_t(p1) & 0xFFF) << 8 | uint32_t(p2) << 20;
}
uint32_t op1(int op, int p1)
{
  return uint32_t(op) | uint32_t(p1) << 16;
}
enum
{
  GET_GVEC = 0,
  GET_GREAL = 1,
  IMM_VEC = 8,
  VPR_CONST = 14,
};

class Image
{
public:
  Image() : b(256, 0) {}
  uint32_t alloc(size_t n, size_t align = 8)
  {
    while (b.size() % align) b.push_back(0);
    const uint32_t at = (uint32_t)b.size();
    b.resize(b.size() + n, 0);
    return at;
  }
  void u32(uint32_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
  void u16(uint32_t at, uint16_t v) { memcpy(&b[at], &v, 2); }
  void f32(uint32_t at, float v) { memcpy(&b[at], &v, 4); }
  void slice(uint32_t at, uint32_t ofs, int cnt) { u32(at, ofs), u32(at + 4, (uint32_t)cnt); }
  void ptr(uint32_t at, int32_t ofs) { u32(at, (uint32_t)ofs); }
  uint32_t text(const std::string &s)
  {
    const uint32_t at = alloc(s.size() + 1, 1);
    memcpy(&b[at], s.data(), s.size());
    return at;
  }
  std::vector<uint8_t> b;
};
} // namespace

namespace
{
// Blocks, the header and the named damages that need the whole image.
std::vector<uint8_t> finish(Image &im, const testsupport::shdump::Shape &s)
{
  using testsupport::shdump::Break;
  // Blocks, each supporting nothing.
  std::vector<std::string> blk = s.blocks;
  std::sort(blk.begin(), blk.end());
  const uint32_t bn = im.alloc(8 * blk.size()), br = im.alloc(24 * blk.size());
  for (size_t i = 0; i < blk.size(); i++)
  {
    im.ptr(bn + 8 * uint32_t(i), (int32_t)im.text(blk[i]));
    const uint32_t r = br + 24 * uint32_t(i), words = im.alloc(2, 2);
    im.u16(words, 0xFFFF);
    im.u16(r + 2, uint16_t(1u << i)); // layerValue
    im.u16(r + 8, 0xFFFF);            // stcodeId -1
    im.ptr(r + 16, (int32_t)words);
  }
  im.slice(216, bn, (int)blk.size());
  if (blk.empty())
    im.u32(232, 0), im.u32(236, 0);
  else
    im.ptr(232, (int32_t)br);
  im.slice(240, 0, 0);

  while (im.b.size() % 16) im.b.push_back(0);
  if (s.brk == Break::NameWithoutNul)
  {
    // The first block name is the image's last byte, with no end.
    const uint32_t at = (uint32_t)im.b.size();
    im.b.push_back('z');
    im.ptr(bn, (int32_t)at);
  }
  const uint32_t hdr[4] = {0x53505356, 0x706d7564, 0x37000000, uint32_t(im.b.size() - 16)};
  memcpy(&im.b[0], hdr, 16);
  return im.b;
}

void table(Image &im, uint32_t at, const testsupport::shdump::TableDesc &t)
{
  const uint32_t map = im.alloc(2 * t.mapData.size() + 2, 2), pcs = im.alloc(4 * t.pieces.size() + 4, 2);
  for (size_t i = 0; i < t.mapData.size(); i++) im.u16(map + 2 * uint32_t(i), t.mapData[i]);
  for (size_t i = 0; i < t.pieces.size(); i++)
  {
    im.u16(pcs + 4 * uint32_t(i), (uint16_t)t.pieces[i].first);
    im.u16(pcs + 4 * uint32_t(i) + 2, (uint16_t)t.pieces[i].second);
  }
  im.slice(at, map, (int)t.mapData.size());
  im.slice(at + 16, pcs, (int)t.pieces.size());
  im.u32(at + 32, t.mapType);
}

template<typename F> std::vector<uint8_t> buildDescribed(Image &im, const testsupport::shdump::Shape &s, F name_id)
{
  using namespace testsupport::shdump;
  std::vector<ClassDesc> cls = s.classDescs;
  std::sort(cls.begin(), cls.end(), [](const ClassDesc &a, const ClassDesc &b) { return a.name < b.name; });
  const uint32_t cn = im.alloc(8 * cls.size()), cl = im.alloc(136 * cls.size());
  for (size_t i = 0; i < cls.size(); i++)
  {
    const ClassDesc &d = cls[i];
    im.ptr(cn + 8 * uint32_t(i), (int32_t)im.text(d.name));
    const uint32_t c = cl + 136 * uint32_t(i);
    // Local variables with their defaults.
    const uint32_t loc = im.alloc(16 * d.vars.size() + 16);
    for (size_t k = 0; k < d.vars.size(); k++)
    {
      const LocalVarDesc &v = d.vars[k];
      const uint32_t r = loc + 16 * uint32_t(k), val = im.alloc(16, 8);
      if (v.type == 0 || v.type == 3)
        im.u32(val, (uint32_t)(int)v.v[0]);
      else
        for (int q = 0; q < (v.type == 2 ? 4 : 1); q++) im.f32(val + 4 * q, v.v[q]);
      im.ptr(r, (int32_t)val);
      im.u16(r + 8, (uint16_t)name_id(v.name));
      im.b[r + 10] = (uint8_t)v.type;
      im.b[r + 11] = v.isPublic ? 1 : 0;
    }
    im.slice(c + 56, loc, (int)d.vars.size());
    table(im, c + 16, d.st);
    // Every pass reference and pass record of the class, codes in order.
    size_t nrefs = 0, npasses = 0;
    for (const CodeDesc &cd : d.codes)
      for (const auto &p : cd.passes) nrefs += p.size(), npasses++;
    const uint32_t refs = im.alloc(8 * nrefs + 8), recs = im.alloc(64 * npasses + 64), codes = im.alloc(120 * d.codes.size() + 8);
    uint32_t ref_at = refs, rec_at = recs;
    for (size_t k = 0; k < d.codes.size(); k++)
    {
      const CodeDesc &cd = d.codes[k];
      const uint32_t cr = codes + 120 * uint32_t(k);
      table(im, cr, cd.dyn);
      im.slice(cr + 40, cd.passes.empty() ? 0 : rec_at, (int)cd.passes.size());
      const uint32_t gvm = im.alloc(8 * cd.gvm.size() + 8, 8);
      for (size_t g = 0; g < cd.gvm.size(); g++)
      {
        im.u32(gvm + 8 * uint32_t(g), (uint32_t)cd.gvm[g].first);
        im.u32(gvm + 8 * uint32_t(g) + 4, (uint32_t)cd.gvm[g].second);
      }
      for (const auto &p : cd.passes)
      {
        for (int q = 0; q < 4; q++)
        {
          if (q < (int)p.size())
          {
            im.u16(ref_at, (uint16_t)p[q].vpr), im.u16(ref_at + 2, (uint16_t)p[q].fsh);
            im.u16(ref_at + 4, (uint16_t)p[q].stcode), im.u16(ref_at + 6, (uint16_t)p[q].stblk);
            im.ptr(rec_at + 8 * q, (int32_t)ref_at);
            ref_at += 8;
          }
          else
            im.ptr(rec_at + 8 * q, -1);
        }
        im.slice(rec_at + 32, 0, 0);
        im.slice(rec_at + 48, gvm, (int)cd.gvm.size());
        rec_at += 64;
      }
      const uint32_t vm = im.alloc(4 * cd.stVarMap.size() + 4, 4);
      for (size_t q = 0; q < cd.stVarMap.size(); q++) im.u32(vm + 4 * uint32_t(q), cd.stVarMap[q]);
      im.slice(cr + 56, vm, (int)cd.stVarMap.size());
      const uint32_t ch = im.alloc(4 * cd.channels.size() + 4, 4);
      for (size_t q = 0; q < cd.channels.size(); q++) im.u32(ch + 4 * uint32_t(q), (uint32_t)cd.channels[q]);
      im.slice(cr + 72, ch, int(cd.channels.size() / 6));
      const uint32_t ic = im.alloc(4 * cd.initCode.size() + 4, 4);
      for (size_t q = 0; q < cd.initCode.size(); q++) im.u32(ic + 4 * uint32_t(q), (uint32_t)cd.initCode[q]);
      im.slice(cr + 88, ic, (int)cd.initCode.size());
      im.u16(cr + 104, (uint16_t)cd.varSize), im.u16(cr + 106, (uint16_t)cd.lmOfs);
      im.u16(cr + 108, (uint16_t)cd.codeFlags), im.u16(cr + 110, (uint16_t)cd.vertexStride);
      im.ptr(cr + 112, -1);
    }
    im.slice(c, codes, (int)d.codes.size());
    im.slice(c + 72, refs, (int)nrefs);
    im.u32(c + 96, uint32_t(i));
    im.u32(c + 100, (uint32_t)d.arrayStartIndex);
    im.slice(c + 104, recs, (int)npasses);
    const uint32_t si = im.alloc(4 * d.staticInit.size() + 4, 4);
    for (size_t q = 0; q < d.staticInit.size(); q++) im.u32(si + 4 * uint32_t(q), (uint32_t)d.staticInit[q]);
    im.slice(c + 120, si, (int)d.staticInit.size());
  }
  im.slice(184, cn, (int)cls.size());
  im.slice(200, cl, (int)cls.size());
  return finish(im, s);
}
} // namespace

std::vector<uint8_t> testsupport::shdump::build(const Shape &s)
{
  using testsupport::shdump::Break;
  Image im;
  // varMap: every name sorted.
  std::vector<std::string> names = s.materialVars;
  for (auto &g : s.globals) names.push_back(g.name);
  for (auto &c : s.classDescs)
    for (auto &v : c.vars) names.push_back(v.name);
  for (auto &iv : s.intervals)
    if (iv.type) names.push_back(iv.name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  auto name_id = [&](const std::string &n) { return int(std::find(names.begin(), names.end(), n) - names.begin()); };
  if (s.brk == Break::UnsortedVarMap) std::swap(names[0], names[1]);
  const uint32_t vm = im.alloc(8 * names.size());
  for (size_t i = 0; i < names.size(); i++) im.ptr(vm + 8 * uint32_t(i), (int32_t)im.text(names[i]));
  im.slice(112, vm, (int)names.size());
  if (s.brk == Break::VarMapPastEnd) im.slice(112, vm, 100000);

  // Globals with their values, and gvMap sorted by name id.
  const uint32_t gv = im.alloc(16 * s.globals.size());
  std::vector<uint32_t> gvmap;
  for (size_t i = 0; i < s.globals.size(); i++)
  {
    const GlobalVar &g = s.globals[i];
    const uint32_t val = im.alloc(16);
    if (g.type == 0)
      im.u32(val, (uint32_t)(int)g.v[0]);
    else if (g.type == 3)
      im.u32(val, 0xFFFFFFFFu); // no texture
    else
      for (int k = 0; k < (g.type == 2 ? 4 : 1); k++) im.f32(val + 4 * k, g.v[k]);
    const uint32_t r = gv + 16 * uint32_t(i);
    im.ptr(r, (int32_t)val);
    im.u16(r + 8, (uint16_t)name_id(g.name));
    im.b[r + 10] = (uint8_t)g.type;
    gvmap.push_back(uint32_t(name_id(g.name)) | uint32_t(i) << 16);
  }
  im.slice(128, gv, (int)s.globals.size());
  std::sort(gvmap.begin(), gvmap.end(), [](uint32_t a, uint32_t b) { return (a & 0xFFFF) < (b & 0xFFFF); });
  const uint32_t gm = im.alloc(4 * gvmap.size(), 4);
  for (size_t i = 0; i < gvmap.size(); i++) im.u32(gm + 4 * uint32_t(i), gvmap[i]);
  im.slice(160, gm, int(gvmap.size()) - (s.brk == Break::GvMapCount ? 1 : 0));

  // Intervals of globals, then the described ones.
  const uint32_t iv = im.alloc(16 * (s.globalIntervals.size() + s.intervals.size()));
  for (size_t i = 0; i < s.globalIntervals.size(); i++)
  {
    const auto &gi = s.globalIntervals[i];
    const uint32_t r = iv + 16 * uint32_t(i), th = im.alloc(4 * gi.second.size(), 4);
    for (size_t k = 0; k < gi.second.size(); k++) im.f32(th + 4 * uint32_t(k), gi.second[k]);
    im.ptr(r, s.thresholdsAtHeader && i + 1 == s.globalIntervals.size() ? 0 : (int32_t)th);
    im.u16(r + 8, (uint16_t)name_id(s.brk == Break::IntervalNotGlobal && i == 0 ? s.materialVars[0] : gi.first));
    im.b[r + 10] = 2;
    im.b[r + 11] = (uint8_t)gi.second.size();
  }
  for (size_t i = 0; i < s.intervals.size(); i++)
  {
    const IntervalDesc &d = s.intervals[i];
    const uint32_t r = iv + 16 * uint32_t(s.globalIntervals.size() + i), th = im.alloc(4 * d.thresholds.size() + 4, 4);
    for (size_t k = 0; k < d.thresholds.size(); k++) im.f32(th + 4 * uint32_t(k), d.thresholds[k]);
    im.ptr(r, d.thresholds.empty() ? -1 : (int32_t)th);
    im.u16(r + 8, (uint16_t)(d.type ? name_id(d.name) : d.mode));
    im.b[r + 10] = (uint8_t)d.type;
    im.b[r + 11] = (uint8_t)d.thresholds.size();
  }
  im.slice(96, iv, int(s.globalIntervals.size() + s.intervals.size()));

  // State code: the shape's programs, or one that reads a global and sets a constant.
  std::vector<std::vector<int>> code = s.stcode;
  if (code.empty()) code.push_back({(int)op2(GET_GVEC, 0, 3), (int)op2(VPR_CONST, 4, 0)});
  if (s.brk == Break::BadOpcode) code[0].push_back(65);
  if (s.brk == Break::CutInstruction) code[0].push_back((int)op1(IMM_VEC, 0));
  if (s.brk == Break::RegisterPastFile) code[0].push_back((int)op2(GET_GVEC, s.maxRegSize - 2, 0));
  if (s.brk == Break::GlobalIndex) code[0].push_back((int)op2(GET_GREAL, 0, 40));
  const uint32_t st = im.alloc(16 * code.size());
  for (size_t i = 0; i < code.size(); i++)
  {
    const uint32_t w = im.alloc(4 * code[i].size() + 4, 4);
    for (size_t k = 0; k < code[i].size(); k++) im.u32(w + 4 * uint32_t(k), (uint32_t)code[i][k]);
    im.slice(st + 16 * uint32_t(i), w, (int)code[i].size());
  }
  im.slice(16, st, (int)code.size());
  im.u32(180, (uint32_t)(s.brk == Break::MaxRegSize ? 5000 : s.maxRegSize));

  // Vertex and fragment programs (NUL-terminated text in 32-bit words), with their id tables.
  const int np = s.programs;
  const uint32_t progs = im.alloc(32 * size_t(np)), ids = im.alloc(8 * size_t(np), 4);
  for (int i = 0; i < 2 * np; i++)
  {
    const std::string &text = i >= np && !s.fragmentText.empty() ? s.fragmentText : s.programText;
    const uint32_t words = uint32_t(text.size() + 4) / 4;
    const uint32_t blob = im.alloc(4 * words, 4);
    memcpy(&im.b[blob], text.data(), text.size());
    im.slice(progs + 16 * uint32_t(i), blob, (int)words);
    im.u32(ids + 4 * uint32_t(i), 0xFFFFFFFFu);
  }
  im.slice(32, progs, np);
  im.slice(48, progs + 16 * uint32_t(np), np);
  im.slice(64, ids, np);
  im.slice(80, ids + 4 * uint32_t(np), np);
  im.slice(144, s.unusedSlotOffset, 0);

  if (!s.classDescs.empty()) return buildDescribed(im, s, name_id);

  // Classes: one code, one pass, one program reference, one local variable.
  std::vector<std::string> cls = s.classes;
  std::sort(cls.begin(), cls.end());
  const uint32_t cn = im.alloc(8 * cls.size()), cl = im.alloc(136 * cls.size());
  for (size_t i = 0; i < cls.size(); i++)
  {
    im.ptr(cn + 8 * uint32_t(i), (int32_t)im.text(cls[i]));
    const uint32_t c = cl + 136 * uint32_t(i);
    const uint32_t ref = im.alloc(8), pass = im.alloc(64), codeRec = im.alloc(120), loc = im.alloc(16), locVal = im.alloc(4, 4),
                   ch = im.alloc(48, 4);
    im.u16(ref, 0);
    im.u16(ref + 2, 0);
    im.u16(ref + 4, 0);
    im.u16(ref + 6, s.brk == Break::ShRefIndex && i == 0 ? 7 : 0xFFFF);
    im.ptr(pass, (int32_t)ref);
    for (int k = 1; k < 4; k++) im.ptr(pass + 8 * k, -1);
    im.slice(codeRec + 40, s.brk == Break::PassOutsideClass && i == 0 ? pass + 64 : pass, 1);
    im.u32(ch, 0), im.u32(ch + 8, 0x20000), im.u32(ch + 12, 0);       // pos: float3
    im.u32(ch + 24, 3), im.u32(ch + 32, 0x10000), im.u32(ch + 36, 3); // tc: float2
    im.slice(codeRec + 72, ch, 2);
    im.ptr(codeRec + 112, -1);
    im.ptr(loc, (int32_t)locVal);
    im.u16(loc + 8, (uint16_t)name_id(s.materialVars[1]));
    im.b[loc + 10] = 1;
    im.slice(c, codeRec, 1);
    im.slice(c + 56, loc, 1);
    im.slice(c + 72, ref, 1);
    im.u32(c + 96, uint32_t(i) + (s.brk == Break::ClassNameId && i == 0 ? 1 : 0));
    im.u32(c + 100, 0xFFFFFFFFu);
    im.slice(c + 104, pass, 1);
  }
  if (s.brk == Break::SharedSlot && cls.size() > 1)
  {
    // The second class's code slice names the first class's code record: its slots twice.
    uint32_t code_ofs;
    memcpy(&code_ofs, &im.b[cl], 4);
    im.slice(cl + 136, code_ofs, 1);
  }
  im.slice(184, cn, (int)cls.size());
  im.slice(200, cl, (int)cls.size());

  return finish(im, s);
}

std::vector<uint8_t> testsupport::shdump::pack(const std::vector<uint8_t> &plain, int size_delta)
{
  uLongf n = compressBound(plain.size());
  std::vector<uint8_t> out(16 + n);
  compress2(out.data() + 16, &n, plain.data(), plain.size(), 6);
  out.resize(16 + n);
  const uint32_t hdr[4] = {0x53505356, 0x5a706d64, 0x37000000, uint32_t(int64_t(plain.size()) + size_delta)};
  memcpy(out.data(), hdr, 16);
  return out;
}
