// The texture quality control: each texture's record (level sets, frame
// marking), the end-of-frame hand-over of load requests, the "texStreaming"
// settings with the stub textures and mip-bias groups, and the GPU
// information entries, which on this platform know nothing.
#include "texMemMgr.h"

#include <3d/baseTexture.h>
#include <3d/ddsxTex.h>
#include <3d/driver3dDesc.h>
#include <3d/drv3d.h>
#include <3d/tql.h>
#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <ioSys/memIo.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/process.h>
#include <util/delayedActions.h>
#include <util/regExp.h>
#include <util/str.h>

#include <stdio.h>
#include <string.h>

// Slots 0 to 3 are the built-in 2D, cube, volume and array stubs; a configured stub with index idx
// sits in slot idx + 3. Several slots may hold the same pointer, which termTexStubs has to allow
// for.
Tab<BaseTexture *> TexQualityAndUsageControl::texStub;
// Ids of textures that were used while not loaded. updateFrameUsed adds to it and onFrameFinished
// empties it, both under reqLDCritSec.
Tab<int> TexQualityAndUsageControl::reqLD;
WinCritSec TexQualityAndUsageControl::reqLDCritSec("reqLD");

void TexQualityAndUsageControl::init(uint32_t frame)
{
  lastFrameUsed = frame;
  qualityLevels = 0x11;
  stubIdx = -1;
  lqFirstLevel = 0;
  dataSizeKB[0] = dataSizeKB[1] = dataSizeKB[2] = 0;
  lqWidth = lqHeight = lqDepth = lqLevels = 0;
  fullWidth = fullHeight = fullDepth = fullLevels = 0;
  setTexId(-1);
}

void TexQualityAndUsageControl::updateFrameUsed(uint32_t frame)
{
  // A frozen texture keeps its mark and is never queued from here. The second test lets just the
  // first use in a frame go further, so the queue is searched at most once per texture and frame.
  if (lastFrameUsed == FRAME_FROZEN || lastFrameUsed == frame) return;
  lastFrameUsed = frame;
  int id = getTexId();
  if (id < -1) ZAR_FATAL("Broken texture (tid=%d)", id);
  // A request is made only for a texture that has a stub, reports quality level -1 and has a
  // positive id, and only while a load hook is installed.
  if (stubIdx >= 0 && getCurQualityLevel() == -1 && id > 0 && tql::load_tex_on_usage)
  {
    reqLDCritSec.lock();
    bool queued = false;
    // Keeps each id in the list once, even if the texture is used over several frames before the
    // list is handed over.
    for (int i = 0; i < reqLD.size() && !queued; i++) queued = reqLD[i] == id;
    if (!queued) reqLD.push_back(id);
    reqLDCritSec.unlock();
  }
}

// --- level sets ---------------------------------------------------------------

namespace
{
struct LevelSize
{
  int w, h, d;
};

struct SizeRules
{
  const ddsx::Header &hdr;
  const Driver3dDesc &desc;
  bool cube, vol, arr;

