// The fake driver's textures: in-memory textures whose every call is recorded.
#include <testSupport/fakeDrv3d.h>

#include "fakeRecord.h"

#include <3d/ddsxTex.h>
#include <3d/drv3d.h>
#include <ioSys/genIo.h>
#include <ioSys/lzmaDecIo.h>
#include <ioSys/zlibIo.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

using namespace fake_d3d_internal;

namespace
{
// Backs the d3d texture calls with pixels held in ordinary vectors, so a test can check both which
// calls were made and what they did to the data. The creation functions build a FakeTex, or a
// FakeArrTex when the header is flagged as an array, and later calls get back to it through
// as_fake, which yields null for anything else. A logged call goes to record first, and where its
// true result is heeded the call gives up with false or null. Creation functions then use
// append_result to add the new label to the line just logged. Unpacked DDSx bytes are stored apart
// from the pixel levels and have their own accessors.
int full_chain(int w, int h)
{
  // Both sides halve until each is 1, and neither drops below 1: 4x2 goes to 2x1 and then 1x1, so
  // the result is 3.
  int n = 1;
  while (w > 1 || h > 1) w = std::max(w / 2, 1), h = std::max(h / 2, 1), n++;
  return n;
}

class FakeTex final : public Texture
{
public:
  FakeTex(int w, int h, int levels, unsigned flags, const char *name)
  {
    st = {};
    st.w = w, st.h = h, st.flags = flags;
    // Zero or a negative count asks for the full chain, and a larger count is cut to it: a 4x4
    // texture gets 3 levels for 0 and for 10, but 1 for 1.
    st.levels = levels > 0 ? std::min(levels, full_chain(w, h)) : full_chain(w, h);
    st.addrU = st.addrV = st.addrW = 1; // wrap
    st.anisotropy = 1;
    st.maxLevel = st.levels - 1;
    st.border = E3DCOLOR{0};
    st.texId = -1;
    st.reqQL = 1;
    // Storage is 4 bytes a pixel whatever the flags say, and starts zeroed. A 4x4 texture gets
    // levels of 64, 16 and 4 bytes.
    for (int l = 0; l < st.levels; l++) data.emplace_back(size_t(lw(l)) * lh(l) * 4, 0);
    live_count++;
    serial++;
    // Named textures use up a number too, so an unnamed one made right after a named one skips a
    // value. The increment above comes first: with serial at 4 beforehand, the label is #5.
    label = name && *name ? name : "#" + std::to_string(serial);
  }
  ~FakeTex() override
  {
    // An accepted callback belongs to the texture, so it is released here.
    if (reload) reload->destroy();
    live_count--;
  }

  // The shift would reach 0 on the small side of a long chain, so it is held at 1: width 5 gives
  // 5, 2, 1, 1.
  int lw(int l) const { return std::max(st.w >> l, 1); }
  int lh(int l) const { return std::max(st.h >> l, 1); }
  const char *n() const { return label.c_str(); }

  void destroy() override
  {
    // Logged before the delete because n() points into the label, which dies with the object.
    record("destroy", "%s.destroy()", n());
    delete this;
  }
  int restype() const override { return RES3D_TEX; }
  int ressize() const override
  {
    // Counts the pixel levels only; the sysmem copy and the uploaded DDSx bytes are left out.
    size_t s = 0;
    for (auto &d : data) s += d.size();
    return (int)s;
  }

