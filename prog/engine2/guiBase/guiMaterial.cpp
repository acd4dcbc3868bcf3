// The shader system's materials behind the GUI shaders: a material of the
// loaded dump's class and its render element, held together as one
// IGuiMaterial. This is the source gui_material_by_name starts with.
#include <gui/guiShader.h>

#include <shaders/shaders.h>

namespace StdGuiRender
{
namespace
{
class ShaderSystemMaterial final : public IGuiMaterial
{
public:
  ShaderSystemMaterial(ShaderMaterial *m, ShaderElement *e) : mat(m), elem(e)
  {
    mat->addRef();
    if (elem) elem->addRef();
  }
  void addRef() override { refs++; }
  void delRef() override
  {
    if (--refs) return;
    if (elem) elem->delRef();
    mat->delRef();
    delete this;
  }
  bool hasVariable(int id) override { return mat->hasVariable(id); }
  void set_int_param(int id, int v) override { mat->set_int_param(id, v); }
  void set_real_param(int id, float v) override { mat->set_real_param(id, v); }
  void set_color4_param(int id, const Color4 &c) override { mat->set_color4_param(id, c); }
  void set_texture_param(int id, TEXTUREID tex) override { mat->set_texture_param(id, tex); }
  bool checkChannels(const CompiledShaderChannelId *ch, int count) override { return mat->checkChannels(ch, count); }
  const char *getShaderClassName() override { return mat->getShaderClassName(); }
  void setStates() override
  {
    if (elem) elem->setStates(0, true);
  }

private:
  ShaderMaterial *mat;
  ShaderElement *elem;
  int refs = 1;
};
} // namespace

IGuiMaterial *gui_material_from_shaders(const char *class_name)
{
  ShaderMaterial *m = new_shader_material_by_name_optional(class_name, nullptr, false);
  if (!m) return nullptr;
  m->addRef(); // held while the element is made, so that a failure frees it
  ShaderElement *e = m->make_elem(true, nullptr);
  IGuiMaterial *g = new ShaderSystemMaterial(m, e);
  m->delRef();
  return g;
}
} // namespace StdGuiRender
