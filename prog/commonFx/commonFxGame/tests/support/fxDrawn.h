// The effects renderer as the trail and arc tests watch it: the renderer
// fixture, plus what it drew since the driver's calls were last cleared,
// read back from its vertex and index rings at each draw's base vertex:
// quads (four vertices each) and the triangles of indexed meshes.
#pragma once

#include "fxTestKit.h"

#include <array>
#include <stdio.h>
#include <string>
#include <vector>

template<typename Fx> bool load(Fx &fx, const testsupport::Bytes &b, BaseParamScriptLoadCB *cb = nullptr)
{
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), cb);
}

inline void expect_near(const Point3 &a, const Point3 &b, float eps = 1e-5f)
{
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

struct FxDrawn
{
  std::vector<EffectsInterface::StdParticleVertex> quads;
  std::vector<std::array<EffectsInterface::StdParticleVertex, 3>> tris;
  int draws = 0;
};

class FxDrawTest : public FxRendererTest
{
protected:
  std::string meshIb; // the index ring's name in the driver's calls; the vertex ring is "fxMeshVB"
  void SetUp() override
  {
    FxRendererTest::SetUp();
    for (const std::string &c : fake_d3d::calls_of("create_ib(6144,"))
      if (c.find(" -> ") != std::string::npos) meshIb = c.substr(c.find(" -> ") + 4);
    fake_d3d::calls.clear();
  }
  FxDrawn drawn()
  {
    using V = EffectsInterface::StdParticleVertex;
    FxDrawn out;
    const std::vector<uint8_t> vbytes = fake_d3d::buffer_bytes("fxMeshVB"), ibytes = fake_d3d::buffer_bytes(meshIb);
    if (vbytes.empty()) return out;
    const V *vp = (const V *)vbytes.data();
    const uint16_t *ip = ibytes.empty() ? nullptr : (const uint16_t *)ibytes.data();
    std::string curIb;
    for (const std::string &c : fake_d3d::calls)
    {
      if (c.rfind("setind(", 0) == 0) curIb = c.substr(7, c.find(',') - 7);
      int prim, minv, numv, si, np, base, x;
      if (sscanf(c.c_str(), "drawind(%d, %d, %d, %d, %d, %d, %d)", &prim, &minv, &numv, &si, &np, &base, &x) != 7) continue;
      out.draws++;
      const V *v = vp + base;
      if (curIb == meshIb && ip)
      {
        const uint16_t *idx = ip + si;
        for (int t = 0; t < np; t++) out.tris.push_back({v[idx[3 * t]], v[idx[3 * t + 1]], v[idx[3 * t + 2]]});
      }
      else
        out.quads.insert(out.quads.end(), v, v + numv);
    }
    return out;
  }
};
