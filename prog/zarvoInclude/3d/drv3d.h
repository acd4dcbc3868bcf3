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
// say, to the values given. Flags with no bit outside 0x38 change nothing and
// answer true. False on a GL error.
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
