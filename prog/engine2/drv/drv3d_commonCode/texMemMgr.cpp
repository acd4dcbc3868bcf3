// The texture quality record: its level sets, frame marking and static tables.
#include "texMemMgr.h"

#include <3d/ddsxTex.h>
#include <3d/driver3dDesc.h>
#include <3d/tql.h>
#include <kernel/fatal.h>

Tab<BaseTexture *> TexQualityAndUsageControl::texStub;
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
  if (lastFrameUsed == FRAME_FROZEN || lastFrameUsed == frame) return;
  lastFrameUsed = frame;
  int id = getTexId();
  if (id < -1) ZAR_FATAL("Broken texture (tid=%d)", id);
  if (stubIdx >= 0 && getCurQualityLevel() == -1 && id > 0 && tql::load_tex_on_usage)
  {
    reqLDCritSec.lock();
    bool queued = false;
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
    auto shr = [](int v, int l) { return l >= 31 || (v >> l) < 1 ? 1 : v >> l; };
    LevelSize s = {shr(hdr.w, l), shr(hdr.h, l), 1};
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
    int64_t n = 0;
    for (int l = s < 0 ? 0 : s; l < hdr.levels; l++)
    {
      int64_t sz = hdr.getSurfaceSz(l);
      if (vol) sz *= at(l).d;
      n += sz;
    }
    return cube ? n * 6 : n;
  }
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

void TexQualityAndUsageControl::setupSizes(const ddsx::Header &hdr, int quality_id, const Driver3dDesc &desc, int &width,
                                           int &height, int &depth, int &levels, int &first_level)
{
  const SizeRules r = {hdr, desc, (hdr.flags & ddsx::Header::FLG_CUBTEX) != 0, (hdr.flags & ddsx::Header::FLG_VOLTEX) != 0,
                       (hdr.flags & ddsx::Header::FLG_ARRTEX) != 0};
  const int L = hdr.levels;
  const int skip = quality_id == 1   ? hdr.mediumQualitySkip
                   : quality_id == 2 ? hdr.lowQualitySkip
                   : quality_id == 3 ? hdr.ultralowQualitySkip
                                     : 0;
  int f = skip;
  if (!(hdr.flags & ddsx::Header::FLG_HQ_PART) && f >= L) f = L - 1;

  int bias = 0;
  const int g = hdr.ultralowQualitySkip;
  if (quality_id <= 2 && g != 0 && (g - 1) * 3 < tql::mip_bias_gr.size())
  {
    const int at = (g - 1) * 3 + (quality_id > 0 ? quality_id : 0);
    if (at < tql::mip_bias_gr.size()) bias = tql::mip_bias_gr[at];
  }
  int s = f + bias;
  if (tql::lq_not_more_than_split_bq && hdr.lowQualitySkip > s)
    s = hdr.lowQualitySkip;
  else if (s < 0)
    s = 0;
  // Never past the last level, whichever rule raised it.
  if (s >= L) s = L - 1;
  if (s < 0) s = 0;

  uint32_t cap = (uint32_t)tql::lq_tex_max_size;
  if (quality_id <= 1 && cap < 8388608u) cap = 8388608u;
  while (s + 1 < L && (uint64_t)r.bytesFrom(s) > cap) s++;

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
