// A shader dump image through ScriptedShadersBinDump::loadData: the checks
// must refuse what the relocated tables could not be walked through, so on
// success every table is walked here (names, classes, codes, passes, blocks,
// programs).
#include "fuzzTarget.h"

#include <shaders/shaderBinDump.h>
#include <shaders/shUtils.h>

#include <stdlib.h>
#include <string.h>

ZARVO_FUZZ_TARGET(shaderDump)
{
  zfuzz::setup_engine();
  void *img = malloc(size ? size : 1);
  memcpy(img, data, size);
  ScriptedShadersBinDump d;
  size_t h = 0;
  if (d.loadData(img, (int)size, true))
  {
    for (auto &n : d.varMap) h += strlen(n.p);
    for (auto &v : d.globVars.v) h += *(const uint8_t *)v.value.p;
    for (auto &iv : d.intervals) h += iv.getNormalizedValue(0.5f);
    for (auto &cls : d.classes)
    {
      h += strlen(cls.name.p);
      for (auto &code : cls.code)
      {
        for (auto &p : code.passes)
          for (auto &r : p.rpass)
            if (r.p) h += r.p->stcodeId;
        h += code.channel.size() + code.dynVariants.findVariant(0);
      }
      h += cls.stVariants.findVariant(1);
    }
    for (int i = 0; i < d.blockNames.size(); i++)
      for (const uint16_t *w = d.blocks.p[i].supportedWords.p; w && *w != 0xFFFF; w++) h += *w;
    for (auto &prog : d.stcode) ShUtils::shcod_dump(GenSlice<const int>(prog.data, prog.num));
    d.clear();
  }
  volatile size_t sink = h;
  (void)sink;
  free(img);
  return 0;
}
