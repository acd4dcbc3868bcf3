// The tql hooks with their defaults (functions that do nothing, until a
// texture manager replaces them), the shared quality settings and the
// pack-name lookup of mip-bias groups.
#include <3d/tql.h>

#include <util/regExp.h>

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
void (*on_frame_finished)() = nullptr;
bool streaming_enabled = false;

int lq_tex_max_size = 1 << 20;
bool lq_not_more_than_split_bq = true;
int mem_quota_kb = 0;
Tab<int> mip_bias_gr;
Tab<RegExp *> mip_bias_gr_re;

int get_mip_bias_group_for_pack(const char *pack_name)
{
  for (int i = 0; i < mip_bias_gr_re.size(); i++)
    if (mip_bias_gr_re[i] && mip_bias_gr_re[i]->test(pack_name)) return i + 2;
  return 1;
}
} // namespace tql

namespace ddsx
{
int hq_tex_priority = 0;
}