  // Only logs and reports success: the smaller levels keep the bytes they had.
  bool generateMips() override { return !record("generateMips", "%s.generateMips()", n()); }
  bool setReloadCallback(IReloadData *rd) override
  {
    record("setReloadCallback", "%s.setReloadCallback()", n());
    // A refused callback is neither kept nor destroyed, so it stays with the caller. Once
    // accepted, it replaces the previous one, which is destroyed.
    if (!fake_d3d::accept_reload_callbacks) return false;
    if (reload) reload->destroy();
    reload = rd;
    return true;
  }
  bool update(BaseTexture *src) override
  {
    if (record("update", "%s.update(%s)", n(), name_of(src))) return false;
    FakeTex *s = as_fake(src);
    if (!s || s->st.w != st.w || s->st.h != st.h) return false;
    // Equal top sizes mean equal sizes at each shared level, so whole vectors can be assigned.
    // Levels that only this texture has stay as they were.
    for (int l = 0; l < std::min(st.levels, s->st.levels); l++) data[l] = s->data[l];
    return true;
  }
  bool updateSubRegion(BaseTexture *src, int src_level, int src_x, int src_y, int src_z, int src_w, int src_h, int src_d,
                       int dst_level, int dst_x, int dst_y, int dst_z) override
  {
    if (record("updateSubRegion", "%s.updateSubRegion(%s, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d)", n(), name_of(src),
               src_level, src_x, src_y, src_z, src_w, src_h, src_d, dst_level, dst_x, dst_y, dst_z))
      return false;
    FakeTex *s = as_fake(src);
    // Only flat regions are modelled: both z offsets must be 0 and the depth at most 1. Negative
    // values are refused here because the offsets below are computed in size_t.
    if (!s || src_level < 0 || src_level >= s->st.levels || dst_level < 0 || dst_level >= st.levels || src_w < 0 || src_h < 0 ||
        src_x < 0 || src_y < 0 || dst_x < 0 || dst_y < 0 || src_z || dst_z || src_d > 1)
      return false;
    // The region must fit both levels, since nothing is clipped. Two pixels starting at x 3 of a
    // 4-wide level end at 5 and are refused.
    if (src_x + src_w > s->lw(src_level) || src_y + src_h > s->lh(src_level) || dst_x + src_w > lw(dst_level) ||
        dst_y + src_h > lh(dst_level))
      return false;
    // Rows are copied one by one because the two levels may differ in width. A pixel's offset is
    // (y * width + x) * 4, so (1, 1) in a 4-wide level is byte 20.
    for (int y = 0; y < src_h; y++)
      memmove(&data[dst_level][(size_t(dst_y + y) * lw(dst_level) + dst_x) * 4],
              &s->data[src_level][(size_t(src_y + y) * s->lw(src_level) + src_x) * 4], size_t(src_w) * 4);
    return true;
  }
  int level_count() override { return st.levels; }
  bool texaddr(int a) override
  {
    if (record("texaddr", "%s.texaddr(%d)", n(), a)) return false;
    st.addrU = st.addrV = st.addrW = a;
    return true;
  }
  bool texaddru(int a) override { return set("texaddru", st.addrU, a); }
  bool texaddrv(int a) override { return set("texaddrv", st.addrV, a); }
  bool texbordercolor(E3DCOLOR c) override
  {
    if (record("texbordercolor", "%s.texbordercolor(0x%08x)", n(), c.u)) return false;
    st.border = c;
    return true;
  }
  bool texfilter(int f) override { return set("texfilter", st.filter, f); }
  bool texmipmap(int m) override { return set("texmipmap", st.mipmap, m); }
  bool texlod(float lod) override
  {
    if (record("texlod", "%s.texlod(%g)", n(), lod)) return false;
    st.lod = lod;
    return true;
  }
  bool texmiplevel(int minlevel, int maxlevel) override
  {
    if (record("texmiplevel", "%s.texmiplevel(%d, %d)", n(), minlevel, maxlevel)) return false;
    st.minLevel = minlevel, st.maxLevel = maxlevel;
    return true;
  }
  bool setAnisotropy(int level) override { return set("setAnisotropy", st.anisotropy, level); }
  void setTexId(int id) override
  {
    record("setTexId", "%s.setTexId(%d)", n(), id);
    st.texId = id;
  }
  int getTexId() override { return st.texId; }
  void setReqQualityLevel(int ql) override
  {
    record("setReqQualityLevel", "%s.setReqQualityLevel(%d)", n(), ql);
    st.reqQL = ql;
  }
  int getReqQualityLevel() const override { return st.reqQL; }

