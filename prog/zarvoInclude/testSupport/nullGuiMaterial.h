// The GUI shader's material for tests and benchmarks that draw on the
// recording fake driver: it has no variables and accepts every vertex
// layout, so the standard GUI context runs without a shader dump.
// Header only: the kit itself does not link the GUI renderer.
#pragma once

#include <gui/guiShader.h>

namespace testsupport
{
struct NullGuiMaterial final : StdGuiRender::IGuiMaterial
{
  int refs = 1;
  void addRef() override { refs++; }
  void delRef() override
  {
    if (!--refs) delete this;
  }
  bool hasVariable(int) override { return false; }
  void set_int_param(int, int) override {}
  void set_real_param(int, float) override {}
  void set_color4_param(int, const Color4 &) override {}
  void set_texture_param(int, TEXTUREID) override {}
  bool checkChannels(const CompiledShaderChannelId *, int) override { return true; }
  const char *getShaderClassName() override { return "gui_default"; }
  void setStates() override {}

  // For StdGuiRender::gui_material_by_name.
  static StdGuiRender::IGuiMaterial *make(const char *) { return new NullGuiMaterial; }
};
} // namespace testsupport
