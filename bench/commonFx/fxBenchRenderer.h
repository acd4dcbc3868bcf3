// The effects renderer as the effect benchmarks start it: the test kit's
// effects dump on the recording fake driver with recording off, and the
// view at the identity.
#pragma once

#include <3d/curView.h>
#include <libFx/effectsInterface.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fxShaderDump.h>

#include <benchmark/benchmark.h>

#include <string>

namespace fxbench
{
// False (the benchmark skipped with the reason) when it cannot start.
inline bool start_renderer(benchmark::State &state, int quads = 4096)
{
  fake_d3d::reset();
  fake_d3d::recording = false;
  close_vdecl();
  // The shaders read the dump in place: it lives as long as they do.
  static testsupport::Bytes dump;
  std::string err;
  if (!testsupport::build_fx_shader_dump(dump, {}, &err) ||
      !shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true))
  {
    state.SkipWithError(("effects dump: " + err).c_str());
    return false;
  }
  EffectsInterface::initDynamicBuffers(quads, 1024);
  if (!EffectsInterface::startup())
  {
    state.SkipWithError("effects renderer did not start");
    return false;
  }
  grs_cur_view = {};
  grs_cur_view.tm = grs_cur_view.itm = TMatrix::IDENT;
  return true;
}

inline void stop_renderer()
{
  EffectsInterface::shutdown();
  shaderbindump::shBinDump.clear();
  close_vdecl();
}
} // namespace fxbench