  // Raw DDS and DDSx data are not modelled: refused.
  bool load_dds_img(void *, int size, int, int) override
  {
    record("load_dds_img", "%s.load_dds_img(%d)", n(), size);
    return false;
  }
  bool loadDdsx(IGenLoad &, int, int) override
  {
    record("loadDdsx", "%s.loadDdsx()", n());
    return false;
  }
  bool lockimg(void **ptr, int &stride, int level, unsigned flags) override
  {
    // Cleared before any check, so a failed lock leaves the caller with null and not an old
    // pointer.
    if (ptr) *ptr = nullptr;
    if (record("lockimg", "%s.lockimg(%d, 0x%x)", n(), level, flags)) return false;
    // One lock covers the whole texture: while any level is locked, locking another one fails too.
    if (level < 0 || level >= st.levels || locked >= 0) return false;
    locked = level;
    stride = lw(level) * 4;
    // The caller gets the level's own storage, so writes show in level_data at once and unlockimg
    // has nothing to copy back.
    if (ptr) *ptr = data[level].data();
    return true;
  }
  bool unlockimg() override
  {
    if (record("unlockimg", "%s.unlockimg()", n())) return false;
    // An unlock without a lock is logged but returns false.
    if (locked < 0) return false;
    locked = -1;
    return true;
  }
  bool addDirtyRect(const RectInt &) override { return true; }
  bool getinfo(TextureInfo &info, int level) override
  {
    if (record("getinfo", "%s.getinfo(%d)", n(), level)) return false;
    if (level < 0 || level >= st.levels) return false;
    info.w = (uint16_t)lw(level), info.h = (uint16_t)lh(level), info.cflg = st.flags;
    return true;
  }
  bool preload() override { return true; }

  // The cast relies on FakeTex alone answering RES3D_TEX; an array texture answers RES3D_ARRTEX
  // and gives null. The pointer must be null or a live texture, because restype is called through
  // it: the small marker values used for a missing base must be screened out first.
  static FakeTex *as_fake(BaseTexture *t)
  {
    // Every texture of a binary that links the fake is a fake one.
    return t && t->restype() == RES3D_TEX ? static_cast<FakeTex *>(t) : nullptr;
  }
  static const char *name_of(BaseTexture *t)
  {
    if (!t) return "null";
    // Values 1 to 255 mark a base that is not there yet. They must be caught before as_fake, which
    // would call through them.
    if ((uintptr_t)t < 256) return "missing";
    FakeTex *f = as_fake(t);
    return f ? f->n() : "?";
  }

  fake_d3d::TexState st;
  // Pixels by mip level, largest first; data[l] holds lw(l) * lh(l) * 4 bytes.
  std::vector<std::vector<uint8_t>> data;
  std::vector<uint8_t> sysmem;
  std::vector<uint8_t> uploaded; // the unpacked bytes of the last DDSx upload
  int uploads = 0;
  // Null means made without a pairing, a value below 256 means the base is still missing, and
  // anything else is the base itself. The base is not owned: the destructor leaves it alone.
  BaseTexture *paired = nullptr;
  IReloadData *reload = nullptr;
  // The locked level, or -1 when none is.
  int locked = -1;
  std::string label;

private:
  // Shared by the one-integer setters: call is both the name that fail_next matches and the text
  // in the log, and field is the member of st to change. A chosen failure leaves the field as it
  // was.
  bool set(const char *call, int &field, int v)
  {
    if (record(call, "%s.%s(%d)", n(), call, v)) return false;
    field = v;
    return true;
  }
};
} // namespace

// The drivers define the texture packs' high-quality load priority (3d/tql.h).
const char *fake_d3d_internal::tex_name(BaseTexture *t)
{
  return FakeTex::name_of(t);
}

namespace ddsx
{
int hq_tex_priority = 0;
}

// Array textures are counted as well, since both classes keep live_count.
int fake_d3d::live_textures()
{
  return live_count;
}

// The result points into the texture: later setter calls show through it, and it must not be used
// after destroy.
const fake_d3d::TexState *fake_d3d::state(BaseTexture *tex)
{
  FakeTex *f = FakeTex::as_fake(tex);
  return f ? &f->st : nullptr;
}

