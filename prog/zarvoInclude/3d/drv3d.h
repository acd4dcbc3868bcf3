// The engine's renderer-neutral driver interface, namespace d3d. This build
// implements it on OpenGL 4.1/3.3 core under X11 and GLX.
//
// Every operation answers a success flag (or an id, -1 for failure, or a
// pointer, null for failure); after a failure d3d::get_last_error gives the
// calling thread's last driver error. Programming errors (wrong thread, bad
// ids) are failed assertions.
#pragma once

#include <3d/drv3dConsts.h>
#include <3d/driver3dDesc.h>
#include <math/color.h>

#include <stdint.h>

struct Driver3dInitCallback;
class Vbuffer;
class Ibuffer;
class Sbuffer;
class BaseTexture;
class Texture;
class CubeTexture;
class VolTexture;
class ArrayTexture;
struct TexImage32;
struct TMatrix;
struct TMatrix4;
struct mat44f;
struct vec4f;
struct E3DCOLOR;
struct RectInt;
class String;
class IGenLoad;
struct ZarvoDateTime;
namespace ddsx
{
struct Header;
}

// A perspective projection. Depth is reversed: zNear maps to 1, zFar to 0;
// the offsets shift the projected centre in normalised device units.
struct Driver3dPerspective
{
  float xScale, yScale;
  float zNear, zFar;
  float xOffset, yOffset;
};

// Transform kinds of d3d::settm and d3d::gettm. Only the first three can be
// set; the others are products, computed on the first read after a change.
enum
{
  TM_WORLD = 0,
  TM_VIEW = 1,
  TM_PROJ = 2,
  TM_LOCAL2VIEW = 3, // world x view
  TM_VIEW2LOCAL = 4, // its inverse
  TM__NUM = 6,
};

// Engine codes of the render-state setters.
enum
{
  CMPF_NEVER = 1,
  CMPF_LESS = 2,
  CMPF_EQUAL = 3,
  CMPF_LESSEQUAL = 4,
  CMPF_GREATER = 5,
  CMPF_NOTEQUAL = 6,
  CMPF_GREATEREQUAL = 7,
  CMPF_ALWAYS = 8,
};
enum
{
  BLEND_ZERO = 1,
  BLEND_ONE = 2,
  BLEND_SRCCOLOR = 3,
  BLEND_INVSRCCOLOR = 4,
  BLEND_SRCALPHA = 5,
  BLEND_INVSRCALPHA = 6,
  BLEND_DESTALPHA = 7,
  BLEND_INVDESTALPHA = 8,
  BLEND_DESTCOLOR = 9,
  BLEND_INVDESTCOLOR = 10,
  BLEND_SRCALPHASAT = 11,
  BLEND_BOTHINVSRCALPHA = 12,
  BLEND_BLENDFACTOR = 13,
  BLEND_INVBLENDFACTOR = 14,
};
enum
{
  BLENDOP_ADD = 1,
  BLENDOP_SUBTRACT = 2,
  BLENDOP_REVSUBTRACT = 3,
  BLENDOP_MIN = 4,
  BLENDOP_MAX = 5,
  BLENDOP_COUNT = 6,
};
enum
{
  STNCLOP_KEEP = 1,
  STNCLOP_ZERO = 2,
  STNCLOP_REPLACE = 3,
  STNCLOP_INCRSAT = 4,
  STNCLOP_DECRSAT = 5,
  STNCLOP_INVERT = 6,
  STNCLOP_INCR = 7,
  STNCLOP_DECR = 8,
};
enum
{
  CULL_NONE = 1,
  CULL_CW = 2,
  CULL_CCW = 3,
};
// Primitive types of the draws.
enum
{
  PRIM_POINTLIST = 1,
  PRIM_LINELIST = 2,
  PRIM_LINESTRIP = 3,
  PRIM_TRILIST = 4,
  PRIM_TRISTRIP = 5,
  PRIM_TRIFAN = 6,
};
// Shader kinds of d3d::set_tex.
enum
{
  STAGE_PS = 1,
  STAGE_VS = 2,
};

