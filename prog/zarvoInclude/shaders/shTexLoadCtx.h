// The texture-load context: a per-thread note of what is being loaded (a
// type and a name, not copied), and a process-wide hook that may rewrite the
// names of the textures that materials and resources ask for. Nothing in the
// system installs a hook; a loader sets the context around each lookup.
#pragma once

class String;

class IShaderMatVdataTexLoadCtrl
{
public:
  // The name to use for `tex_name`; may build one in `storage` and return it.
  virtual const char *transformTexName(const char *tex_name, unsigned ctx_type, const char *ctx_name, String &storage) = 0;

  // With no hook, `tex_name` itself; otherwise the hook's answer for the
  // calling thread's context.
  static const char *preprocess_tex_name(const char *tex_name, String &storage);

protected:
  ~IShaderMatVdataTexLoadCtrl() = default;
};

extern IShaderMatVdataTexLoadCtrl *zarvo_sm_tex_load_controller;

void zarvo_set_sm_tex_load_ctx_type(unsigned type);
void zarvo_set_sm_tex_load_ctx_name(const char *name);
void zarvo_reset_sm_tex_load_ctx();
// The calling thread's context (0 and null when none).
unsigned zarvo_get_sm_tex_load_ctx_type();
const char *zarvo_get_sm_tex_load_ctx_name();
