// The shaders restart procedure: loads the dump after the 3D driver has
// started, trying lower pixel-shader levels the driver also supports when a
// level has no dump file, and releases the whole shader system at shutdown.
// Its nested reset procedure runs only on a driver reset (mask 0x100): it is
// created started, so the first start of all procedures passes it by.
#include <shaders/shadersRestart.h>

#include "scriptSMat.h"
#include "shMatRegistry.h"
#include "shStateBlock.h"

#include <shaders/shaderBinDump.h>
#include <shaders/shaderDbg.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <shaders/sharedMaterials.h>

#include <3d/driver3dDesc.h>
#include <3d/drv3d.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <util/initOnDemand.h>
#include <util/restartProc.h>
#include <util/str.h>

using namespace shaderbindump;

int shaderbindump::materialPassNoVarId = -1;
const char *ShaderMaterial::loadingStirngInfo = nullptr;

namespace
{
// Indexed by level, giving the capability bit the level needs. The bits do not rise with the
// levels: 5 needs 0x20 and 6 needs 0x10. Level 0 has no bit, so the fallback search in startup
// never stops at it.
const unsigned fsh_caps[11] = {0, 0x1, 0x2, 0x4, 0x8, 0x20, 0x10, 0x40, 0x80, 0x100, 0x200};
// 255 means that no level has been chosen yet.
int max_fsh_version = 255;

// The highest supported level wins, so the table is ordered by level and not by bit. Caps of 0x30
// give 6, because 0x10 is tested before 0x20.
int level_from_caps(unsigned caps)
{
  static const struct
  {
    unsigned bit;
    int level;
  } order[] = {{0x200, 10}, {0x100, 9}, {0x80, 8}, {0x40, 7}, {0x10, 6}, {0x20, 5}, {0x8, 4}, {0x4, 3}, {0x2, 2}, {0x1, 1}};
  for (const auto &o : order)
    if (caps & o.bit) return o.level;
  return 0;
}

class ShadersRestartProc final : public SRestartProc
{
public:
  class ShadersResetOnDriverReset final : public SRestartProc
  {
  public:
    ShadersResetOnDriverReset() : SRestartProc(0x100, 100) { inited = 1; }
    const char *procname() override { return "ShadersReset"; }
    void startup() override { shaders_internal::reload_shaders_materials_on_driver_reset(); }
    // The driver loses textures that were made, not loaded by name.
    void shutdown() override { ShaderGlobal::reset_textures(true); }
  };

  ShadersRestartProc() : SRestartProc(0x21, 100) {}
  ~ShadersRestartProc() override { strmem->free(baseName); }
  const char *procname() override { return "shaders"; }

  void setName(const char *name)
  {
    strmem->free(baseName);
    // A null or empty name leaves baseName null, and startup then loads no dump.
    baseName = name && *name ? str_dup(name, strmem) : nullptr;
  }

  void startup() override
  {
    SharedMaterials::init_shared_materials();
    shaders_internal::init_stateblocks();
    const unsigned caps = unsigned(d3d::get_driver_desc().shaderLevels);
    if (level == 255)
    {
      // An open level takes the limit from limitMaxFSHVersion if there is one, else the best level
      // of the driver. The choice is kept in the member, so a later startup begins from the same
      // level.
      level = max_fsh_version;
      if (level == 255)
      {
        if (!d3d::is_inited()) ZAR_ASSERT_FAIL("d3d::is_inited()");
        level = level_from_caps(caps);
      }
    }
    max_fsh_version = level;
    if (baseName)
    {
      if (level < 0 || level >= int(sizeof(fsh_caps) / sizeof(fsh_caps[0])))
        ZAR_ASSERT_FAIL("maxFshVer>=0 && maxFshVer<sizeof(fsh_caps)/sizeof(fsh_caps[0])");
      int l = level;
      for (;;)
      {
        // The first try uses the requested level without looking at the caps; only the fallbacks
        // are checked against them.
        if (load_shaders_bindump(baseName, l))
        {
          max_fsh_version = l;
          break;
        }
        // With level 6 and caps 0x13, a missing file for 6 leads past 5, 4 and 3, whose bits are
        // absent, to 2, then to 1, and then to the fatal error.
        l--;
        while (l >= 0 && !(caps & fsh_caps[l])) l--;
        if (l < 0)
        {
          ZAR_FATAL("Cannot find precompiled shaders for this videocard\n(while looking for files %s.psXX.shdump.bin)\nThis "
                    "can imply that videocard doesn't meet game's requirements\n\n",
                    baseName);
          break;
        }
      }
    }
    // The ids come from the variable map of the dump, so they can be looked up only after loading.
    numMaterialPassesVarId = VariableMap::getVariableId("num_material_passes");
    materialPassNoVarId = VariableMap::getVariableId("material_pass_no");
    Tab<ShaderStateBlock> &blocks = ShaderStateBlock::blocks;
    blocks.reserve(blocks.size() + MAX_STATE_BLOCKS);
    ShaderStateBlock::memAllocated += int64_t(blocks.capacity()) * 128;
    // Registered last, so a driver reset finds the dump already loaded.
    add_restart_proc(&resetProc);
  }

  void shutdown() override
  {
    // The reset procedure goes first, so that no driver reset can start a reload while the system
    // is being taken down.
    remove_restart_proc(&resetProc);
    close_vdecl();
    // Groups are released while the critical section still exists, and before the registries and
    // the dump, from whose classes the materials were made.
    SharedMaterials::release_all_groups();
    SharedMaterials::close_shared_materials();
    numMaterialPassesVarId = materialPassNoVarId = -1;
    shaders_internal::close_stateblocks();
    shaders_internal::close_registries();
    shBinDump.clear();
    resetInvalidVariantMarks();
  }

  char *baseName = nullptr;
  int level = 255;
  ShadersResetOnDriverReset resetProc;
};
// Ties the literal 128 in the memory count of startup to the real size.
static_assert(sizeof(ShaderStateBlock) == 128);

InitOnDemand<ShadersRestartProc, true> shaders_proc;
} // namespace

void startup_shaders(const char *base_name, int level)
{
  // Made once; it lives to the end of the process.
  ShadersRestartProc *p = shaders_proc.demandInit();
  // Name and level are set before registration because startup reads both.
  p->setName(base_name);
  p->level = level;
  add_restart_proc(p);
}

int getMaxFSHVersion()
{
  return max_fsh_version;
}

// Has an effect on loading only before a startup whose level is still 255; any startup overwrites
// the limit with the level it settles on.
void limitMaxFSHVersion(int level)
{
  max_fsh_version = level;
}

void enable_shaders_use_stateblock(bool on)
{
  logwarn("obsolete enable_shaders_use_stateblock(%d), stateblocks are on", on ? 1 : 0);
}

void enable_shaders_emulate_stateblock(bool on)
{
  logwarn("obsolete enable_shaders_emulate_stateblock(%d), stateblocks are on", on ? 1 : 0);
}
