// Optional hooks of the game-resource system, all null unless a host installs
// them. Where an operation consults a hook it does so first, and uses the
// system's own tables only when the hook is absent or answers false.
#pragma once

#include <gameRes/gameResources.h>
#include <generic/zar_tab.h>

namespace gamereshooks
{
typedef Tab<GameResourceFactory *> FactoryList;

extern bool (*on_get_res_name)(int res_id, String &out_name);
extern bool (*on_load_game_resource_pack)(int res_id, const FactoryList &factories);
extern bool (*on_release_game_res2)(GameResHandle handle, const FactoryList &factories);
extern bool (*on_release_game_resource)(int res_id, const FactoryList &factories);
extern bool (*on_get_game_resource)(int res_id, const FactoryList &factories, GameResource *&out_res);
extern bool (*on_get_real_game_res_id)(int res_id, int &out_real_res_id);
extern bool (*on_get_game_res_class_id)(int res_id, unsigned &out_class_id);
extern bool (*get_res_refs)(int res_id, Tab<int> &out_refs);
extern bool (*resolve_res_handle)(GameResHandle handle, unsigned class_id, int &out_res_id);

// The resource id of a name handle (an unknown name is added to the name
// table); with a class id other than 0 and 0xFFFFFFFF, -1 unless the resource
// exists with that class.
int aux_game_res_handle_to_id(GameResHandle handle, unsigned class_id);
} // namespace gamereshooks
