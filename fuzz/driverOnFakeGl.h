// The GL driver's texture code over a recording fake GL on the calling
// thread, with a small device (128-texel textures): one per process, shared
// by the targets that make textures.
#pragma once

#include "../prog/engine2/drv/tests/support/fakeGl.h"

#include <glTex.h>
#include <texUtils.h>

#include <3d/drv3d.h>
#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>

#include <string.h>

struct DriverOnFakeGl
{
  fakegl::DriverOnThisThread thread;
  fakegl::FakeGl gl;
  DataBlock settings;

  DriverOnFakeGl()
  {
    gl.knowRequired();
    drv3d_gl3::link_gl(nullptr);
    drv3d_gl3::initPixelFormats(&drv3d_gl3::gl_info);
    drv3d_gl3::gl_info.max_texture_size = 128;
    Driver3dDesc &d = drv3d_gl3::drv_desc;
    d.maxPixelStages = 16, d.capsB = 1;
    d.minTexWidth = d.minTexHeight = d.minCubeSize = d.minVolSize = 1;
    d.maxTexWidth = d.maxTexHeight = d.maxCubeSize = 128;
    d.maxVolSize = 32;
    const char text[] = "openGL{max_genmip_tex_sz:i=128;}\ntexStreaming{enableStreaming:b=no;}\n";
    settings.loadText(text, (int)strlen(text));
    zgs_set_settings(&settings);
    drv3d_gl3::init_textures();
  }
};

inline DriverOnFakeGl &driver_on_fake_gl()
{
  static DriverOnFakeGl *drv = new DriverOnFakeGl;
  return *drv;
}
