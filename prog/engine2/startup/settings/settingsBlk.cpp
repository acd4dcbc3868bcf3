// The settings and game-parameters blocks, their holder and the merge of
// configuration blocks into the settings.
#include <startup/settingsBlk.h>

#include "settingsImpl.h"

#include <ioSys/dataBlock.h>
#include <ioSys/zar_dataBlockUtils.h>
#include <memory/memAlloc.h>

#include <string.h>

#include <new>

namespace
{
// Made on first use (before the process entry reads them) and never freed: the
// holder empties them at exit, and late readers still find valid blocks.
DataBlock *settings_blk = nullptr;
DataBlock *game_params_blk = nullptr;
bool holder_installed = false;

DataBlock &make_blk(DataBlock *&p)
{
  if (!p) p = new (inimem->alloc(sizeof(DataBlock))) DataBlock(tmpmem);
  return *p;
}

// Only what `allowed` names: parameters it lists (or all with its
// "__allow_all_params"), sub-blocks it has a sub-block for.
void apply_filtered(DataBlock &dst, const DataBlock &src, const DataBlock &allowed)
{
  bool all_params = allowed.getBool("__allow_all_params", false);
  for (int i = 0; i < src.paramCount(); i++)
    if (all_params || allowed.findParam(src.getParamName(i)) >= 0) addOverrideParam(dst, src, i, true);
  for (int i = 0; i < src.blockCount(); i++)
  {
    const DataBlock *sb = src.getBlock(i);
    if (const DataBlock *ab = allowed.getBlockByName(sb->getBlockName()))
      if (DataBlock *db = dst.addBlock(sb->getBlockName())) apply_filtered(*db, *sb, *ab);
  }
}

} // namespace

namespace zgs_settings_detail
{
void clear_silent(DataBlock &b)
{
  b.setSilent(false);
  for (int i = 0; i < b.blockCount(); i++) clear_silent(*b.getBlock(i));
}

// Sub-blocks merged, same-named parameters removed, the new ones appended.
void apply_all(DataBlock &dst, const DataBlock &src)
{
  for (int i = 0; i < src.blockCount(); i++)
  {
    const DataBlock *sb = src.getBlock(i);
    if (DataBlock *db = dst.addBlock(sb->getBlockName())) merge_data_block(*db, *sb, blkmerge::OverrideAll());
  }
  for (int i = 0; i < src.paramCount(); i++) dst.removeParam(src.getParamName(i));
  for (int i = 0; i < src.paramCount(); i++) addOverrideParam(dst, src, i, false);
}

} // namespace zgs_settings_detail

using namespace zgs_settings_detail;

DataBlock &zgs_settings_blk()
{
  return make_blk(settings_blk);
}
DataBlock &zgs_game_params_blk()
{
  return make_blk(game_params_blk);
}

DataBlock *zgs_get_game_params()
{
  return holder_installed ? &zgs_game_params_blk() : nullptr;
}

ZarvoSettingsBlkHolder::ZarvoSettingsBlkHolder()
{
  zgs_set_settings(&zgs_settings_blk());
  holder_installed = true;
}

ZarvoSettingsBlkHolder::~ZarvoSettingsBlkHolder()
{
  zgs_settings_blk().reset();
  zgs_game_params_blk().reset();
}

void zgs_apply_config_blk(const DataBlock &config, bool, bool store_config_copy)
{
  DataBlock &settings = zgs_settings_blk();
  if (store_config_copy)
    if (DataBlock *copy = settings.addBlock("originalConfigBlk")) copy->setFrom(&config);
  if (config.getBool("__allow_force_apply_all", true))
    apply_all(settings, config);
  else if (const DataBlock *allowed = settings.getBlockByName("__allowedConfigOverrides"))
  {
    // The filter lives in the settings themselves: work from a copy of it.
    DataBlock allowed_copy(*allowed);
    apply_filtered(settings, config, allowed_copy);
  }
}
