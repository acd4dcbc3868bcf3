// The game-resource hooks and the conversion of name handles to ids.
#include "gameResPriv.h"

#include <gameRes/gameResHooks.h>

namespace gamereshooks
{
// Holds the hook pointers, null until set, and turns a resource handle into an id. The resolving
// hook is asked first; if it is unset or declines, the handle itself is read as a name string.
bool (*on_get_res_name)(int, String &) = nullptr;
bool (*on_load_game_resource_pack)(int, const FactoryList &) = nullptr;
bool (*on_release_game_res2)(GameResHandle, const FactoryList &) = nullptr;
bool (*on_release_game_resource)(int, const FactoryList &) = nullptr;
bool (*on_get_game_resource)(int, const FactoryList &, GameResource *&) = nullptr;
bool (*on_get_real_game_res_id)(int, int &) = nullptr;
bool (*on_get_game_res_class_id)(int, unsigned &) = nullptr;
bool (*get_res_refs)(int, Tab<int> &) = nullptr;
bool (*resolve_res_handle)(GameResHandle, unsigned, int &) = nullptr;

int aux_game_res_handle_to_id(GameResHandle handle, unsigned class_id)
{
  using namespace gameresprivate;
  int id = -1;
  if (resolve_res_handle && resolve_res_handle(handle, class_id, id)) return id;
  const char *name = (const char *)handle;
  if (!name || !*name) return -1;
  // A name not seen before gets a new id here, so even a query can grow the table.
  id = resNameMap.addNameId(name);
  // These two class values skip the class check, so the id may belong to no known resource.
  if (class_id == 0 || class_id == 0xFFFFFFFFu) return id;
  const GameResInfo *g = find_gr(id);
  return g && rgrInfo[g->rgrIdx].classId == class_id ? id : -1;
}
} // namespace gamereshooks
