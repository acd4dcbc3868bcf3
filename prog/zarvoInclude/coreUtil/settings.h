// The process settings block that the application installs at start-up and
// the engine reads its switches from.
#pragma once

class DataBlock;

// The installed settings, or null.
DataBlock *zgs_get_settings();
// Installs the settings (null removes them); the caller keeps ownership.
void zgs_set_settings(DataBlock *blk);
