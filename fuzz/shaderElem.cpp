// A shader dump image that loads, then every class made a material by name,
// its static variant found, its element made and its class described; in
// the fuzz build (the recording fake stands for the driver) each element
// also sets its states and draws, so its state code runs on whatever the
// dump holds, and every block is set. The replay links the real driver, which is not started: there
// the element stops before the driver.
#include "fuzzTarget.h"

#include <scriptSMat.h>

#include <shaders/shaderBinDump.h>
#include <shaders/shaderBlock.h>
#include <shaders/shaderDbg.h>
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>

#include <3d/drv3d.h>
#include <3d/fileTexFactory.h>
#include <3d/texMgr.h>
#include <generic/zar_tab.h>
#include <util/str.h>

#include <stdlib.h>
#include <string.h>

namespace
{
// Unset material textures name the substitute; here, as when its file is
// absent, it makes no texture.
struct NoTextures final : TextureFactory
{
  bool changeTextureQuality(TEXTUREID, int) override { return false; }
  bool setTextureLoadPriority(TEXTUREID, int) override { return false; }
  BaseTexture *createTexture(TEXTUREID) override { return nullptr; }
  void releaseTexture(BaseTexture *, TEXTUREID) override {}
};
} // namespace

ZARVO_FUZZ_TARGET(shaderElem)
{
  zfuzz::setup_engine();
  static NoTextures no_textures;
  static const TEXTUREID substitute = add_managed_texture("tex/missing", &no_textures);
  FileTextureFactory::self.missingTexId = substitute;
  void *img = malloc(size ? size : 1);
  memcpy(img, data, size);
  size_t h = 0;
  if (shaderbindump::shBinDump.loadData(img, (int)size, true))
  {
    for (const shaderbindump::ShaderClass &cls : shaderbindump::shBinDump.classes)
    {
      ShaderMaterial *m = new_shader_material_by_name_optional(cls.name.p);
      if (!m) continue;
      m->addRef();
      h += m->getInfo().length();
      ScriptedShaderMaterial *sm = (ScriptedShaderMaterial *)m;
      if (ScriptedShaderElement *e = (ScriptedShaderElement *)sm->make_elem(true, "fuzz"))
      {
        unsigned key = 0;
        h += e->selectDynamicVariant(key) + key;
        Tab<uint8_t> vars(tmpmem);
        for (const auto &prog : shaderbindump::shBinDump.stcode)
        {
          // Only programs the dynamic-variable form allows are collected; the others report and go on.
          bool plain = true;
          for (int w : prog)
          {
            const int op = w & 0xFF;
            plain &= op <= 4 || (op >= 9 && op <= 13) || op == 18;
          }
          if (plain && prog.size() < 64) e->exec_dynvarcode(GenSlice<const int>(prog.data, prog.num), vars);
        }
        h += vars.size();
#ifndef ZARVO_FUZZ_REPLAY
        for (int pass = 0; pass < 4; pass++) h += e->setStates(pass, true);
        e->render(0, 3, -1, 1);
#endif
      }
      shaderbindump::dumpShaderInfo(cls);
      m->delRef();
    }
#ifndef ZARVO_FUZZ_REPLAY
    // Every block the current word allows, set without the layer checks:
    // its static part recorded and applied, its dynamic part run.
    const int blocks = shaderbindump::shBinDump.blocks.p ? shaderbindump::shBinDump.blockNames.size() : 0;
    for (int b = 0; b < blocks && b < 64; b++)
      if (ShaderGlobal::checkBlockCompatible(b, -1)) ShaderGlobal::setBlock(b, -1, true);
    shaders_internal::close_shader_block_stateblocks(true);
    dump_unused_shader_variants();
#endif
    shaderbindump::shBinDump.clear();
    shaderbindump::resetInvalidVariantMarks();
    close_vdecl();
  }
  volatile size_t sink = h;
  (void)sink;
  free(img);
  return 0;
}