// Up to six colour targets and one depth target. Colour slot 0 in use with a
// null texture is the back buffer; depth in use with a null texture is the
// back buffer's depth (or the common depth buffer under a texture target).
struct Driver3dRenderTarget
{
  enum
  {
    MAX_SIMRT = 6,
    COLOR_MASK = 0x3F,
    DEPTH = 0x40,
    DEPTH_READONLY = 0x80,
  };
  struct Target
  {
    BaseTexture *texture;
    uint8_t level;
    uint8_t layer; // cube face, array layer or volume slice
  };
  Target colorTargets[MAX_SIMRT];
  Target depthTarget;
  uint32_t usedMask;

  bool isColorUsed(int i) const { return (usedMask & (1u << i)) != 0; }
  bool isDepthUsed() const { return (usedMask & DEPTH) != 0; }
};

namespace d3d
{
// Names the calling thread the driver's main and render thread; fails with
// "Driver is already created" while the driver is up.
bool init_driver();
// Opens the display, the GL contexts and the window (800 x 600 and so on from
// the "video" settings) and brings every driver layer up. Only `windowed`,
// `main_wnd` (written: the engine's main-window handle) and `title` are used;
// the other arguments are accepted and ignored. A failed start-up leaves
// nothing behind; no display is fatal ("cannot connect to X server").
bool init_video(void *hinst, void *wnd_proc, bool &windowed, const char *wnd_class, int show_mode, void *&main_wnd,
                void *render_wnd, void *icon, const char *title, Driver3dInitCallback *cb, void *reserved = nullptr);
// Tears down everything init_video made; init_driver may run again after it.
void release_driver();
bool is_inited();
// With true: swaps the buffers and ends the frame; with false (a lazy
// present) does nothing and answers false.
bool update_screen(bool present = true);
// Frame brackets: both check that the caller is the render thread and answer true.
bool begin_scene();
bool end_scene();
// Clears the current target's colour, depth and stencil as CLEAR_* flags
// say, to the values given, within the viewport. Flags with no bit outside
// 0x38 change nothing and answer true. False when the target cannot be
// drawn into or on a GL error.
bool clearview(int flags, E3DCOLOR color, float z, uint32_t stencil);
// Destroys the driver's window when `wnd` is its main-window handle.
void window_destroyed(void *wnd);
bool get_vsync_enabled();
// False when the GL cannot switch the swap interval.
bool enable_vsync(bool on);

// "OpenGL3".
const char *get_driver_name();
// "GL33" in memory order: 0x33334C47.
int get_driver_code();
const Driver3dDesc &get_driver_desc();
// The GL renderer name, or "GL not initialized".
const char *get_device_name();
// The driver version read from the GL version text ("1.0" before one was found).
const char *get_device_driver_version();

bool sRGB_is_on();
// Returns the previous value.
bool set_sRGB_on(bool on);

// Numbered driver services without a function of their own (DRV3D_COMMAND_*);
// codes this driver does not handle answer 0 and change nothing.
int driver_command(int command, void *par1 = nullptr, void *par2 = nullptr, void *par3 = nullptr);

// The full text of the calling thread's last driver error.
const char *get_last_error();

// Shaders. A compiled shader blob is the shader system's array of 32-bit
// words: "GL.z" zlib-packed GLSL, headed text (first word at most 4096) or
// plain NUL-terminated GLSL. Ids are small ints, -1 for none or failure;
// deleting a shader also deletes every program built from it.
int create_vertex_shader(const uint32_t *native_code);
int create_pixel_shader(const uint32_t *native_code);
void delete_vertex_shader(int vs);
void delete_pixel_shader(int ps);
// Shaders are bound only as programs: both fail an assertion and answer false.
bool set_vertex_shader(int vs);
bool set_pixel_shader(int ps);
// Other shader formats are not supported: -1.
int create_vertex_shader_zarvo(const uint32_t *tokens, int count);
int create_pixel_shader_zarvo(const uint32_t *tokens, int count);
int create_vertex_shader_asm(const char *text);
int create_pixel_shader_asm(const char *text);

// Vertex declarations from VSD opcodes (3d/drv3dVdecl.h), one per element,
// ended by VSD_END. Equal declarations share one id.
int create_vdecl(const unsigned long *vsd);
void delete_vdecl(int vdecl);
// Builds the fixed-function layout `fvf` into declaration 0 and selects it.
bool set_fvf_vdecl(int fvf);
// Selects the declaration of the following draws.
bool setvdecl(int vdecl);

// Programs: one vertex shader, one pixel shader (-1 reads as 0) and the
// declaration their attributes are bound for. The same triple gives the same
// id with one more reference. The trailing arguments are accepted and unused.
int create_program(int vs, int ps, int vdecl, unsigned *strides = nullptr, unsigned streams = 0);
// From two blobs; the program owns the shaders it made.
int create_program(const uint32_t *vs_code, const uint32_t *ps_code, int vdecl, unsigned *strides = nullptr,
                   unsigned streams = 0);
int create_program_cs(const uint32_t *cs_code); // not supported: -1
// An id outside the table unbinds and answers true.
bool set_program(int prog);
void delete_program(int prog);
// The declaration `prog` was created for; -1 for an id outside the table.
int get_program_vdecl(int prog);
// Position (3 floats) times the matrix in vertex registers 0..3, and a colour.
int get_debug_program();

// Shader constants: float4 registers, 512 vertex and 72 pixel ones. The
// program's uniforms name their registers ("<name>_VF<reg>", "<name>_PF<reg>");
// unchanged registers are not sent again.
bool set_vs_const(int reg, const void *data, int num_regs);
bool set_vs_const1(int reg, float x, float y, float z, float w);
bool set_ps_const(int reg, const void *data, int num_regs);
bool set_ps_const1(int reg, float x, float y, float z, float w);
// Integer, boolean and compute constants are not supported: false or 0.
bool set_vs_consti(int reg, const int *data, int num_regs);
bool set_vs_constb(int reg, const int *data, int num_regs);
bool set_ps_consti(int reg, const int *data, int num_regs);
bool set_ps_constb(int reg, const int *data, int num_regs);
bool set_cs_const(int reg, const float *data, int num_regs);
int set_cs_constbuffer_size(int required_size);
// The vertex-constant budget: min(size, the device's vectors, 512); 0 or less
// resets it and answers 0.
int set_vs_constbuffer_size(int required_size);

// Vertex and index buffers (3d/d3dResource.h). The first argument of
// create_vb is accepted and ignored; `name` is kept for diagnostics.
Vbuffer *create_vb(int, int size, int flags, const char *name);
Vbuffer *create_vb(int size, int flags, const char *name);
Ibuffer *create_ib(int size, int flags);
// Structured vertex buffers are not supported: null.
Vbuffer *create_vertex_sbuffer(int, int, unsigned, unsigned, const char *);

// The geometry of the following draws: the buffer, byte offset and stride of
// each of 16 streams, the index buffer (with a base vertex), and instancing
// (mode 0x40000000: the instance count; 0x80000000: the stream's divisor;
// anything else resets both).
bool setvsrc_ex(int stream, Vbuffer *vb, int ofs, int stride);
bool setind(Ibuffer *ib, int base_vertex);
bool setind(Ibuffer *ib);
bool setStreamFreq(int stream, int mode, int value);

// Transforms (TM_*), row vectors: p x M, translation in the fourth row.
bool settm(int which, const TMatrix4 *m);
bool settm(int which, const TMatrix &m);
void settm(int which, const mat44f &m);
bool gettm(int which, TMatrix4 *out_m);
bool gettm(int which, TMatrix &out_m);
void gettm(int which, mat44f &out_m);
const mat44f &gettm_cref(int which);
void getm2vtm(TMatrix &out_m);
// The global matrix world x view x projection; abs (when not null) gets the
// sum of the absolute values of its first three rows.
void getglobtm(TMatrix4 &m, float *abs = nullptr);
void getglobtm(mat44f &m, vec4f *abs = nullptr);
void setglobtm(TMatrix4 &m);
void setglobtm(const mat44f &m);
bool setpersp(const Driver3dPerspective &p);
// False when the projection is not a plain perspective.
bool getpersp(Driver3dPerspective &p);

// Render states. Setters only record; a draw sends what differs. A code
// outside its table gives false and a driver error.
bool setablend(bool on);
bool setablend(int src, int dst);
bool setsepablend(bool on);
bool setsepablend(int src, int dst);
bool set_blend_op(int op);
bool set_alpha_blend_op(int op);
bool set_blend_factor(E3DCOLOR c); // sent at once
bool setzenable(bool on);
bool setzwrite(bool on);
bool setzfunc(int cmp);
bool setstencil(bool on);
bool setstencil(int cmp, unsigned ref, unsigned mask);
bool setstencil(int cmp, unsigned ref);
// Only adds bits; lower the mask through setstencil(cmp, ref, mask).
bool setstwrmask(unsigned mask);
bool setstoper(int fail, int zfail, int pass);
bool setcull(int cull);
bool flipcull();
// Both return the previous value.
float setdepthbias(float bias);
float setslopedepthbias(float bias);
bool writemask(int mask);
bool setdepthclip(bool on);
bool setscissor(bool on);
bool setclipplane(int index, const float *plane);
bool enableclipplanes(int mask);
bool enable_depth_bounds(bool on); // sent at once
bool set_depth_bounds(float zmin, float zmax);
bool supports_depth_bounds();
// Accepted without effect.
bool setatest(bool on);
bool setatest(int cmp, unsigned ref);
bool setatestfunc(int cmp, unsigned ref);
bool set_alpha_to_coverage(bool on); // false
bool setwire(bool on);               // true only for false
bool setantialias(int mode);         // true only for 0
int getantialias();

// Textures. Creation flags and formats: 3d/baseTexture.h. Levels 0 chooses
// the chain; a null result means the texture could not be made (driver error).
BaseTexture *create_tex(TexImage32 *img, int w, int h, int flags, int levels, const char *name);
BaseTexture *create_cubetex(int size, int flags, int levels, const char *name);
BaseTexture *create_voltex(int w, int h, int d, int flags, int levels, const char *name);
BaseTexture *create_array_tex(int w, int h, int d, int flags, int levels, const char *name);
bool check_texformat(int flags);
bool check_cubetexformat(int flags);
bool check_voltexformat(int flags);
bool issame_texformat(int flags1, int flags2);
bool issame_cubetexformat(int flags1, int flags2);
bool issame_voltexformat(int flags1, int flags2);
unsigned get_texformat_usage(int flags, int restype = 0);

// DDSx textures (3d/ddsxTex.h). quality_id is the texture quality, 0 high
// .. 3 ultralow; levels below 1 take the header's. alloc_ddsx_tex makes the
// texture without data (showing stub stub_idx meanwhile, -1 none);
// load_ddsx_tex_contents loads the texture's requested quality level from a
// stream positioned after the header, switching its GL object when the level
// changes (the pointer stays). A failed load leaves the texture as it was.
BaseTexture *alloc_ddsx_tex(const ddsx::Header &hdr, int flags, int quality_id, int levels, const char *name,
                            BaseTexture *paired_base = nullptr, int stub_idx = -1);
bool load_ddsx_tex_contents(BaseTexture *tex, const ddsx::Header &hdr, IGenLoad &crd, int quality_id);
// From a stream at a header, or from DDSx data in memory (classic DDS is refused).
BaseTexture *create_ddsx_tex(IGenLoad &crd, int flags, int quality_id, int levels, const char *name,
                             BaseTexture *paired_base = nullptr);
BaseTexture *create_dds_tex(const void *data, int size, int flags, int levels, int quality_id, const char *name);
// The base a difference texture is paired with: null for none, or a value
// below 256 that is not a texture when the base is required but missing.
BaseTexture *get_paired_basetex(BaseTexture *tex);
// Changes only a texture that has a pairing: to `base`, or to missing for null.
void update_paired_basetex(BaseTexture *tex, BaseTexture *base);
bool is_paired_basetex_ref_invalid(BaseTexture *ref);
// The one-level DDSx (header and level 0) some textures keep in memory.
struct SysmemCopy
{
  const void *data;
  int size;
};
SysmemCopy get_tex_sysmem_copy_data(BaseTexture *tex);

// GPU information: nothing is known on this platform. guess_gpu_vendor
// answers D3D_VENDOR_NONE and clears each output given; the memory sizes,
// frequency and temperature are 0 (get_gpu_freq false, leaving `out`), the
// vendor text is left as it was and the display scale is 1.
int guess_gpu_vendor(String *description = nullptr, uint32_t *version = nullptr, ZarvoDateTime *date = nullptr,
                     String *text = nullptr);
int get_dedicated_gpu_memory_size_kb();
int get_free_dedicated_gpu_memory_size_kb();
void get_video_vendor_str(String &out);
bool get_gpu_freq(String &out);
int get_gpu_temperature();
float get_display_scale();

// Stage binding: recorded now, bound in each context before its next draw.
bool settex(int stage, BaseTexture *tex);
bool settex_vs(int stage, BaseTexture *tex);
bool set_tex(unsigned shader_kind, unsigned stage, BaseTexture *tex, bool = false);
bool set_tex_usage_hint(int, int, int, const char *, unsigned);
void discard_managed_textures();
// The texture memory report, one line per texture, biggest first. The text
// lives in a static buffer that the next call overwrites.
const char *get_texture_statistics(unsigned *num_textures, unsigned *total_mem);
// Read/write resources are not supported: false.
bool set_rwtex(unsigned shader_kind, unsigned slot, BaseTexture *tex, unsigned face, unsigned mip);
bool clear_rwtexi(BaseTexture *tex, const unsigned val[4], unsigned face, unsigned mip);
bool clear_rwtexf(BaseTexture *tex, const float val[4], unsigned face, unsigned mip);
bool clear_rwbufi(Sbuffer *buf, const unsigned val[4]);
bool clear_rwbuff(Sbuffer *buf, const float val[4]);
bool set_buffer(unsigned shader_kind, unsigned slot, Sbuffer *buf);
bool set_rwbuffer(unsigned shader_kind, unsigned slot, Sbuffer *buf, bool);

// Render targets: recorded now, applied before the next draw or clear. Slot
// 0 chooses the view: viewport and scissor become the whole new target.
bool set_render_target(); // the back buffer with its depth
bool set_render_target(int);
// A target must be made with TEXCF_RTARGET (else false, nothing changes);
// use_bb_depth for slot 0 asks for the back-buffer (or common) depth.
bool set_render_target(int slot, Texture *t, int level, bool use_bb_depth = false);
bool set_render_target(int slot, CubeTexture *t, int face, int level, bool use_bb_depth = false);
bool set_render_target(int slot, ArrayTexture *t, int layer, int level, bool use_bb_depth = false);
bool set_render_target(int slot, VolTexture *t, int slice, int level, bool use_bb_depth = false);
bool set_depth(Texture *t, bool read_only = false);
bool set_depth(CubeTexture *t, int face, bool read_only = false); // refused: no cube-face depth
bool set_depth(ArrayTexture *t, int layer, bool read_only = false);
bool set_backbuf_depth();
void get_render_target(Driver3dRenderTarget &out);
bool set_render_target(const Driver3dRenderTarget &rt);
bool get_target_size(int &w, int &h);
bool get_render_target_size(int &w, int &h, BaseTexture *t, int level = 0);

// Draws 2D texture src (or rectangle rsrc of it, y from the top) scaled into
// level 0 of the 2D target dst (or its rectangle rdst); a null dst is the
// back buffer. A null src copies from the back buffer into dst instead:
// without rectangles its bottom-left dst-sized region, with rsrc the
// rectangle (when it is dst-sized) or a region centred on it. Render states,
// stage 0, targets and viewport are as before afterwards, except that the
// depth biases are 0 and no program is selected. False for textures of
// other kinds, a dst that cannot be a target, or a failed draw or copy.
bool stretch_rect(BaseTexture *src, BaseTexture *dst, RectInt *rsrc = nullptr, RectInt *rdst = nullptr);
// Stretches the current colour target (the back buffer: copies it) into dst;
// the render targets stay as they were.
bool copy_from_current_render_target(BaseTexture *dst);

// Viewport, scissor (y from the top of the target) and clears: flags 1
// colour, 2 depth, 4 stencil.
bool setview(int x, int y, int w, int h, float minz, float maxz);
bool getview(int &x, int &y, int &w, int &h, float &minz, float &maxz);
bool setscissor(int x, int y, int w, int h);
bool reset_device();
bool switch_stereo_videomode(bool); // not supported: false
BaseTexture *get_right_stereo_backbuffer();
BaseTexture *get_current_stereo_backbuffer();

// Draws from the bound buffers; a negative base_vertex takes setind's.
bool draw(int prim, int start_vertex, int num_prims, int = 0);
bool drawind(int prim, int min_vertex, int num_vertices, int start_index, int num_prims, int base_vertex = -1, int = 0);
// From caller memory, through the driver's immediate buffers.
bool draw_up(int prim, int num_prims, const void *vertices, int stride);
bool drawind_up(int prim, int min_vertex, int num_vertices, int num_prims, unsigned short *indices, const void *vertices,
                int stride);
// Not supported: false.
bool draw_indirect(int prim, Sbuffer *args, unsigned ofs);
bool draw_indexed_indirect(int prim, Sbuffer *args, unsigned ofs);
bool multi_draw_indirect(int prim, Sbuffer *args, unsigned count, unsigned stride, unsigned ofs);
bool multi_draw_indexed_indirect(int prim, Sbuffer *args, unsigned count, unsigned stride, unsigned ofs);
bool dispatch(unsigned x, unsigned y, unsigned z);
bool dispatch_indirect(Sbuffer *args, unsigned ofs);
bool set_const_buffer(unsigned stage, unsigned slot, Sbuffer *buf);

// Holds a secondary GL context for a worker thread for the scope (driver
// commands 19 and 20); does nothing on the driver's main thread.
class RenderThreadAutoLock
{
public:
  RenderThreadAutoLock() { driver_command(DRV3D_COMMAND_ACQUIRE_SEC_CONTEXT); }
  ~RenderThreadAutoLock() { driver_command(DRV3D_COMMAND_RELEASE_SEC_CONTEXT); }
  RenderThreadAutoLock(const RenderThreadAutoLock &) = delete;
  RenderThreadAutoLock &operator=(const RenderThreadAutoLock &) = delete;
};
} // namespace d3d