// Returns a copy, so it stays as it was when later calls change the texture. Null, an array
// texture or a level out of range gives an empty vector.
std::vector<uint8_t> fake_d3d::level_data(BaseTexture *tex, int level)
{
  FakeTex *f = FakeTex::as_fake(tex);
  return f && level >= 0 && level < f->st.levels ? f->data[level] : std::vector<uint8_t>();
}

BaseTexture *fake_d3d::create_paired_tex(int w, int h, int levels, const char *name, BaseTexture *base)
{
  if (record("create_paired_tex", "create_paired_tex(%d, %d, %d, %s, %s)", w, h, levels, name ? name : "null",
             FakeTex::name_of(base)))
    return nullptr;
  FakeTex *t = new FakeTex(w, h, levels, 0, name);
  // A texture made with a base keeps the pairing; a null base leaves the marker.
  t->paired = base ? base : (BaseTexture *)uintptr_t(1);
  append_result(t->label);
  return t;
}

// Copies the bytes, so the caller's buffer may go away afterwards. Anything but a FakeTex is
// ignored.
void fake_d3d::set_sysmem_copy(BaseTexture *tex, const void *data, int size)
{
  if (FakeTex *f = FakeTex::as_fake(tex)) f->sysmem.assign((const uint8_t *)data, (const uint8_t *)data + size);
}

std::vector<uint8_t> fake_d3d::sysmem_copy(BaseTexture *tex)
{
  record("get_tex_sysmem_copy_data", "get_tex_sysmem_copy_data(%s)", FakeTex::name_of(tex));
  FakeTex *f = FakeTex::as_fake(tex);
  return f ? f->sysmem : std::vector<uint8_t>();
}

// Off by default, so a test of reloading must turn it on before the callback is set.
bool fake_d3d::accept_reload_callbacks = false;

// True means a callback was kept and has been run; it says nothing of whether the reload worked.
bool fake_d3d::reload_texture(BaseTexture *tex)
{
  FakeTex *f = FakeTex::as_fake(tex);
  if (!f || !f->reload) return false;
  f->reload->reloadTexture(tex);
  return true;
}

BaseTexture *d3d::create_ddsx_tex(IGenLoad &crd, int flags, int quality_id, int levels, const char *name,
                                  BaseTexture *paired_base)
{
  ddsx::Header hdr;
  // The header is taken from the stream before the failure check, so the stream moves on even when
  // the call is chosen to fail. The label is looked at only after a complete read.
  const bool got = crd.tryRead(&hdr, (int)sizeof(hdr)) == (int)sizeof(hdr) && hdr.checkLabel();
  if (record("create_ddsx_tex", "create_ddsx_tex(0x%x, %d, %d, %s, %s)", (unsigned)flags, quality_id, levels,
             name ? name : "null", FakeTex::name_of(paired_base)) ||
      !got || !hdr.w || !hdr.h)
  {
    append_result("null");
    return nullptr;
  }
  // Only the header is used: pixels stay zeroed until something writes them. A level count of 0
  // takes the header's count, which the constructor still cuts to the full chain.
  FakeTex *t = new FakeTex(hdr.w, hdr.h, levels > 0 ? levels : hdr.levels, (unsigned)flags, name);
  if (paired_base) t->paired = paired_base;
  append_result(t->label);
  return t;
}

BaseTexture *d3d::create_dds_tex(const void *data, int size, int flags, int levels, int quality_id, const char *name)
{
  char what[16];
  snprintf(what, sizeof(what), "%d", size);
  if (record("create_dds_tex", "create_dds_tex(%s, 0x%x, %d, %d, %s)", what, (unsigned)flags, levels, quality_id,
             name ? name : "null"))
    return nullptr;
  ddsx::Header hdr;
  // The order matters: the size check guards the memcpy, and the memcpy fills hdr before its label
  // and sizes are read.
  if (size < (int)sizeof(hdr) || (memcpy(&hdr, data, sizeof(hdr)), !hdr.checkLabel()) || !hdr.w || !hdr.h)
  {
    append_result("null");
    return nullptr;
  }
  FakeTex *t = new FakeTex(hdr.w, hdr.h, levels > 0 ? levels : hdr.levels, (unsigned)flags, name);
  append_result(t->label);
  return t;
}

