// The global settings and game-parameters blocks with their accessor hooks,
// the settings-file loader and the command-line overrides of settings blocks
// ("-config:graphics/video/mode:t=windowed").
#pragma once

#include <coreUtil/settings.h>

class DataBlock;

// The game-parameters block; null until a ZarvoSettingsBlkHolder installs it.
DataBlock *zgs_get_game_params();

// Installs the settings block (zgs_get_settings) and the game-parameters
// block; its destruction empties both.
struct ZarvoSettingsBlkHolder
{
  ZarvoSettingsBlkHolder();
  ~ZarvoSettingsBlkHolder();
};

// The blocks themselves, for the loader and for programs that edit them.
DataBlock &zgs_settings_blk();
DataBlock &zgs_game_params_blk();

void zgs_load_settings_blk(bool apply_cmd, const char *settings_blk_fn = nullptr, const char *config_blk_fn = nullptr,
                           bool force_apply_all = false, bool store_config_copy = false);
void zgs_load_game_params_blk(const char *fname);
// Merges a configuration block into the settings: everything when its
// "__allow_force_apply_all" is true (the default), else only what the
// settings' "__allowedConfigOverrides" allows.
void zgs_apply_config_blk(const DataBlock &config, bool force_apply_all, bool store_config_copy);
// Applies every "config" option holding '=' to `target`.
void zgs_apply_command_line_to_config(DataBlock *target);
// Applies one override text ("a/b/name:type=value") and logs the outcome.
bool zgs_apply_command_line_arg_to_blk(DataBlock *target, const char *text, const char *target_name);

// The start-up step after the settings holder: random seed and math set-up.
void default_crt_init_core_lib();