// Told around a device reset (this driver never resets the device itself).
class IDrv3DResetCB
{
public:
  virtual void beforeReset(bool full_reset) = 0;
  virtual void afterReset(bool full_reset) = 0;

protected:
  ~IDrv3DResetCB() = default;
};
// Told when the device is lost (never, on this driver).
class IDrv3DDeviceLostCB
{
public:
  virtual void onDeviceLost() = 0;

protected:
  ~IDrv3DDeviceLostCB() = default;
};
extern IDrv3DDeviceLostCB *ext_drv3d_device_lost_handler;

// Logs "<msg>:\n<last driver error> (device reset)".
void d3derr_in_device_reset(const char *msg);
// While set, the users of the driver treat its failures as a device reset in
// progress (logged, not fatal).
extern bool zarvo_d3d_force_driver_reset;
namespace d3d
{
// This driver never loses its device: false, and *can_reset false.
bool device_lost(bool *can_reset = nullptr);
} // namespace d3d
// Stops background texture loading, then tells the reset callback.
void before_reset_3d_device(bool full_reset);
void after_reset_3d_device(bool full_reset);
// This driver never asks for a video-mode change: sets `requested` false.
void change_video_mode_request(bool &requested);
// Null removes the callback.
void set_3d_device_reset_callback(IDrv3DResetCB *cb);
void set_3d_device_lost_callback(IDrv3DDeviceLostCB *cb);

namespace texmgr_internal
{
// Set by the managed-texture registry to stop its background loading; null
// until it lands.
extern void (*stop_bkg_tex_loading)(bool stop);
} // namespace texmgr_internal