  LevelSize at(int l) const
  {
    // Sizes stop at 1: a width of 20 at level 5 would shift to 0 and becomes 1. Shifts of 31 or
    // more are answered without shifting, as too large a shift is undefined.
    auto shr = [](int v, int l) { return l >= 31 || (v >> l) < 1 ? 1 : v >> l; };
    LevelSize s = {shr(hdr.w, l), shr(hdr.h, l), 1};
    // A volume loses depth with each level, while an array keeps its slice count at all levels.
    if (vol)
      s.d = shr(hdr.depth, l);
    else if (arr)
      s.d = hdr.depth;
    if (cube) s.h = s.w;
    return s;
  }
  // Bytes of levels s.. of the whole texture, in 64 bits.
  int64_t bytesFrom(int s) const
  {
    // The surface size covers one slice of a volume or one face of a cube, hence the factors. A
    // start at or past the level count gives 0.
    int64_t n = 0;
    for (int l = s < 0 ? 0 : s; l < hdr.levels; l++)
    {
      int64_t sz = hdr.getSurfaceSz(l);
      if (vol) sz *= at(l).d;
      n += sz;
    }
    return cube ? n * 6 : n;
  }
  // A device minimum under 4 is raised to 4, so levels smaller than 4 texels count as too small on
  // any device.
  bool belowMin(int l) const
  {
    const LevelSize s = at(l);
    if (cube) return s.w < max4(desc.minCubeSize);
    if (vol) return min3(s.w, s.h, s.d) < max4(desc.minVolSize);
    return s.w < max4(desc.minTexWidth) || s.h < max4(desc.minTexHeight);
  }
  bool aboveMax(int l) const
  {
    const LevelSize s = at(l);
    if (cube) return s.w > desc.maxCubeSize;
    if (vol) return max3(s.w, s.h, s.d) > desc.maxVolSize;
    return s.w > desc.maxTexWidth || s.h > desc.maxTexHeight;
  }
  // Steps back to larger levels while the start is too small, then on to smaller ones while it is
  // too large; as the second pass runs last, the maximum wins. With minima of 4, a 256x256 texture
  // asked to start at level 8 (1x1) goes to level 6 (4x4). Neither pass leaves the stored levels.
  int fit(int start) const
  {
    const int last = hdr.levels - 1;
    if (start > 0 && belowMin(start))
      while (start > 0 && belowMin(start)) start--;
    if (start < last && aboveMax(start))
      while (start < last && aboveMax(start)) start++;
    return start;
  }
  static int max4(int v) { return v > 4 ? v : 4; }
  static int min3(int a, int b, int c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
  static int max3(int a, int b, int c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
};
} // namespace

// Works out two starting levels: f for the full set, from the quality's skip, and s for the
// reduced set, which adds the group's bias and the size cap. The members keep both sets, while the
// output arguments describe the full one.
void TexQualityAndUsageControl::setupSizes(const ddsx::Header &hdr, int quality_id, const Driver3dDesc &desc, int &width,
                                           int &height, int &depth, int &levels, int &first_level)
{
  const SizeRules r = {hdr, desc, (hdr.flags & ddsx::Header::FLG_CUBTEX) != 0, (hdr.flags & ddsx::Header::FLG_VOLTEX) != 0,
                       (hdr.flags & ddsx::Header::FLG_ARRTEX) != 0};
  const int L = hdr.levels;
  if (L < 1)
  {
    // Nothing stored: no level set at all.
    lqFirstLevel = 0;
    lqWidth = lqHeight = lqDepth = lqLevels = fullWidth = fullHeight = fullDepth = fullLevels = 0;
    dataSizeKB[0] = dataSizeKB[1] = 0;
    width = height = depth = levels = first_level = 0;
    return;
  }
  const int skip = quality_id == 1   ? hdr.mediumQualitySkip
                   : quality_id == 2 ? hdr.lowQualitySkip
                   : quality_id == 3 ? hdr.ultralowQualitySkip
                                     : 0;
  int f = skip;
  // With FLG_HQ_PART the skip may point past the stored levels, which is why the full size below
  // is given as 0 when f reaches L.
  if (!(hdr.flags & ddsx::Header::FLG_HQ_PART) && f >= L) f = L - 1;

  int bias = 0;
  // Here the ultra-low skip serves as a 1-based row number into mip_bias_gr, which has three
  // entries per row. With g = 2 and quality 1 the entry is (2 - 1) * 3 + 1 = 4. A g of 0 means no
  // bias, and so does an entry past the end.
  const int g = hdr.ultralowQualitySkip;
  if (quality_id <= 2 && g != 0 && (g - 1) * 3 < tql::mip_bias_gr.size())
  {
    const int at = (g - 1) * 3 + (quality_id > 0 ? quality_id : 0);
    if (at < tql::mip_bias_gr.size()) bias = tql::mip_bias_gr[at];
  }
  int s = f + bias;
  // The split rule can only push the start later: with a low-quality skip of 3 and s = 2, s
  // becomes 3. A negative bias can take s below 0, which the other branch corrects.
  if (tql::lq_not_more_than_split_bq && hdr.lowQualitySkip > s)
    s = hdr.lowQualitySkip;
  else if (s < 0)
    s = 0;
  // Never past the last level, whichever rule raised it.
  if (s >= L) s = L - 1;
  if (s < 0) s = 0;

  // Qualities 0 and 1 get a cap of at least 8 MiB, whatever the setting. The start then moves on
  // until the remaining levels fit or one level is left, so that last level may still exceed the
  // cap.
  uint32_t cap = (uint32_t)tql::lq_tex_max_size;
  if (quality_id <= 1 && cap < 8388608u) cap = 8388608u;
  while (s + 1 < L && (uint64_t)r.bytesFrom(s) > cap) s++;

  // The device limits are applied after the cap, so raising a too-small start to a usable size can
  // exceed it again.
  s = r.fit(s);
  f = r.fit(f);

  const LevelSize lq = r.at(s), full = r.at(f);
  lqFirstLevel = (int8_t)s;
  lqWidth = (int16_t)lq.w, lqHeight = (int16_t)lq.h, lqDepth = (int16_t)lq.d, lqLevels = (int16_t)(L - s);
  fullWidth = (int16_t)full.w, fullHeight = (int16_t)full.h, fullDepth = (int16_t)full.d, fullLevels = (int16_t)(L - f);
  dataSizeKB[0] = sizeKB(r.bytesFrom(s));
  dataSizeKB[1] = f >= L ? 0 : sizeKB(r.bytesFrom(f));

  width = fullWidth, height = fullHeight, depth = fullDepth;
  levels = L - f;
  first_level = f;
}

// --- end of frame ------------------------------------------------------------------

namespace
{
void call_load_on_usage(void *arg)
{
  // The first element is the count and the ids follow. The hook is tested again because it may
  // have been removed since the callback was queued. The block belongs to this callback and is
  // freed even when nobody takes the ids.
  const int32_t *block = (const int32_t *)arg;
  if (tql::load_tex_on_usage) tql::load_tex_on_usage(block + 1, block[0]);
  tmpmem->free(arg);
}

void call_frame_finished(void *)
{
  if (tql::on_frame_finished) tql::on_frame_finished();
}
} // namespace

void TexQualityAndUsageControl::onFrameFinished()
{
  if (tql::load_tex_on_usage && reqLD.size())
  {
    reqLDCritSec.lock();
    int32_t *block = nullptr;
    // Counted again under the lock, since the test above was made without it.
    if (const int n = reqLD.size())
    {
      // One extra element holds the count: ids 7 and 9 travel as {2, 7, 9}. The copy lets new
      // requests collect in reqLD while the callback waits.
      block = (int32_t *)tmpmem->alloc(sizeof(int32_t) * (n + 1));
      block[0] = n;
      memcpy(block + 1, reqLD.data(), sizeof(int32_t) * n);
      reqLD.clear();
    }
    reqLDCritSec.unlock();
    if (block) add_delayed_callback(&call_load_on_usage, block);
  }
  // Queued after the load requests of the same frame.
  if (tql::on_frame_finished) add_delayed_callback(&call_frame_finished, nullptr);
}

// --- settings and stubs ----------------------------------------------------------------

namespace
{
// The built-in image: four 64-byte records of a 1x1 A8R8G8B8 DDSx each (2D,
// cube, volume, array), pixel data right after each header.
struct StubImage
{
  unsigned char bytes[256];