// Optional hook, run on the thread that makes the upload, before the upload is logged or unpacked.
std::function<void(BaseTexture *)> fake_d3d::on_ddsx_upload;

namespace
{
// The header's memSz bytes from the stream, unpacked as its flags say.
bool unpack_ddsx(const ddsx::Header &hdr, IGenLoad &crd, std::vector<uint8_t> &buf)
{
  // The resize keeps the vector's capacity, so a buffer passed in again for data of the same size
  // needs no new allocation.
  buf.resize(hdr.memSz);
  try
  {
    if (hdr.isCompressionZLIB())
    {
      // One inflate call over the packed bytes: the loader's benchmark
      // compares the loader, not two ways of inflating.
      thread_local std::vector<uint8_t> in;
      // Each thread has its own packed buffer, so decoder threads can unpack side by side without
      // a lock.
      in.resize(hdr.packedSz);
      crd.read(in.data(), (int)in.size());
      // Goes in as the room available and comes out as the bytes written. Data that inflates to
      // less than memSz therefore fails the comparison even when zlib reports Z_OK.
      uLongf n = (uLongf)buf.size();
      if (uncompress(buf.data(), &n, in.data(), (uLong)in.size()) != Z_OK || n != buf.size()) return false;
    }
    else if (hdr.isCompression7ZIP())
    {
      LzmaLoadCB z;
      z.open(crd, (int)hdr.packedSz);
      z.read(buf.data(), (int)buf.size());
      z.close();
    }
    else
      crd.read(buf.data(), (int)buf.size());
  }
  catch (const IGenLoad::LoadException &)
  {
    // A stream that ends early or is broken becomes an ordinary false; other exception types pass
    // through to the caller.
    return false;
  }
  return true;
}

// An array texture: slices of the array header's size, each keeping the
// unpacked bytes of its last load.
class FakeArrTex final : public ArrayTexture
{
public:
  // One empty slice per unit of the header's depth. Unnamed arrays share the label #arr, as they
  // take no number from serial.
  FakeArrTex(const ddsx::Header &h, const char *name) : hdr(h), label(name && *name ? name : "#arr"), slices(h.depth)
  {
    live_count++;
  }
  ~FakeArrTex() override { live_count--; }
  void destroy() override
  {
    record("destroy", "%s.destroy()", label.c_str());
    delete this;
  }
  int restype() const override { return RES3D_ARRTEX; }
  int ressize() const override { return 0; }
  bool generateMips() override { return false; }
  bool update(BaseTexture *) override { return false; }
  bool updateSubRegion(BaseTexture *, int, int, int, int, int, int, int, int, int, int, int) override { return false; }
  int level_count() override { return hdr.levels; }
  // These setters succeed without a log line and without storing the value; only the texture id
  // below is kept.
  bool texaddr(int) override { return true; }
  bool texaddru(int) override { return true; }
  bool texaddrv(int) override { return true; }
  bool texaddrw(int) override { return true; }
  bool texbordercolor(E3DCOLOR) override { return true; }
  bool texfilter(int) override { return true; }
  bool texmipmap(int) override { return true; }
  bool texlod(float) override { return true; }
  bool texmiplevel(int, int) override { return true; }
  bool setAnisotropy(int) override { return true; }
  void setTexId(int id) override { texId = id; }
  int getTexId() override { return texId; }
  bool getinfo(VolTextureInfo &info, int) override
  {
    // The level is ignored: the answer is the header's top size whichever level is asked for.
    info.w = hdr.w, info.h = hdr.h, info.d = hdr.depth, info.cflg = 0;
    return true;
  }
  bool preload() override { return true; }
  bool loadDDSxToSlice(int slice, const ddsx::Header &h, IGenLoad &crd, int quality_id) override
  {
    if (record("loadDDSxToSlice", "%s.loadDDSxToSlice(%d, %dx%d l%d, %d)", label.c_str(), slice, h.w, h.h, h.levels, quality_id))
      return false;
    if (slice < 0 || slice >= (int)slices.size()) return false;
    // Unpacked into a local buffer first, so a failed load leaves the slice untouched.
    std::vector<uint8_t> buf;
    if (!unpack_ddsx(h, crd, buf)) return false;
    // Appending lets a slice arrive in parts: two loads of 16 bytes leave 32, in the order they
    // came.
    slices[slice].insert(slices[slice].end(), buf.begin(), buf.end());
    return true;
  }

