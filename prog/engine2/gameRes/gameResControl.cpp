// Controlling pack loading: the loading switches, per-pack reference counts,
// queries by pack name and by resource, preloading packs by name and the
// packs a set of resources uses.
#include "gameResPriv.h"

#include <gameRes/gameResHooks.h>
#include <gameRes/gameResSystem.h>
#include <kernel/assertion.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>

#include <string.h>

using namespace gameresprivate;

namespace
{
// Controls pack loading through shared state: a counter and mode flags that switch loading on, and
// a reference count kept in each pack's entry. Pack ids are indices into packInfo, and a name
// finds its pack by comparing the stored path, reduced by zd_get_fname, with the given name as it
// is, ignoring case. Preloading and the used-packs walk can cause real loads; the reference count
// calls only read or change numbers.
bool same_file_name(const GameResPackInfo &p, const char *name)
{
  return p.fileName && name && zd_stricmp(zd_get_fname(p.fileName), name) == 0;
}
} // namespace

// ---- loading switches ----------------------------------------------------------

bool enable_gameres_pack_loading(bool on)
{
  GameResAutoLock lock;
  // The result is the state before this call. Enables nest: with the count at 1, an enable makes
  // it 2 and a disable brings it back to 1, so loading stays on until the last holder leaves.
  const bool was = grp_load_enabled > 0;
  if (on)
  {
    grp_load_enabled++;
    grs_log("*** GRP loading enabled (refCount=%d)", grp_load_enabled);
    return was;
  }
  // An unmatched disable leaves the count alone; going negative would make a later enable fail to
  // switch loading on.
  if (grp_load_enabled <= 0)
  {
    ZAR_ASSERT_FAIL("grp_load_enabled>0");
    return was;
  }
  grp_load_enabled--;
  if (grp_load_enabled <= 0)
    grs_log("*** GRP loading disabled");
  else
    grs_log("*** GRP loading enabled (refCount=%d)", grp_load_enabled);
  return was;
}

bool enable_gameres_finer_load(bool on)
{
  GameResAutoLock lock;
  const bool was = finerLoad;
  finerLoad = on;
  return was;
}

void enable_one_gameres_pack_loading(bool enable, bool check)
{
  if (enable)
  {
    // With check set, the mode must be off before it is turned on, so checked enables do not nest.
    // Without check the current mode is overwritten, OGLE_ALWAYS included.
    if (!(one_grp_load_enabled == OGLE_NOT_ENABLED || !check))
      ZAR_ASSERT_FAIL("one_grp_load_enabled == OGLE_NOT_ENABLED || !check");
    one_grp_load_enabled = OGLE_ONE_PACK;
  }
  else
  {
    if (!(one_grp_load_enabled != OGLE_NOT_ENABLED || !check))
      ZAR_ASSERT_FAIL("one_grp_load_enabled != OGLE_NOT_ENABLED || !check");
    one_grp_load_enabled = OGLE_NOT_ENABLED;
  }
}

void debug_enable_free_gameres_pack_loading()
{
  if (one_grp_load_enabled != OGLE_NOT_ENABLED) ZAR_ASSERT_FAIL("one_grp_load_enabled == OGLE_NOT_ENABLED");
  one_grp_load_enabled = OGLE_ALWAYS;
}

void debug_disable_free_gameres_pack_loading()
{
  if (one_grp_load_enabled != OGLE_ALWAYS) ZAR_ASSERT_FAIL("one_grp_load_enabled == OGLE_ALWAYS");
  one_grp_load_enabled = OGLE_NOT_ENABLED;
}

void ignore_unavailable_resources(bool ignore)
{
  ignoreUnavailable = ignore;
}

void load_game_resource_pack_by_name(const char *name, bool one_pack_only)
{
  Tab<int> packs(tmpmem);
  // Tells an unknown name, which is logged, from one whose packs are all loaded already, which
  // returns quietly.
  bool any = false;
  for (int i = 0; i < (int)packInfo.size(); i++)
    if (same_file_name(packInfo[i], name))
    {
      any = true;
      if (packInfo[i].loaded) continue;
      grs_log(" + %s", packInfo[i].fileName);
      packs.push_back(i);
    }
  if (!any)
  {
    grs_log("no such GRPs: %s", name);
    return;
  }
  if (packs.empty()) return;
  grs_log("load_game_resource_pack_by_name(%s)", name);
  if (one_pack_only) enable_one_gameres_pack_loading(true, true);
  for (int i = 0; i < (int)grInfo.size() && !packs.empty(); i++)
  {
    // Taken anew for each resource, so other threads can get in between two of them.
    GameResAutoLock lock;
    const int packId = grInfo[i].packId, resId = grInfo[i].resId;
    int at = -1;
    for (int k = 0; k < (int)packs.size(); k++)
      if (packs[k] == packId) at = k;
    if (at < 0) continue;
    grs_log("preload <%s>", res_name(resId));
    // The reference is dropped at once: getting the resource is only a way to make its pack load.
    if (GameResource *r = get_game_resource(resId)) release_game_resource(r);
    // A loaded pack leaves the list, so its other resources are skipped and the loop can end
    // early. One still not loaded stays, and its next resource tries again.
    if (packInfo[packId].loaded) packs.erase(at);
  }
  // Passes no check, so it is accepted that the mode was already switched off during the loads.
  if (one_pack_only) enable_one_gameres_pack_loading(false, false);
}

