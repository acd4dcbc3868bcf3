// Stand-in until texture packs load their data in delayed passes: there is
// no queue yet, so no pass ever runs.
#include <3d/texPackDelayedLoad.h>

bool ddsx::tex_pack2_perform_delayed_data_loading(int)
{
  return false;
}
