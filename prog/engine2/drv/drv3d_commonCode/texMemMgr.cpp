// The texture quality record's frame marking and its static tables.
#include "texMemMgr.h"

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
