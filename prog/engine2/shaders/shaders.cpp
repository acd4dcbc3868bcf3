// The engine-wide parts of materials and elements: material descriptions
// and exports, the element switches and applied-block cache, and the
// lightmap source of the state programs.
#include <shaders/shaders.h>

#include "scriptSMat.h"

#include <memory/memAlloc.h>

#include <string.h>

int shaders_internal::cached_state_block = -1;

namespace
{
thread_local IShaderLightmapCB *lightmap_cb = nullptr;
}

int ShaderElement::override_flags = 0;
int ShaderElement::stcode_color_wmask = 0xFFFF;
int ShaderElement::stcode_depth_wmask = 1;

void ShaderElement::invalidate_cached_state_block()
{
  if (shaders_internal::cached_state_block == -1) return;
  d3d::set_program(BAD_PROGRAM);
  shaders_internal::cached_state_block = -1;
}

MaterialData::MaterialData()
{
  for (TEXTUREID &t : textures) t = BAD_TEXTUREID;
}

MaterialData::~MaterialData()
{
  strmem->free(matScript);
  strmem->free(className);
  strmem->free(matName);
}

ShaderMatData::~ShaderMatData()
{
  memfree_anywhere(stvar.data());
}

void ShaderMatData::clear()
{
  memfree_anywhere(stvar.data());
  memset((void *)this, 0, sizeof(*this));
}

void set_shader_lightmap_cb(IShaderLightmapCB *cb)
{
  lightmap_cb = cb;
}

BaseTexture *get_shader_lightmap(int lightmap_id)
{
  return lightmap_cb ? lightmap_cb->getLightmap(lightmap_id) : nullptr;
}