  ddsx::Header hdr;
  std::string label;
  std::vector<std::vector<uint8_t>> slices; // every load appends
  int texId = -1;
};
} // namespace

std::vector<uint8_t> fake_d3d::slice_data(BaseTexture *tex, int slice)
{
  // Marker values below 256 are ruled out before restype is called through the pointer.
  if (!tex || (uintptr_t)tex < 256 || tex->restype() != RES3D_ARRTEX) return {};
  FakeArrTex *a = static_cast<FakeArrTex *>(tex);
  return slice >= 0 && slice < (int)a->slices.size() ? a->slices[slice] : std::vector<uint8_t>();
}

bool d3d::load_ddsx_tex_contents(BaseTexture *tex, const ddsx::Header &hdr, IGenLoad &crd, int quality_id)
{
  if (fake_d3d::on_ddsx_upload) fake_d3d::on_ddsx_upload(tex);
  if (record("load_ddsx_tex_contents", "load_ddsx_tex_contents(%s, %dx%d, %d)", FakeTex::name_of(tex), hdr.w, hdr.h, quality_id))
    return false;
  FakeTex *f = FakeTex::as_fake(tex);
  // Null and array textures report success without the stream being read.
  if (!f) return true;
  // Unpack the whole stored data into the texture's own storage, as the real
  // upload does (kept from one upload to the next).
  if (!unpack_ddsx(hdr, crd, f->uploaded)) return false;
  // Only complete uploads are counted. The pixel levels are not touched, so level_data does not
  // show what was uploaded.
  f->uploads++;
  return true;
}

BaseTexture *d3d::alloc_ddsx_tex(const ddsx::Header &hdr, int flags, int quality_id, int levels, const char *name,
                                 BaseTexture *paired_base, int stub_idx)
{
  // The header's level and skip fields as the mip-skip rules leave them:
  // levels, hqPartLevels, then the skips at quality ids 1, 2 and 3.
  if (record("alloc_ddsx_tex", "alloc_ddsx_tex(%dx%d l%d hq%d s%d%d%d, 0x%x, %d, %s, %s, %d)", hdr.w, hdr.h, hdr.levels,
             hdr.hqPartLevels, hdr.mediumQualitySkip, hdr.lowQualitySkip, hdr.ultralowQualitySkip, (unsigned)flags, quality_id,
             name ? name : "null", FakeTex::name_of(paired_base), stub_idx) ||
      !hdr.w || !hdr.h)
  {
    append_result("null");
    return nullptr;
  }
  // For an array, the flags and the level count passed in go no further than the log: the header
  // decides.
  if (hdr.flags & ddsx::Header::FLG_ARRAY)
  {
    FakeArrTex *a = new FakeArrTex(hdr, name);
    append_result(a->label);
    return a;
  }
  FakeTex *t = new FakeTex(hdr.w, hdr.h, levels > 0 ? levels : hdr.levels, (unsigned)flags, name);
  // A given base wins. Without one, only a header that says it needs a base gets the marker, and
  // others stay unpaired, which update_paired_basetex later depends on.
  if (paired_base)
    t->paired = paired_base;
  else if (hdr.flags & ddsx::Header::FLG_NEED_PAIRED_BASETEX)
    t->paired = (BaseTexture *)uintptr_t(1); // the placeholder of a base still to come
  append_result(t->label);
  return t;
}

