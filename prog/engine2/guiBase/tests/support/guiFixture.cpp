// The GUI renderer's test fixture.
#include "support/guiFixture.h"

#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/shaderDumpSample.h>

#include <stdio.h>
#include <string.h>

namespace guitest
{
// Drives the GUI renderer against a recording driver, so that driver calls and material parameters
// end up in one ordered list of strings. Frame holds a built shader dump, and its SetUp resets the
// driver and installs make_material as the material hook before it starts the renderer. SetUp also
// clears next_combined, so a test sets that flag afterwards, before the material is made. TearDown
// closes the renderer, puts the usual hook back and checks that live_materials has returned to
// zero.
bool next_combined = false;
int live_materials = 0;

namespace
{
void log_call(const std::string &s)
{
  fake_d3d::calls.push_back(s);
}
std::string var(int id)
{
  const char *n = VariableMap::getVariableName(id);
  return n ? n : "?";
}
// A class name other than "gui_default" gives null. The new material starts with one reference,
// which the caller gives back through delRef.
StdGuiRender::IGuiMaterial *make_material(const char *cls)
{
  if (strcmp(cls, "gui_default") != 0) return nullptr;
  return new RecordingMaterial(cls, next_combined);
}
} // namespace

std::vector<std::string> material_var_names(bool combined)
{
  std::vector<std::string> v = {"viewportRect", "tex",         "tex2",        "transparent", "hasTexture",  "fontFxType",
                                "fontFxOfs",    "fontFxColor", "fontFxScale", "fontTex2",    "fontTex2ofs", "fontTex2rotCCSmS"};
  if (combined) v.push_back("fontTex");
  return v;
}

RecordingMaterial::RecordingMaterial(const char *c, bool combined) : cls(c)
{
  for (const std::string &n : material_var_names(combined)) vars.insert(VariableMap::getVariableId(n.c_str()));
  live_materials++;
}

void RecordingMaterial::delRef()
{
  if (--refs) return;
  live_materials--;
  delete this;
}

void RecordingMaterial::set_int_param(int id, int v)
{
  if (hasVariable(id)) log_call(cls + "." + var(id) + " = " + std::to_string(v));
}
void RecordingMaterial::set_real_param(int id, float v)
{
  char b[32];
  snprintf(b, sizeof(b), "%g", v);
  if (hasVariable(id)) log_call(cls + "." + var(id) + " = " + b);
}
void RecordingMaterial::set_color4_param(int id, const Color4 &c)
{
  char b[96];
  snprintf(b, sizeof(b), "(%g, %g, %g, %g)", c.r, c.g, c.b, c.a);
  if (hasVariable(id)) log_call(cls + "." + var(id) + " = " + b);
}
void RecordingMaterial::set_texture_param(int id, TEXTUREID tex)
{
  if (hasVariable(id)) log_call(cls + "." + var(id) + " = tex " + std::to_string(tex));
}
void RecordingMaterial::setStates()
{
  log_call(cls + ".setStates");
}

GuiDump::GuiDump()
{
  testsupport::shdump::Shape s;
  // The dump always declares the combined set, so "fontTex" has an id in either mode; the
  // material's own set decides whether it is accepted.
  std::vector<std::string> mv = material_var_names(true);
  s.materialVars = mv;
  s.globals = {{"mask_tex", 3, {0}},       {"mask_matrix_line_0", 2, {0}}, {"mask_matrix_line_1", 2, {0}},
               {"gui_text_depth", 2, {0}}, {"gui_write_to_z", 0, {0}},     {"gui_test_depth", 0, {0}}};
  s.globalIntervals = {};
  s.classes = {"gui_default"};
  image = testsupport::shdump::build(s);
  EXPECT_TRUE(shaderbindump::shBinDump.loadData(image.data(), (int)image.size(), true));
}

GuiDump::~GuiDump()
{
  // The dump is a member of Frame, so this runs after TearDown has closed the renderer.
  shaderbindump::shBinDump.clear();
}

void Frame::SetUp()
{
  fake_d3d::reset();
  next_combined = false;
  StdGuiRender::gui_material_by_name = make_material;
  StdGuiRender::init_dynamic_buffers(8192, 1024);
  StdGuiRender::init_render();
  ASSERT_TRUE(StdGuiRender::get_stdgui_context());
  ib = last_ib_name();
}

void Frame::TearDown()
{
  // A test that stopped in the middle of a frame leaves rendering open, so it is ended before the
  // renderer closes.
  if (StdGuiRender::is_render_started()) StdGuiRender::end_render();
  StdGuiRender::close_render();
  StdGuiRender::gui_material_by_name = StdGuiRender::gui_material_from_shaders;
  EXPECT_EQ(live_materials, 0);
}

std::string last_ib_name()
{
  std::vector<std::string> made = fake_d3d::calls_of("create_ib(");
  if (made.empty()) return "?";
  // A call ending in " -> ib2" gives "ib2"; the 4 skips the arrow and its spaces.
  const size_t at = made.back().find(" -> ");
  return at == std::string::npos ? "?" : made.back().substr(at + 4);
}

} // namespace guitest
