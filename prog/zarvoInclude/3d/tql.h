// Hooks through which a texture manager outside the driver learns of texture
// and buffer memory changes and of bound textures that show their stubs, and
// the texture-quality settings the driver and the texture packs share. Each
// hook defaults to a function that does nothing (or null where stated);
// sizes are in KB of whole 4096-byte pages.
#pragma once

#include <generic/zar_tab.h>

class BaseTexture;
class RegExp;

namespace tql
{
extern void (*on_tex_created)(BaseTexture *tex);
extern void (*on_tex_released)(BaseTexture *tex);
extern void (*on_buf_changed)(bool created, int size_kb);
extern void (*unload_tex_to_reserve)(int size_kb, int);
extern void (*unload_tex_to_reserve_sys_mem)(int size_kb, int);
extern void (*unload_on_drv_shutdown)();
// Null until a texture manager sets it: receives the managed ids of stubbed
// textures that were bound, batched at the end of a frame.
extern void (*load_tex_on_usage)(const int *ids, int count);
// Null until set: told once per finished frame.
extern void (*on_frame_finished)();
// When set, the end of each frame marks the bound textures used.
extern bool streaming_enabled;

// The largest reduced ("LQ") set in bytes, and whether that set may start
// above the header's low-quality skip.
extern int lq_tex_max_size;
extern bool lq_not_more_than_split_bq;
// The texture memory quota worked out from "texStreaming" at start; kept for
// a texture manager.
extern int mem_quota_kb;
// Mip-bias rows of three (bias at high, medium, low quality): row 0 the
// default group, row i + 1 the group of pattern i of mip_bias_gr_re, which
// is null where the pattern did not compile.
extern Tab<int> mip_bias_gr;
extern Tab<RegExp *> mip_bias_gr_re;

// The mip-bias group of a texture pack: 2 + the index of the first pattern
// that matches its name, 1 when none does.
int get_mip_bias_group_for_pack(const char *pack_name);
} // namespace tql

namespace ddsx
{
// Loading priority the texture packs give to high-quality parts (0..2).
extern int hq_tex_priority;
} // namespace ddsx