// Not logged, unlike fake_d3d::sysmem_copy. The pointer leads into the texture's own copy and
// holds until that is set again or the texture is destroyed.
d3d::SysmemCopy d3d::get_tex_sysmem_copy_data(BaseTexture *tex)
{
  FakeTex *f = FakeTex::as_fake(tex);
  if (!f || f->sysmem.empty()) return {nullptr, 0};
  return {f->sysmem.data(), (int)f->sysmem.size()};
}

// Null is not invalid here: it means no pairing at all, while 1 to 255 means a base is expected
// but missing.
bool d3d::is_paired_basetex_ref_invalid(BaseTexture *ref)
{
  return (uintptr_t)ref >= 1 && (uintptr_t)ref <= 255;
}

std::vector<uint8_t> fake_d3d::uploaded(BaseTexture *tex)
{
  FakeTex *f = FakeTex::as_fake(tex);
  return f ? f->uploaded : std::vector<uint8_t>();
}

int fake_d3d::upload_count(BaseTexture *tex)
{
  FakeTex *f = FakeTex::as_fake(tex);
  return f ? f->uploads : 0;
}

BaseTexture *d3d::create_tex(TexImage32 *img, int w, int h, int flg, int levels, const char *name)
{
  char what[32] = "null";
  if (img) snprintf(what, sizeof(what), "img %dx%d", img->w, img->h);
  if (record("create_tex", "create_tex(%s, %d, %d, 0x%x, %d, %s)", what, w, h, (unsigned)flg, levels, name ? name : "null"))
    return nullptr;
  // The image gives the size only when both sides are 0. The log line above already holds the
  // sizes as the caller passed them.
  if (img && !w && !h) w = img->w, h = img->h;
  if (w <= 0 || h <= 0)
  {
    append_result("null");
    return nullptr;
  }
  FakeTex *t = new FakeTex(w, h, levels, (unsigned)flg, name);
  // Only the top level is filled, and only from an image of exactly the texture's size; smaller
  // levels stay zeroed.
  if (img && img->w == w && img->h == h) memcpy(t->data[0].data(), img->getPixels(), size_t(w) * h * 4);
  append_result(t->label);
  return t;
}

// The binding is logged but not remembered, and a negative stage is logged and then refused.
bool d3d::settex(int stage, BaseTexture *tex)
{
  return !record("settex", "settex(%d, %s)", stage, FakeTex::name_of(tex)) && stage >= 0;
}

bool d3d::set_tex(unsigned shader_stage, unsigned slot, BaseTexture *tex, bool use_sampler)
{
  if (record("set_tex", "set_tex(%u, %u, %s, %d)", shader_stage, slot, FakeTex::name_of(tex), (int)use_sampler)) return false;
  // Stages other than 1 and 2 are refused, after being logged like the valid ones.
  return shader_stage == 1 || shader_stage == 2;
}

bool d3d::set_rwtex(unsigned shader_stage, unsigned slot, BaseTexture *tex, unsigned face, unsigned mip_level)
{
  record("set_rwtex", "set_rwtex(%u, %u, %s, %u, %u)", shader_stage, slot, FakeTex::name_of(tex), face, mip_level);
  // Refused whatever the arguments, so callers take their path for a failed binding.
  return false;
}

BaseTexture *d3d::get_paired_basetex(BaseTexture *tex)
{
  record("get_paired_basetex", "get_paired_basetex(%s)", FakeTex::name_of(tex));
  FakeTex *f = FakeTex::as_fake(tex);
  // May return the marker, so the result needs is_paired_basetex_ref_invalid before it is used as
  // a texture.
  return f ? f->paired : nullptr;
}

void d3d::update_paired_basetex(BaseTexture *tex, BaseTexture *base)
{
  record("update_paired_basetex", "update_paired_basetex(%s, %s)", FakeTex::name_of(tex), FakeTex::name_of(base));
  FakeTex *f = FakeTex::as_fake(tex);
  // Only a texture that already has a base or the marker can change. A null base puts the marker
  // back, so a paired texture stays open to a later base.
  if (f && f->paired) f->paired = base ? base : (BaseTexture *)uintptr_t(1);
}
