// The game-resource registry: typed resources made by factories keyed by a
// 32-bit class id, named in one global name table, fetched, referenced and
// released by id, by pointer and by name, and freed when unused.
//
// Every resource class has two kinds of resource. A real resource is a data
// record read once from a pack by its factory (createRealGameResource); a
// game resource, what callers get, is made from one real resource and a list
// of references to other resources (createGameResource). Both are named by
// ids of the one name table; several game resources may share a real one.
//
// In system version 2 a GameResource pointer whose value lies in 1..0xFFFF is
// a managed texture id standing for a texture resource; null and the
// all-ones pointer stand for no resource.
//
// Locks: gameResCritSec (control_gameres_critical_section) guards the
// factories' tables and the loading state; the name-based and pointer-based
// operations take it, the id-based ones and the registry do not (callers
// serialise them). Pack loading may release it completely for a moment.
#pragma once

#include <generic/zar_dynTab.h>
#include <util/str.h>

#include <stdint.h>

class IGenLoad;
class GameResource;
// A resource name handle: its value is the resource's name, a C string.
struct GameResourceDummyHandleType;
typedef GameResourceDummyHandleType *GameResHandle;
inline GameResHandle gameres_handle(const char *name)
{
  return (GameResHandle)name;
}

// Class ids known to the system.
enum : unsigned
{
  TEXTURE_GAMERES_CLASSID = 0xFA2D34B4u,
  EFFECT_GAMERES_CLASSID = 0x88B7A117u,
  RENDINST_GAMERES_CLASSID = 0x77F8232Fu,
};

// The interface of every resource class. The registry does not own factories.
class GameResourceFactory
{
public:
  virtual ~GameResourceFactory() {}
  virtual unsigned getResClassId() = 0;
  virtual const char *getResClassName() = 0;
  virtual bool isResLoaded(int res_id) = 0;
  virtual bool checkResPtr(GameResource *res) = 0;
  // The resource with one reference added, its pack loaded on demand
  // (load_game_resource_pack); null when it cannot be had.
  virtual GameResource *getGameResource(int res_id) = 0;
  virtual bool addRefGameResource(GameResource *res) = 0;
  virtual void releaseGameResource(int res_id) = 0;
  virtual bool releaseGameResource(GameResource *res) = 0;
  // Frees resources whose pack is unreferenced and that are not in use
  // (`forced`: in use as well); `once` stops after the first; true when
  // anything was freed.
  virtual bool freeUnusedResources(bool forced, bool once = false) = 0;
  // Reads a real resource's data record; the stream holds exactly the record.
  virtual void createRealGameResource(int real_res_id, IGenLoad &cb) = 0;
  // Makes a game resource from its real resource and its references
  // (resource ids, -1 for none; null and 0 when there are none).
  virtual void createGameResource(int res_id, int real_res_id, const int *ref_ids, int num_refs) = 0;
  // Drops every resource, reporting those still referenced.
  virtual void reset() = 0;
};

// ---- version and lock ------------------------------------------------------

// 1 or 2 (the launcher's); any other value fails "ver==1||ver==2" and keeps the old one.
void set_gameres_sys_ver(int ver);
int get_gameres_sys_ver();
// enter: tries to enter gameResCritSec within the time-out, true when it did;
// !enter: leaves it, true.
bool control_gameres_critical_section(bool enter, int timeout_ms = 0);
bool is_ignoring_unavailable_resources();

// ---- factories ---------------------------------------------------------------

void add_factory(GameResourceFactory *f);
void remove_factory(GameResourceFactory *f);
GameResourceFactory *find_gameres_factory(unsigned class_id);
const char *get_resource_type_name(unsigned class_id);

// ---- names and ids -----------------------------------------------------------

// "<null>" for -1, the name, or "<id=%d>".
void get_game_resource_name(int id, String &out);
void get_real_game_res_name(int id, String &out);
int get_real_game_res_id(int res_id);
unsigned get_game_res_class_id(int res_id);
// The class of a named resource (the name is added to the table if new); 0 when unknown.
unsigned get_resource_type_id(const char *name);
String get_real_res_name(const String &name);
void get_loaded_game_resource_names(DynTab<String> &out);
// Packs every name into one string pool; called after scanning packs.
void repack_real_game_res_id_table();

// ---- by resource id (no lock taken) ------------------------------------------

GameResource *get_game_resource(int res_id);
void release_game_resource(int res_id);

// ---- by pointer ----------------------------------------------------------------

void game_resource_add_ref(GameResource *res);
void release_gameres_or_texres(GameResource *res);
void release_game_resource(GameResource *res);
bool is_game_resource_valid(GameResource *res);

// ---- by name -------------------------------------------------------------------

GameResource *get_game_resource(GameResHandle handle, bool no_factory_fatal = true);
// Null unless the resource exists with exactly this (non-zero) class id.
GameResource *get_game_resource_ex(GameResHandle handle, unsigned class_id);
void release_game_resource(GameResHandle handle);
bool is_game_resource_loaded(GameResHandle handle, unsigned class_id, bool wait = true);

// ---- loading on demand ---------------------------------------------------------

// Makes sure the resource's real data and the resource itself exist, loading
// the packs involved (factories call it for a missing resource).
void load_game_resource_pack(int res_id);
void load_game_resource_pack(GameResHandle handle);

// ---- freeing and reset ---------------------------------------------------------

void free_unused_game_resources();
// The same in small steps, sleeping between them so other threads get in.
void free_unused_game_resources_mt();
// Drops every table, name and loading state; factories, version and hooks stay.
void reset_game_resources();

// ---- texture ids among resource pointers ---------------------------------------

// The managed texture id a resource pointer stands for (1..0xFFFF), or 0 for
// an ordinary pointer; null and the all-ones pointer are no resource at all.
inline int gameres_ptr_tex_id(const GameResource *res)
{
  const uintptr_t v = (uintptr_t)res;
  return v >= 1 && v <= 0xFFFF ? (int)v : 0;
}
inline bool gameres_ptr_is_none(const GameResource *res)
{
  return !res || (uintptr_t)res == ~uintptr_t(0);
}
