// The texture quality record's frame marking, its static tables and the
// default tql hooks.
#include "texMemMgr.h"

#include <3d/tql.h>
#include <kernel/fatal.h>

namespace
{
void no_tex(BaseTexture *) {}
void no_buf(bool, int) {}
void no_reserve(int, int) {}
void nothing() {}
} // namespace

namespace tql
{
void (*on_tex_created)(BaseTexture *) = &no_tex;
void (*on_tex_released)(BaseTexture *) = &no_tex;
void (*on_buf_changed)(bool, int) = &no_buf;
void (*unload_tex_to_reserve)(int, int) = &no_reserve;
void (*unload_tex_to_reserve_sys_mem)(int, int) = &no_reserve;
void (*unload_on_drv_shutdown)() = &nothing;
void (*load_tex_on_usage)(const int *, int) = nullptr;
bool streaming_enabled = false;
} // namespace tql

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