// ---- packs by id and name ------------------------------------------------------------

int get_game_resource_pack_id_by_name(const char *name)
{
  for (int i = 0; i < (int)packInfo.size(); i++)
    if (same_file_name(packInfo[i], name)) return i;
  grs_log("GRP not found: <%s>", name);
  return -1;
}

const char *get_game_resource_pack_fname(int pack_id)
{
  if (pack_id < 0 || pack_id >= (int)packInfo.size()) return nullptr;
  // A valid pack without a file name gives an empty string; null is kept for an id out of range.
  return packInfo[pack_id].fileName ? packInfo[pack_id].fileName : "";
}

void addref_game_resource_pack(int pack_id)
{
  if (pack_id >= 0 && pack_id < (int)packInfo.size()) packInfo[pack_id].refCount++;
}

void delref_game_resource_pack(int pack_id)
{
  if (pack_id < 0 || pack_id >= (int)packInfo.size()) return;
  if (packInfo[pack_id].refCount <= 0)
  {
    ZAR_ASSERT_FAIL("packInfo[res_pack_id].refCount > 0");
    return;
  }
  packInfo[pack_id].refCount--;
}

int get_refcount_game_resource_pack(int pack_id)
{
  if (pack_id < 0 || pack_id >= (int)packInfo.size()) return 0;
  return packInfo[pack_id].refCount;
}

int get_refcount_game_resource_pack_by_real_resid(int real_res_id)
{
  // Under a restriction a required resource counts as referenced, whatever its pack's own count
  // is.
  if (restriction_on() && reqResBits.get(real_res_id)) return 1;
  if (real_res_id < 0 || real_res_id >= (int)realResId_to_packId.size()) return 0;
  const int pack = realResId_to_packId[real_res_id], rgr = realResId_to_rgrInfo[real_res_id];
  if (rgr < 0) return 0;
  if (real_res_id != rgrInfo[rgr].realResId) ZAR_ASSERT_FAIL("real_res_id==rgrInfo[realResId_to_rgrInfo[real_res_id]].realResId");
  if (pack != rgrInfo[rgr].packId) ZAR_ASSERT_FAIL("i==rgrInfo[realResId_to_rgrInfo[real_res_id]].packId");
  return pack < 0 || pack >= (int)packInfo.size() ? 0 : packInfo[pack].refCount;
}

int get_refcount_game_resource_pack_by_resid(int res_id)
{
  const GameResInfo *g = find_gr(res_id);
  if (!g) return 0;
  if (g->resId != res_id) ZAR_ASSERT_FAIL("!gri || gri->resId==res_id");
  const int rc = g->packId >= 0 ? packInfo[g->packId].refCount : 0;
  // Here the pack's count comes first and the restriction matters only at zero: a required
  // resource in a pack with count 3 gives 3, while the query by real id gives 1.
  if (rc == 0 && restriction_on()) return reqResBits.get(rgrInfo[g->rgrIdx].realResId) ? 1 : 0;
  return rc;
}

bool is_game_resource_pack_loaded(const char *name)
{
  for (const GameResPackInfo &p : packInfo)
    if (same_file_name(p, name)) return p.loaded;
  ZAR_FATAL("is_game_resource_pack_loaded(%s): pack not found", name);
  return false;
}

int get_game_resource_pack_id_by_resource(GameResHandle handle)
{
  const GameResInfo *g = find_gr(gamereshooks::aux_game_res_handle_to_id(handle, 0));
  return g ? g->packId : -1;
}

void get_used_gameres_packs(GenSlice<const char *> res_names, bool with_refs, DynTab<String> &out)
{
  Tab<int> work(tmpmem), seen(tmpmem), paths(tmpmem);
  for (const char *n : res_names)
  {
    // Looks up without adding, so unknown names are dropped and the name table does not grow.
    const int id = resNameMap.getNameId(n);
    if (id >= 0) work.push_back(id);
  }
  auto was_seen = [&](int id)
  {
    for (int s : seen)
      if (s == id) return true;
    seen.push_back(id);
    return false;
  };
  // Goes round by round, the references found in one round being the next one's work. If A and B
  // refer to each other, the rounds are A, B, then A again, which is skipped as seen, and the walk
  // ends.
  while (!work.empty())
  {
    Tab<int> next(tmpmem);
    for (int k = (int)work.size() - 1; k >= 0; k--)
    {
      const int id = work[k];
      const GameResInfo *g = id >= 0 ? find_gr(id) : nullptr;
      // was_seen also records the id, so it must come last, after ids without resource info are
      // ruled out.
      if (!g || was_seen(id)) continue;
      const int packId = g->packId;
      bool have = false;
      // Compares file names rather than pack ids, so two entries for the same file are listed
      // once.
      for (int p : paths) have |= zd_stricmp(packInfo[p].fileName, packInfo[packId].fileName) == 0;
      if (!have) paths.push_back(packId);
      if (!with_refs) continue;
      // The load comes before the pack is asked for the references of this resource.
      loadGameResPack(packId, id);
      packInfo[packId].addRefResIds(packId, id, next);
    }
    work = static_cast<Tab<int> &&>(next);
  }
  // Outside a load the packs loaded here are not the next load's to skip.
  if (!nestedLoad) loadedPacksList.clear();
  out.resize(paths.size());
  for (int i = 0; i < (int)paths.size(); i++) out[i] = packInfo[paths[i]].fileName;
}