  ddsx::Header &hdr(int k) { return *(ddsx::Header *)(bytes + 64 * k); }
  // Pixels start 32 bytes into a record. The six faces of the cube need 24 bytes, so they end at
  // 56 and stay inside the 64.
  uint32_t *pixels(int k) { return (uint32_t *)(bytes + 64 * k + 32); }

  StubImage()
  {
    memset(bytes, 0, sizeof(bytes));
    static const uint32_t FLAGS[4] = {0x11, 0x811, 0x1011, 0x200011};
    static const uint32_t MEM[4] = {4, 24, 4, 4};
    for (int k = 0; k < 4; k++)
    {
      ddsx::Header &h = hdr(k);
      h.label = ddsx::Header::LABEL;
      h.d3dFormat = 0x15;
      h.flags = FLAGS[k];
      h.w = h.h = 1;
      h.levels = 1;
      h.depth = k >= 2 ? 1 : 0;
      h.bitsPerPixel = 32;
      h.memSz = MEM[k];
    }
  }
  void colour(int k, E3DCOLOR c)
  {
    // The cube has one pixel per face, and all six must be coloured.
    for (int i = 0; i < (k == 1 ? 6 : 1); i++) pixels(k)[i] = c.u;
  }
};

const char *const STUB_TYPES[4] = {"tex", "cube", "vol", "arr"};

void free_bias_patterns()
{
  for (RegExp *re : tql::mip_bias_gr_re)
    if (re)
    {
      re->reset();
      // The objects were built with placement new in midmem, so they are destroyed and freed by
      // hand. Null entries stand for patterns that did not compile.
      re->~RegExp();
      midmem->free(re);
    }
  tql::mip_bias_gr_re.clear();
}

// Makes the stub of record k from the image.
BaseTexture *make_stub(StubImage &img, int k, int flags, const char *name)
{
  // The array stub takes two steps: allocate the texture, then load slice 0 from the bare pixel at
  // 3 * 64 + 32 = 224. The other types are created straight from their whole record, header
  // included.
  if (k == 3)
  {
    BaseTexture *t = d3d::alloc_ddsx_tex(img.hdr(3), flags, 0, 1, name, nullptr, -1);
    if (t && t->restype() == RES3D_ARRTEX)
    {
      InPlaceMemLoadCB crd(img.bytes + 224, 4);
      static_cast<ArrayTexture *>(t)->loadDDSxToSlice(0, img.hdr(3), crd, 0);
    }
    return t;
  }
  InPlaceMemLoadCB crd(img.bytes + 64 * k, 64);
  return d3d::create_ddsx_tex(crd, flags, 0, 1, name, nullptr);
}
} // namespace

void TexQualityAndUsageControl::initTexStubs()
{
  const DataBlock *root = zgs_get_settings();
  const DataBlock *blk = root ? root->getBlockByName("texStreaming") : nullptr;
  if (!blk) blk = &DataBlock::emptyBlock;
  // With streaming switched off nothing below runs: no stubs are made, and the quota and the bias
  // groups stay as they were. A missing settings block counts as empty, so it leaves streaming on
  // with default values.
  if (!blk->getBool("enableStreaming", true)) return;

  StubImage img;
  img.colour(0, blk->getE3dcolor("defStubTexColor", E3DCOLOR{0x808080}));
  img.colour(1, blk->getE3dcolor("defStubCubeTexColor", E3DCOLOR{0x808080}));
  img.colour(2, blk->getE3dcolor("defStubVolTexColor", E3DCOLOR{0x808080}));
  img.colour(3, blk->getE3dcolor("defStubArrTexColor", E3DCOLOR{0x808080}));

  texStub.clear();
  texStub.reserve(4 + blk->blockCount());
  for (int k = 0; k < 4; k++) texStub.push_back(nullptr);
  static const char *const NAMES[4] = {"texStub:tex", "texStub:cube", "texStub:vol", "texStub:arr"};
  for (int k = 0; k < 4; k++) texStub[k] = make_stub(img, k, 0x600010, NAMES[k]);

  const int stub_name = blk->getNameId("stubTex"), bias_name = blk->getNameId("biasGroup");
  for (int n = 0; n < blk->blockCount(); n++)
  {
    const DataBlock *b = blk->getBlock(n);
    // A negative name id means the name does not occur in the settings, so no block may match it.
    if (b->getBlockNameId() != stub_name || stub_name < 0) continue;
    const int idx = b->getInt("idx", 0);
    if (idx < 1 || idx > 1024)
    {
      ZAR_FATAL("bad idx:i=%d in block #%d of texStreaming", idx, n);
      continue;
    }
    const char *type = b->getStr("type", "tex");
    int k = 0;
    while (k < 4 && strcmp(type, STUB_TYPES[k]) != 0) k++;
    if (k == 4)
    {
      ZAR_FATAL("bad type:i=%s in block #%d of texStreaming", type, n);
      continue;
    }
    // Indices 1 to 1024 land in slots 4 to 1027, after the four built-in stubs. Slots skipped on
    // the way hold null until the loop that fills gaps.
    const int slot = idx + 3;
    while (texStub.size() <= slot) texStub.push_back(nullptr);
    // The first block to claim an index keeps it; "alias" merely silences the message for later
    // ones.
    if (texStub[slot])
    {
      if (!b->getBool("alias", false))
        logerr("stubTex tag=%s tries to use already used idx=%d, skipped", b->getStr("tag", ""), idx + 1);
      continue;
    }
    const bool gamma1 = b->getBool("gamma1", false);
    img.colour(k, b->getE3dcolor("color", E3DCOLOR{0}));
    // The image is shared by all stubs, so the flag is written both ways; otherwise one block's
    // gamma setting would carry over to the next stub of that type.
    if (gamma1)
      img.hdr(k).flags |= ddsx::Header::FLG_GAMMA_EQ_1;
    else
      img.hdr(k).flags &= ~ddsx::Header::FLG_GAMMA_EQ_1;
    char name[32];
    snprintf(name, sizeof(name), "texStub%d:%s", idx + 1, STUB_TYPES[k]);
    texStub[slot] = make_stub(img, k, gamma1 ? 0x10 : 0x600010, name);
  }
  // Runs after all blocks are read, so that a later block can still fill a gap. Filled slots share
  // the pointer of slot 0.
  for (int i = 0; i < texStub.size(); i++)
    if (!texStub[i])
    {
      texStub[i] = texStub[0];
      if (i >= 4) logerr("texStub %d is not defined, inited with default", i - 4);
    }

  const int force_mb = blk->getInt("forceGpuMemMB", 0);
  const int gpu = force_mb > 0 ? force_mb * 1024 : d3d::get_dedicated_gpu_memory_size_kb();
  const int promille = blk->getInt("memReservePromille", 50), reserve_kb = blk->getInt("memReserveKB", 65536);
  // Multiplied in 64 bits because large memory sizes times the promille can exceed an int.
  const int by_promille = (int)((int64_t)promille * gpu / 1000);
  int quota = 0;
  if (gpu != 0)
  {
    // The larger reserve is subtracted. With 2048 MB forced and the defaults, gpu is 2097152 KB,
    // the promille share 104857 KB beats 65536 KB, and the quota is 1992295 KB.
    const int reserve = by_promille > reserve_kb ? by_promille : reserve_kb;
    quota = gpu - reserve > 0 ? gpu - reserve : 0;
  }
  const int min_q = blk->getInt("minMemQuotaKB", 0), max_q = blk->getInt("maxMemQuotaKB", 16777216);
  // Where the two limits conflict the maximum wins, as it is applied second. A nonzero forced
  // quota then replaces the result without regard to either limit. An unknown GPU size starts from
  // 0, so the minimum decides.
  if (quota < min_q) quota = min_q;
  if (quota > max_q) quota = max_q;
  if (const int forced = blk->getInt("forceMemQuotaKB", 0)) quota = forced;
  tql::mem_quota_kb = quota;
  tql::lq_tex_max_size = blk->getInt("lqTexMaxSizeKB", 1024) * 1024;
  tql::lq_not_more_than_split_bq = blk->getBool("lqIsSplitBQ", tql::lq_not_more_than_split_bq);
  debug("initTexStubs: texStub.count=%d (+%d implicit), mem quota=%dK, lqTexMaxSize=%dK,  GPUmem=%dK, reserve max(%dK, %dK)",
        texStub.size() - 4, 4, quota, tql::lq_tex_max_size / 1024, gpu, by_promille, reserve_kb);

  const int hq = blk->getInt("lqMipBiasHQ", 0), mq = blk->getInt("lqMipBiasMQ", 0), lq = blk->getInt("lqMipBiasLQ", 0);
  // Rows and patterns stay aligned even when a start finds the last one's patterns.
  free_bias_patterns();
  tql::mip_bias_gr.clear();
  // Row 0 holds the defaults, so the n-th biasGroup block fills entries 3n to 3n + 2, and
  // setupSizes reaches it with a group number of n + 1.
  tql::mip_bias_gr.push_back(hq), tql::mip_bias_gr.push_back(mq), tql::mip_bias_gr.push_back(lq);
  debug("lqMipBias=[%d, %d, %d] %s", hq, mq, lq, tql::lq_not_more_than_split_bq ? "LQ <= split.BQ" : "");

  int group = 0;
  for (int n = 0; n < blk->blockCount(); n++)
  {
    const DataBlock *b = blk->getBlock(n);
    if (b->getBlockNameId() != bias_name || bias_name < 0) continue;
    group++;
    // Values a group leaves out come from the default row.
    const int v[3] = {b->getInt("lqMipBiasHQ", hq), b->getInt("lqMipBiasMQ", mq), b->getInt("lqMipBiasLQ", lq)};
    for (int x : v) tql::mip_bias_gr.push_back(x);
    const char *pattern = b->getStr("pack_re", "");
    RegExp *re = new (midmem->alloc(sizeof(RegExp))) RegExp;
    if (!re->compile(pattern, "i"))
    {
      logerr("invalid regexp %s in biasGroup[%d]", pattern, group);
      re->~RegExp();
      midmem->free(re);
      re = nullptr;
    }
    // A null is stored for a pattern that failed, so that pattern i keeps belonging to bias row i
    // + 1.
    tql::mip_bias_gr_re.push_back(re);
    debug("biasGroup(%s) [%d, %d, %d]", pattern, v[0], v[1], v[2]);
  }
}

void TexQualityAndUsageControl::termTexStubs()
{
  BaseTexture *first = texStub.size() ? texStub[0] : nullptr;
  for (int i = 0; i < texStub.size(); i++)
  {
    BaseTexture *t = texStub[i];
    // Slots can share a texture, most often that of slot 0. Each pointer is destroyed at its first
    // slot and skipped afterwards; a second destroy would hit an object already released.
    if (!t || (i > 0 && t == first)) continue;
    bool seen = false;
    for (int j = 1; j < i && !seen; j++) seen = texStub[j] == t;
    if (!seen) t->destroy();
  }
  texStub.clear();
  texStub.reset();
  tql::mip_bias_gr.clear();
  tql::mip_bias_gr.reset();
  // The patterns must be freed before the table is reset, since the table holds the only pointers
  // to them here.
  free_bias_patterns();
  tql::mip_bias_gr_re.reset();
}

// --- GPU information ------------------------------------------------------------------

int d3d::guess_gpu_vendor(String *description, uint32_t *version, ZarvoDateTime *date, String *text)
{
  // A static record, zeroed by the first call: nothing is asked of the GL.
  static struct
  {
    uint32_t version[4];
    ZarvoDateTime date;
    bool filled;
  } info;
  if (!info.filled) memset(&info, 0, sizeof(info)), info.filled = true;
  if (description) *description = String();
  if (text) *text = String();
  // Copies four words, so the caller's pointer must lead to room for four values, not one. All
  // four output arguments may be null.
  if (version) memcpy(version, info.version, sizeof(info.version));
  if (date) *date = info.date;
  return D3D_VENDOR_NONE;
}

int d3d::get_dedicated_gpu_memory_size_kb()
{
  // Zero stands for unknown: initTexStubs then has no memory size to start from unless
  // forceGpuMemMB supplies one.
  return 0;
}

int d3d::get_free_dedicated_gpu_memory_size_kb()
{
  return 0;
}

// Leaves the caller's string as it was rather than emptying it.
void d3d::get_video_vendor_str(String &) {}

bool d3d::get_gpu_freq(String &)
{
  // False tells the caller that the string was not filled in.
  return false;
}

int d3d::get_gpu_temperature()
{
  return 0;
}

float d3d::get_display_scale()
{
  return 1.0f;
}
