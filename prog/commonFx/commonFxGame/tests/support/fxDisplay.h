// What the effect display tests share: a 320x240 window of the real driver on
// the Xvfb fixture, and the effects renderer started over the test kit's
// effects dump. Steps report through gtest; call them through
// ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <3d/drv3d.h>
#include <libFx/effectsInterface.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/bytes.h>
#include <testSupport/driverWindow.h>
#include <testSupport/fxShaderDump.h>
#include <testSupport/settingsBlock.h>

#include <string>

struct FxDisplay
{
  // The process's settings while the test runs.
  testsupport::SettingsBlock settings{"video{resolution:t=\"320 x 240\";}"};
  // The shader dump is read in place, so it lives as long as the test.
  testsupport::Bytes dump;

  void openWindow(const char *title) { ASSERT_NO_FATAL_FAILURE(testsupport::open_driver_window(title)); }
  void startRenderer()
  {
    std::string err;
    ASSERT_TRUE(testsupport::build_fx_shader_dump(dump, {}, &err)) << err;
    ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));
    EffectsInterface::initDynamicBuffers(4096, 1024);
    ASSERT_TRUE(EffectsInterface::startup());
  }
  // After the renderer's shutdown: the dump, the vertex declarations and the
  // window go.
  void closeWindow()
  {
    shaderbindump::shBinDump.clear();
    close_vdecl();
    d3d::release_driver();
  }
};
