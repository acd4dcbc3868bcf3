// The per-thread texture-load context and the process-wide name hook.
#include <shaders/shTexLoadCtx.h>

// Keeps a type and a name per thread to describe the current texture load, and hands both to one
// process-wide hook that may replace the texture name.
IShaderMatVdataTexLoadCtrl *zarvo_sm_tex_load_controller = nullptr;

namespace
{
thread_local unsigned ctx_type = 0;
thread_local const char *ctx_name = nullptr;
} // namespace

void zarvo_set_sm_tex_load_ctx_type(unsigned type)
{
  ctx_type = type;
}
void zarvo_set_sm_tex_load_ctx_name(const char *name)
{
  // Only the pointer is kept, so the string must outlive its use here.
  ctx_name = name;
}
void zarvo_reset_sm_tex_load_ctx()
{
  ctx_type = 0, ctx_name = nullptr;
}
unsigned zarvo_get_sm_tex_load_ctx_type()
{
  return ctx_type;
}
const char *zarvo_get_sm_tex_load_ctx_name()
{
  return ctx_name;
}

const char *IShaderMatVdataTexLoadCtrl::preprocess_tex_name(const char *tex_name, String &storage)
{
  IShaderMatVdataTexLoadCtrl *hook = zarvo_sm_tex_load_controller;
  return hook ? hook->transformTexName(tex_name, ctx_type, ctx_name, storage) : tex_name;
}
