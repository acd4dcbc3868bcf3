// What the effect class tests share: the effects renderer started over the
// test kit's effects dump on the recording fake driver, a managed texture
// whose references a test can count, and the load callback that hands one
// reference to it for each index it resolves.
#pragma once

#include <3d/curView.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gameRes/paramScript.h>
#include <libFx/effectsInterface.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fxShaderDump.h>

#include <gtest/gtest.h>

#include <regex>
#include <stdint.h>
#include <string>
#include <vector>

class FxRendererTest : public ::testing::Test
{
protected:
  testsupport::Bytes dump;
  virtual testsupport::FxShaderDumpOptions dumpOptions() const { return {}; }
  void SetUp() override
  {
    fake_d3d::reset();
    close_vdecl();
    std::string err;
    ASSERT_TRUE(testsupport::build_fx_shader_dump(dump, dumpOptions(), &err)) << err;
    ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));
    EffectsInterface::initDynamicBuffers(4096, 1024);
    ASSERT_TRUE(EffectsInterface::startup());
    grs_cur_view.itm = TMatrix::IDENT;
  }
  void TearDown() override
  {
    EffectsInterface::shutdown();
    shaderbindump::shBinDump.clear();
    close_vdecl();
  }
};

// A 2 x 2 managed texture on the fake driver, given back at the end of the scope.
struct CountedTex
{
  BaseTexture *t;
  TEXTUREID id;
  explicit CountedTex(const char *name) : t(d3d::create_tex(nullptr, 2, 2, 0, 1, name)), id(register_managed_tex(name, t, -1)) {}
  ~CountedTex()
  {
    unregister_managed_tex(id);
    t->destroy();
  }
  int refs() const { return get_managed_texture_refcount(id, -1); }
};

// Resolves index 0 to the texture `texId` (when set), handing over one reference.
struct TexRefCb final : BaseParamScriptLoadCB
{
  int texId = -1, asked = 0;
  void *getReference(int index) override
  {
    asked++;
    if (index != 0 || texId <= 0) return nullptr;
    acquire_managed_tex(texId);
    return (void *)(intptr_t)texId;
  }
};

// The driver's calls with buffer serials blanked: two renderers number
// their buffers apart, the rest of their calls must agree.
inline std::vector<std::string> calls_without_serials()
{
  std::vector<std::string> out;
  for (const std::string &c : fake_d3d::calls) out.push_back(std::regex_replace(c, std::regex("#[0-9]+"), "#"));
  return out;
}
