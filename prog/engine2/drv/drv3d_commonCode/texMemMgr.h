// The quality record every driver texture carries: the frame it was last
// bound in, its requested and current quality levels (1 full set, 0 reduced
// set, -1 no data: it shows its stub), the stub's index, the sizes of its
// level sets and its managed texture id, kept guarded so that a broken
// object is noticed.
#pragma once

#include <generic/zar_tab.h>
#include <osApiWrappers/critSec.h>

#include <stdint.h>

class BaseTexture;
struct Driver3dDesc;
namespace ddsx
{
struct Header;
}

struct TexQualityAndUsageControl
{
  enum : uint32_t
  {
    TEXID_GUARD = 0xBAADF00Du,
    FRAME_FROZEN = 0x3FFFFFFFu, // held while the texture's data loads
  };

  uint32_t lastFrameUsed;
  uint8_t qualityLevels; // requested level in the low nibble, current in the high, both signed
  int8_t stubIdx;
  int8_t lqFirstLevel;
  int32_t dataSizeKB[3]; // reduced set, full set, now loaded
  int16_t lqWidth, lqHeight, lqDepth, lqLevels;
  int16_t fullWidth, fullHeight, fullDepth, fullLevels;
  uint32_t guardedTexId;

  void init(uint32_t frame);

  static int nibble(unsigned v) { return (int)((v & 0xF) ^ 8) - 8; }
  int getReqQualityLevel() const { return nibble(qualityLevels); }
  int getCurQualityLevel() const { return nibble(qualityLevels >> 4); }
  void setReqQualityLevel(int q) { qualityLevels = (uint8_t)((qualityLevels & 0xF0) | (q & 0xF)); }
  void setCurQualityLevel(int q) { qualityLevels = (uint8_t)((qualityLevels & 0x0F) | (q & 0xF) << 4); }
  void setTexId(int id) { guardedTexId = (uint32_t)id ^ TEXID_GUARD; }
  int getTexId() const { return (int)(guardedTexId ^ TEXID_GUARD); }

  // Marks the texture used in `frame`; a broken id is fatal, and a stubbed
  // texture with a managed id is queued for loading.
  void updateFrameUsed(uint32_t frame);

  // Both level sets of a DDSx texture from its header, the texture quality
  // (0 high .. 3 ultralow), the mip-bias rows and the device limits; answers
  // the full set's size, level count and first level. `levels` is output only.
  void setupSizes(const ddsx::Header &hdr, int quality_id, const Driver3dDesc &desc, int &width, int &height, int &depth,
                  int &levels, int &first_level);
  // Sizes in KB are whole 4096-byte pages.
  static int sizeKB(int64_t bytes) { return (int)((bytes + 4095) / 4096 * 4); }

  // End of a frame: hands the collected load requests and the frame-finished
  // notice to the delayed-action queue, one callback each.
  static void onFrameFinished();
  // Driver start and end: the "texStreaming" settings, the stub textures,
  // the memory quota, the reduced-set limit and the mip-bias groups.
  static void initTexStubs();
  static void termTexStubs();

  // The stubs by index (0..3 the built-in ones of each kind), none until the
  // quality control's start-up makes them.
  static Tab<BaseTexture *> texStub;
  static BaseTexture *getStub(int idx) { return idx >= 0 && idx < texStub.size() ? texStub[idx] : nullptr; }
  // Managed ids of stubbed textures bound since the last frame end.
  static Tab<int> reqLD;
  static WinCritSec reqLDCritSec;
};
