// Finding and controlling resource packs: pack lists (with the DDSx texture
// packs they name), patch lists checked against their base image, folder
// scans, the scan recorder and the available-files list; the switches that
// allow, limit or refuse loading packs on demand, per-pack reference counts
// and queries by pack name; the required-resource restriction and restore
// points for hosts that load content in stages.
//
// The scanning, list, recorder, reference-count and restore-point operations
// take no lock: callers run them on one thread while nothing else uses the
// system. The loading switches and the restriction take gameResCritSec.
#pragma once

#include <gameRes/gameResources.h>
#include <generic/zar_dynTab.h>
#include <generic/zar_genSlice.h>
#include <util/str.h>

class DataBlock;
class FastNameMap;

// ---- pack lists and folders ----------------------------------------------------

// Loads a pack-list block ("ddsxTexPacks" and "gameResPacks", string
// parameters "pack" relative to `res_base_dir`, else to the list's folder)
// and scans the packs it names.
void load_res_packs_from_list(const char *list_file, bool scan_game_res = true, bool scan_dds_tex = true,
                              const char *res_base_dir = nullptr);
// A pack list whose "base_grpHdr_md5" is the MD5 of `base_vrom`, scanned so
// that its packs take over resources; false when it is not applied.
bool load_res_packs_patch(const char *patch_list, const char *base_vrom, bool scan_game_res = true, bool scan_dds_tex = true);
// Scans the "*.grp" (and with scan_dxp "*.dxp.bin") files of a folder given
// with its trailing '/'.
void scan_for_game_resources(const char *dir, bool scan_subdirs, bool scan_dxp = false);
// Puts "<prefix>/" in front of every scanned pack's path.
void patch_res_pack_paths(const char *prefix_path);

// ---- recording and file lists ------------------------------------------------------

// Records what scanning finds into `blk` (null: off): one block per pack
// under the prefix's blocks, resources as int parameters of their class id,
// game-resource textures (names without '*') as 0.
void set_gameres_scan_recorder(DataBlock *blk, const char *res_prefix, const char *tex_prefix);
// Adds the packs found on disk under a folder to the list of files known to
// exist; while the list exists, scanning skips packs it lacks.
void add_gameres_available_files_list(const char *dir);
void reset_gameres_available_files_list();

// ---- loading switches --------------------------------------------------------------

// A counter: loading is allowed while it is above 0. Returns whether it was.
bool enable_gameres_pack_loading(bool on);
// Lets other threads into gameResCritSec between the resources of a load.
bool enable_gameres_finer_load(bool on);
// enable: the next pack load is allowed and then loading is refused;
// !enable: loading is refused.
void enable_one_gameres_pack_loading(bool enable, bool check = true);
void debug_enable_free_gameres_pack_loading();
void debug_disable_free_gameres_pack_loading();
// While set, a refused load is silent.
void ignore_unavailable_resources(bool ignore);
// Gets and releases every resource of the named packs that are not loaded yet.
void load_game_resource_pack_by_name(const char *name, bool one_pack_only = false);

// ---- packs by id and name ------------------------------------------------------------

int get_game_resource_pack_id_by_name(const char *name);
const char *get_game_resource_pack_fname(int pack_id);
void addref_game_resource_pack(int pack_id);
void delref_game_resource_pack(int pack_id);
int get_refcount_game_resource_pack(int pack_id);
int get_refcount_game_resource_pack_by_real_resid(int real_res_id);
int get_refcount_game_resource_pack_by_resid(int res_id);
bool is_game_resource_pack_loaded(const char *name);
int get_game_resource_pack_id_by_resource(GameResHandle handle);
// The paths of the packs describing the named resources (and, with_refs,
// what they refer to), each once, in order of discovery.
void get_used_gameres_packs(GenSlice<const char *> res_names, bool with_refs, DynTab<String> &out);

// ---- required-resource restriction ---------------------------------------------------

// Only the named resources and what they refer to may load; asking for
// another one that is not loaded is fatal, and required ones are never freed.
void set_required_res_list_restriction(const FastNameMap &res_list);
void reset_required_res_list_restriction();
bool preload_all_required_res();
bool release_all_not_required_res();
// Gets one named resource, loading only what it needs from its pack; the
// restriction is as it was on entry afterwards, except for the references
// this marked when it was already on.
GameResource *get_one_game_resource_ex(GameResHandle handle, unsigned class_id);
// Render-instance resources: a block per resource name with the strings
// "refRendInst", "refPhysObj", "refColl" and "refApex" naming what each needs.
DataBlock &gameres_rendinst_desc();

// ---- restore points ------------------------------------------------------------------

bool set_gameres_packs_restore_point();
// Drops every pack, resource and DDSx pack scanned since the restore point.
bool restore_gameres_packs_to_set_point();
