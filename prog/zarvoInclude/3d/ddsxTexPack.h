// DDSx texture packs ("DxP2"): loading and releasing packs by file name,
// their textures registered as managed textures whose data load later by
// priority, the quality lists, the delayed loading calls and the decoder
// workers that unpack pack data in parallel.
#pragma once

#include <3d/ddsxTex.h>
#include <3d/textureId.h>
#include <generic/zar_genSlice.h>
#include <generic/zar_tab.h>

#include <atomic>

namespace ddsx
{
constexpr int DXP_PRIO_COUNT = 3;

// result: 0 loaded and registered, 2 already loaded (a reference added), 1 read
// but nothing registered (discarded), 4 failed. True for 0, 1 and 2.
bool load_tex_pack2(const char *path, int *result = nullptr, bool patch_mode = false);
// result: 1 released and freed, 3 a reference dropped, 4 not found. True when found.
bool release_tex_pack2(const char *path, int *result = nullptr);
// The complete unpacked data of a pack texture, its high-quality part first.
bool read_ddsx_contents(const char *name, Tab<char> &data, DDSxDataPublicHdr &hdr);
void dump_registered_tex_distribution();

// Texture ids forced to quality id 2 (LQ) or at least 1 (MQ).
void add_texname_to_lq_tex_list(TEXTUREID tid);
void add_texname_to_mq_tex_list(TEXTUREID tid);
void reset_lq_tex_list();
void reset_mq_tex_list();

// One loading pass over every pack for priority prio & 0xFF (bit 0x100: no
// decoder workers); true when any pack loaded.
bool tex_pack2_perform_delayed_data_loading(int prio = 0);
// Queues a job on job manager jobmgr_id that runs the loading call above
// for prio (on a secondary graphics context); nothing when that manager
// already has max_jobs of them queued or running.
void tex_pack2_perform_delayed_data_loading_async(int prio, int jobmgr_id, bool prepend = false, int max_jobs = 1);
// Asks a running pass of that priority to stop before its next texture.
bool cease_delayed_data_loading(int prio);
void reload_active_textures(int prio);
// Stops loading, frees every pack and the loaders' state.
void shutdown_tex_pack2_data();

// n < 2: no workers (the loader decodes itself); at most 8. Returns the
// previous count.
int set_decoder_workers_count(int n);
} // namespace ddsx

bool is_managed_texture_incomplete(TEXTUREID tid);
// Stops the high-quality priority's pass and waits for the reload job manager
// (texmgr_internal::reload_jobmgr_id) to go idle, then drops its queue; the
// main thread gives up after a few milliseconds and returns false.
bool interrupt_texq_loading();

// An array texture whose slices are DDSx textures: a name holding '*' is a
// managed texture as it stands, one without ".ddsx" the managed texture of
// that name + "*", any other a ".ddsx" file. Every slice matches the first
// (format, size, split, gamma; at least its levels). -1 on a mismatch.
TEXTUREID add_managed_array_texture(const char *name, GenSlice<const char *> slices);

namespace texmgr_internal
{
int get_pending_tex_prio(int prio);
extern bool texq_load_on_demand;
// Raised while background loading is being interrupted.
extern std::atomic<bool> texq_load_disabled;
extern int dbg_texq_load_sleep_ms;
} // namespace texmgr_internal
