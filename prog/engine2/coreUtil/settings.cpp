// The process settings block installed by the application.
#include <coreUtil/settings.h>

static DataBlock *settings_blk = nullptr;

DataBlock *zgs_get_settings()
{
  return settings_blk;
}
void zgs_set_settings(DataBlock *blk)
{
  settings_blk = blk;
}
