// The GUI renderer's test fixture: a sample shader dump that holds the GUI
// shader's variables, a recording material behind gui_material_by_name, the
// recording fake driver and the standard context started on it.
#pragma once

#include <gui/stdGuiRender.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace guitest
{
// Has the variables it is given; every parameter it takes, and setStates, is
// appended to fake_d3d::calls as "<class>.<variable> = <value>", so that it
// reads in order with the driver's calls.
class RecordingMaterial final : public StdGuiRender::IGuiMaterial
{
public:
  std::string cls;
  std::set<int> vars;
  bool channelsOk = true;
  int refs = 1;

  explicit RecordingMaterial(const char *cls, bool combined);
  void addRef() override { refs++; }
  void delRef() override;
  bool hasVariable(int id) override { return id != -1 && vars.count(id); }
  void set_int_param(int id, int v) override;
  void set_real_param(int id, float v) override;
  void set_color4_param(int id, const Color4 &c) override;
  void set_texture_param(int id, TEXTUREID tex) override;
  bool checkChannels(const CompiledShaderChannelId *, int) override { return channelsOk; }
  const char *getShaderClassName() override { return cls.c_str(); }
  void setStates() override;
};

// The material variables of the GUI shader ("fontTex" only when combined).
std::vector<std::string> material_var_names(bool combined);

// Loads the GUI dump for the lifetime of the object.
struct GuiDump
{
  std::vector<uint8_t> image;
  GuiDump();
  ~GuiDump();
};

// Whether the next "gui_default" material is a combined one; reset to false by Frame.
extern bool next_combined;
// Materials made through the hook and still referenced.
extern int live_materials;
// The name the fake driver gave the last index buffer made.
std::string last_ib_name();

// The standard context on the fake driver's 1280 x 720 back buffer.
class Frame : public testing::Test
{
protected:
  GuiDump dump;
  std::string ib; // the fake's name of buffer 0's index buffer
  void SetUp() override;
  void TearDown() override;
  StdGuiRender::GuiContext &ctx() { return *StdGuiRender::get_stdgui_context(); }
};
} // namespace guitest
