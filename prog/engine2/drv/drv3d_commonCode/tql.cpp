// The tql hooks with their defaults: functions that do nothing, until a
// texture manager replaces them.
#include <3d/tql.h>

namespace
{
void no_tex(BaseTexture *) {}
void no_buf(bool, int) {}
void no_reserve(int, int) {}
void nothing() {}
} // namespace

namespace tql
{
void (*on_tex_created)(BaseTexture *) = &no_tex;
void (*on_tex_released)(BaseTexture *) = &no_tex;
void (*on_buf_changed)(bool, int) = &no_buf;
void (*unload_tex_to_reserve)(int, int) = &no_reserve;
void (*unload_tex_to_reserve_sys_mem)(int, int) = &no_reserve;
void (*unload_on_drv_shutdown)() = &nothing;
void (*load_tex_on_usage)(const int *, int) = nullptr;
bool streaming_enabled = false;
} // namespace tql
