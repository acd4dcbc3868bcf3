// A recording stand-in for the 3D driver, for tests of the code above it
// (work cycle, video start-up, profiler, textures, shaders): it implements
// the frame, present, driver-command and start-up calls of the d3d
// interface, the device calls those modules use (errors, shaders and
// programs, constants, vertex declarations, buffers, render states,
// transforms, draws, the view and target queries) and the texture calls
// declared below, without a GPU. A test binary links it in place of the
// real driver. Textures and buffers live in memory (every texture format
// stored as 4 bytes a pixel).
//
// Every call is appended to fake_d3d::calls as text, in order, with its
// arguments: "begin_scene", "clearview(7, 404040, 1, 0)",
// "update_screen(1)", "driver_command(11)"; a resource is named by its
// creation name ("#<n>" without one), new ids follow " -> ":
//   create_tex(img 2x2, 0, 0, 0x0, 1, tex/a) -> tex/a
//   tex/a.texaddru(3)
//   create_vdecl(20000000 40020000 ffffffff) -> 0
// A texture, buffer or device call that fail_next chose ends with " -> fail".
// Main thread only, apart from the DDSx uploads.
#pragma once

#include <3d/baseTexture.h>
#include <image/texImage32.h>

#include <stdint.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct Driver3dDesc;
struct Driver3dRenderTarget;

namespace fake_d3d
{
extern std::vector<std::string> calls;
// Off: calls are not recorded (a failure chosen by fail_next still happens).
// reset() turns it on again.
extern bool recording;
// On: a buffer's unlock names what its lock gave out, as the FNV-1a hash of
// those bytes ("vb.unlock(1a2b3c4d)"), so that a frame's calls show what it
// drew. reset() turns it off.
extern bool digest_buffers;
// What d3d::get_driver_desc answers; a test may change it and puts it back.
Driver3dDesc &driver_desc();

// The driver as after program start: no calls, nothing failing, not inited,
// shader, program and declaration ids from 0 again,
// timestamps ready at once.
void reset();
// The next call of this name ("init_driver", "init_video", "begin_scene",
// "update_screen", "clearview") fails: false, with "fake failure of <name>"
// as the last error.
void fail_next(const char *name);
// The calls whose text starts with `prefix`.
std::vector<std::string> calls_of(const char *prefix);

// Compute programs and dispatches: off (after reset) the driver answers as
// the real one, which has none (create_program_cs -1, dispatch false).
extern bool compute;
// Answer of driver command 16 (a fatal error is being handled).
extern bool in_fatal;
// Answer of driver command 25; 0 makes the command answer 0 (unknown).
extern int64_t timestamp_freq;
// What a timestamp query issued now records (driver command 26), and whether
// issued queries are read back (command 27) as available.
extern uint64_t gpu_clock;
extern bool timestamps_ready;
// Queries made and not yet released (command 6).
extern int live_queries;
// Samples-passed queries (commands 3 to 5), recorded as "driver_command(3)",
// "driver_command(4, <id>)" and "driver_command(5, <id>)" or, waiting,
// "driver_command(5, <id>, wait)". Begin gives an empty id a new one,
// unless visibility_refused; each read answers the front of
// visibility_answers and drops it, -1 (not ready) when there is none and
// it does not wait, 0 when it waits.
extern std::deque<int> visibility_answers;
extern bool visibility_refused;

// The viewport that setview set last and getview answers (the whole 1280 x
// 720 back buffer after reset).
struct View
{
  int x, y, w, h;
  float minz, maxz;
};
extern View view;

// The targets that set_render_target chose last and get_render_target
// answers: the back buffer with its depth after reset() and after
// set_render_target(). Texture targets are recorded as
// "set_render_target(<slot>, <texture>, <level>)", a restore as
// "set_render_target(rt <texture of slot 0 or bb>)".
Driver3dRenderTarget &render_target();

// Textures made and not yet destroyed.
int live_textures();

// The contents of the live vertex or index buffer of that name (as the
// calls name it; the newest of equal names), empty when there is none.
std::vector<uint8_t> buffer_bytes(const std::string &name);

// What a fake texture holds, for tests that look past the calls.
struct TexState
{
  int w, h, levels;
  unsigned flags;
  int addrU, addrV, addrW, filter, mipmap, anisotropy, minLevel, maxLevel;
  float lod;
  E3DCOLOR border;
  TEXTUREID texId;
  int reqQL;
};
// Null for anything that is not a fake texture.
const TexState *state(BaseTexture *tex);
// The pixels of one level (4 bytes a pixel, rows without padding).
std::vector<uint8_t> level_data(BaseTexture *tex, int level);

// Whether fake textures keep the reload callback offered to them (the real
// driver's refuse it: false by default); reload_texture runs the kept one
// (false when there is none).
extern bool accept_reload_callbacks;
bool reload_texture(BaseTexture *tex);

// A texture paired with a base texture, as a difference texture of a DDSx
// pack is; update_paired_basetex then works on it.
BaseTexture *create_paired_tex(int w, int h, int levels, const char *name, BaseTexture *base);
// Gives a texture the system-memory copy that sysmem_copy answers.
void set_sysmem_copy(BaseTexture *tex, const void *data, int size);
std::vector<uint8_t> sysmem_copy(BaseTexture *tex);
// The unpacked bytes of a texture's last DDSx upload, and how many uploads
// succeeded on it.
std::vector<uint8_t> uploaded(BaseTexture *tex);
int upload_count(BaseTexture *tex);
// The bytes loaded into one slice of an array texture (alloc_ddsx_tex of a
// header with FLG_ARRAY makes one), every load of the slice appended.
std::vector<uint8_t> slice_data(BaseTexture *tex, int slice);
// Called at the start of every DDSx upload (on the uploading thread) when set.
extern std::function<void(BaseTexture *)> on_ddsx_upload;

// What d3d::get_video_modes_list answers, in order (one "1280 x 720" after
// reset); the call is recorded as "get_video_modes_list".
extern std::vector<std::string> video_modes;
} // namespace fake_d3d

namespace d3d
{
// With an image and w = h = 0 the size is the image's and its pixels fill
// level 0; levels 0 means the whole chain.
BaseTexture *create_tex(TexImage32 *img, int w, int h, int flg, int levels, const char *name);
bool settex(int stage, BaseTexture *tex);
// Stage 1 pixel, 2 vertex; any other stage fails.
bool set_tex(unsigned shader_stage, unsigned slot, BaseTexture *tex, bool use_sampler);
// Not supported: false.
bool set_rwtex(unsigned shader_stage, unsigned slot, BaseTexture *tex, unsigned face, unsigned mip_level);
// Null for none; a value from 1 to 255 marks a base that was taken away.
BaseTexture *get_paired_basetex(BaseTexture *tex);
// No effect on a texture made without a base.
void update_paired_basetex(BaseTexture *tex, BaseTexture *base);
// create_ddsx_tex and create_dds_tex (3d/drv3d.h) make a texture of the
// header's size (4 bytes a pixel) without its data, null for a stream or
// block that does not start with a DDSx header; alloc_ddsx_tex the same from
// a header (a header needing a paired base without one gets the base
// placeholder); load_ddsx_tex_contents is recorded and unpacks the header's
// memSz bytes (zlib, LZMA or plain) into uploaded(). The texture calls may
// come from decoder threads: the call log is guarded.
} // namespace d3d
