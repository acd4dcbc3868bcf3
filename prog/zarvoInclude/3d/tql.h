// Hooks through which a texture manager outside the driver learns of texture
// and buffer memory changes and of bound textures that show their stubs. Each
// defaults to a function that does nothing (or null where stated); sizes are
// in KB of whole 4096-byte pages.
#pragma once

class BaseTexture;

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
// When set, the end of each frame marks the bound textures used.
extern bool streaming_enabled;
} // namespace tql
