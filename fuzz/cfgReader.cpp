// CfgReader's sectioned text (readtext), then every variable of every section
// through each typed getter, and a section picked by name. INCLUDE entries
// stay unresolved: resolving them reads files.
#include "fuzzTarget.h"

#include <coreUtil/cfgReader.h>

#include <stdlib.h>
#include <string.h>

ZARVO_FUZZ_TARGET(cfgReader)
{
  zfuzz::setup_engine();
  char *text = (char *)malloc(size + 1);
  memcpy(text, data, size);
  text[size] = 0;
  CfgReader cfg;
  cfg.readtext(text);
  float h = 0;
  for (int d = 0; d < cfg.divs.size(); d++)
  {
    const CfgDiv &div = cfg.divs[d];
    for (int i = 0; i < div.vars.size(); i++)
    {
      const char *n = div.vars[i].name;
      if (!n) continue;
      h += (float)strlen(div.getstr(n, ""));
      h += (float)div.getbool(n, 0) + (float)div.getint(n, 0) + div.getreal(n, 0);
      h += div.getpoint2(n, Point2{}).x + div.getpoint3(n, Point3{}).y + div.getpoint4(n, Point4{}).w;
      h += (float)div.getipoint2(n, IPoint2{}).x + (float)div.getipoint3(n, IPoint3{}).z;
      h += div.getcolor3(n, Color3{}).r + div.getcolor4(n, Color4{}).a + (float)div.gete3dcolor(n, E3DCOLOR{}).u;
    }
    if (div.id) h += (float)cfg.getdiv(div.id);
  }
  cfg.getdiv_text(text, "main");
  volatile float sink = h;
  (void)sink;
  free(text);
  return 0;
}
