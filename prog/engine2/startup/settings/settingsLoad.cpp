// Loading the settings and game-parameters files, and the command-line
// overrides of settings blocks ("-config:graphics/video/mode:t=windowed").
#include <startup/settingsBlk.h>

#include "settingsImpl.h"

#include <kernel/log.h>
#include <ioSys/dataBlock.h>
#include <memory/frameMem.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/directory.h>
#include <startup/globals.h>
#include <util/str.h>

#include <string.h>

using namespace zgs_settings_detail;

namespace
{
bool apply_override_text(DataBlock *target, const char *text)
{
  if (!target || !text) return false;
  char buf[256];
  strncpy(buf, text, sizeof(buf) - 1);
  buf[sizeof(buf) - 1] = 0;
  char *eq = strchr(buf, '=');
  if (eq) *eq = 0;

  // Every piece of the path before the last names a sub-block.
  DataBlock *blk = target;
  char *last = nullptr;
  for (char *p = buf; *p;)
  {
    char *slash = strchr(p, '/');
    char *end = slash ? slash : p + strlen(p);
    if (end != p)
    {
      if (last) blk = blk->addBlock(last);
      if (!blk) return false;
      last = p;
    }
    if (!slash) break;
    *slash = 0;
    p = slash + 1;
  }
  if (!last) return false;
  if (eq) *eq = '=';

  DataBlock tmp(framemem_ptr());
  tmp.setSilent(true);
  if (!tmp.loadText(last, (int)strlen(last), "cmdline")) return false;
  apply_all(*blk, tmp);
  return true;
}
} // namespace

bool zgs_apply_command_line_arg_to_blk(DataBlock *target, const char *text, const char *target_name)
{
  bool ok = apply_override_text(target, text);
  if (ok)
    debug("applied '%s' to '%s'", text, target_name);
  else
    logwarn("can't apply '%s' to '%s'", text, target_name);
  return ok;
}

void zgs_apply_command_line_to_config(DataBlock *target)
{
  int it = 0;
  while (const char *v = zgs_get_argv("config", it, ""))
    if (strchr(v, '=')) zgs_apply_command_line_arg_to_blk(target, v, "config");
}

void zgs_load_settings_blk(bool apply_cmd, const char *settings_blk_fn, const char *config_blk_fn, bool force_apply_all,
                           bool store_config_copy)
{
  DataBlock &settings = zgs_settings_blk();
  // The load empties the block, so the stored name is copied first.
  String name(settings_blk_fn ? settings_blk_fn : settings.getStr("__settigs_blk_path", "settings.blk"));
  settings.setSilent(true);
  settings.load(name.str());

  if (config_blk_fn || apply_cmd)
  {
    DataBlock config(tmpmem);
    config.setSilent(true);
    if (config_blk_fn && zd_file_exist(config_blk_fn)) config.load(config_blk_fn);
    if (apply_cmd) zgs_apply_command_line_to_config(&config);
    if (config.paramCount() || config.blockCount()) zgs_apply_config_blk(config, force_apply_all, store_config_copy);
  }
  settings.setStr("__settigs_blk_path", name.str());
  clear_silent(settings);
}

void zgs_load_game_params_blk(const char *fname)
{
  DataBlock &b = zgs_game_params_blk();
  b.setSilent(true);
  b.load(fname);
  clear_silent(b);
}
