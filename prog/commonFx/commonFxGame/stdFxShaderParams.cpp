// The standard effect shader block.
#include <commonFx/stdFxShaderParams.h>

#include <commonFx/fxBlobReader.h>
#include <3d/texMgr.h>
#include <gameRes/gameResources.h>

// Reads the shader block with its three light powers, while loadRecord reads the shorter form
// without them; both go through loadBlock. That works on a copy and commits it at the end, so a
// refused blob leaves the block as it was and holds no texture reference.
bool StdFxShaderParams::load(FxBlobReader &rd, BaseParamScriptLoadCB *cb)
{
  return loadBlock(rd, cb, true);
}

bool StdFxShaderParams::loadRecord(FxBlobReader &rd, BaseParamScriptLoadCB *cb)
{
  return loadBlock(rd, cb, false);
}

bool StdFxShaderParams::loadBlock(FxBlobReader &rd, BaseParamScriptLoadCB *cb, bool with_powers)
{
  if (!FX_BLOB_VERSION(rd, VERSION)) return false;
  // Starting from the current values keeps the light powers when the short form does not carry
  // them.
  StdFxShaderParams p = *this;
  void *tex = rd.readRef(cb);
  p.shader = rd.readInt();
  p.shaderParam = rd.readInt();
  p.sorted = rd.readBool();
  p.useColorMult = rd.readBool();
  p.useAltPass = rd.readBool();
  p.softness = rd.readReal();
  p.flag2 = rd.readBool();
  p.flag3 = rd.readBool();
  if (with_powers)
  {
    p.lightingPower = rd.readReal();
    p.sunLightPower = rd.readReal();
    p.ambientLightPower = rd.readReal();
  }
  // Only a managed texture id is kept; anything else the reference stood for
  // is given back.
  const int id = gameres_ptr_tex_id((GameResource *)tex);
  if (!id && !gameres_ptr_is_none((GameResource *)tex)) release_gameres_or_texres((GameResource *)tex);
  if (!rd.ok())
  {
    // The reference was taken before the later fields were read, so a failed read has to give it
    // back here.
    if (id) release_managed_tex(id);
    return false;
  }
  // -1 stands for no texture.
  p.texture = id ? id : -1;
  *this = p;
  return true;
}
