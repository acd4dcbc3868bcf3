// The driver core: which threads may call the driver, how a worker thread
// borrows a secondary GL context, driver ownership, and the start-up settings.
//
// The main thread (the one that initialised the driver) holds the main GL
// context; a worker holds one of the secondary contexts 1..15 between driver
// commands 19 and 20, which work only while multithreaded access is on
// (command 9; nothing in the system turns it on). Per-context tables of the
// driver have MAX_CONTEXTS entries indexed by current_context(): 0 on the main
// thread, secContextIdx elsewhere.
#pragma once

#include "glErrors.h"

#include <gl_api.h>
#include <math/point2.h>
#include <osApiWrappers/critSec.h>

namespace drv3d_gl3
{
enum
{
  MAX_CONTEXTS = 16,
  MAX_SEC_CONTEXTS = MAX_CONTEXTS - 1,
};

// Both all bits set until d3d::init_driver names the main thread.
extern intptr_t mainThreadID;
extern intptr_t mainRenderThreadID;
// Reference count of enabled multithreaded access (commands 9 and 10).
extern int needMtSync;
// GL contexts in use, main included: InitSetts::maxThreads.
extern int max_contexts;
// Fixed-capacity mode of the resource tables (d3d::reserve_res_entries).
extern int disableResEntryRealloc;
extern bool d3d_use_srgb;

// The secondary context this thread holds (0 for none) and how often it took it.
extern thread_local constinit int secContextIdx;
extern thread_local int secContextRefCount;

// Made by the window start-up: the main context and secondary contexts
// 1..maxThreads-1, all sharing objects with it; slot 0 is never used.
extern GLXContext mainContext;
extern GLXContext secContexts[MAX_CONTEXTS];
// Set while context k is current on some thread; changed under secContextCritSec.
extern bool secContextInUse[MAX_CONTEXTS];

// 0 on the main thread, secContextIdx elsewhere: the main thread never holds
// a secondary context (command 19 does nothing there), so the thread's own
// index answers for both without reading the thread id.
inline int current_context()
{
  return secContextIdx;
}

// The secondary-context lock, made by the window start-up and destroyed by
// the release. Made once however often a start-up runs without a release.
void init_multi_threading();
void close_multi_threading();

// Driver ownership while multithreaded access is on (needMtSync > 0).
void acquireD3dOwnership();
void releaseD3dOwnership();
// Drops every level the caller holds; returns how many it held.
int leaveD3dOwnership();
void restoreD3dOwnership(int n);

// The lowest free secondary context that exists, or -1 (a failed assertion).
int find_avail_secondary_context();
// Makes context k current on the calling thread (on) or no context (off).
void set_secondary_context(int k, bool on);

// Work of the layers above the core when a thread takes or gives back a
// secondary context, and the pending-state flush of command 29.
void init_states();
void kill_delayed_vaos();
void thread_removed_vao(long thread_id);
void thread_removed_fbo();
void flush_all();

// The later layers' parts of video start-up, release and presenting, in the
// order the window code calls them. Each is empty until its layer is built.
bool init_vbuffers(); // buffers; false fails the start-up
void close_vbuffers();
void init_textures();
void close_textures();
void unload_textures_on_shutdown(); // the texture-quality control's release step
void init_fb_shaders();             // programs and the driver's own shaders
void close_vprogs();
void init_default_states(); // default render states, viewport and the back buffer as target
void init_common_zbuf(IPoint2 nonaa_max, IPoint2 aa_max);
void release_capture_buffer();
void clear_binded_textures(); // before a swap
void end_frame_textures();    // after a swap: usage marks and the quality control's frame end

// Start-up settings from the "video" and "openGL" blocks.
struct InitSetts
{
  IPoint2 nonaaZbufMax;
  IPoint2 aaZbufMax;
  int resolutionW;
  int resolutionH;
  bool windowed;
  int maxThreads; // at most MAX_CONTEXTS; also stored in max_contexts
  bool vsync;
  bool allowRetinaRes;
  bool mpGLEngine;

  InitSetts(int def_w, int def_h, bool windowed);
};
} // namespace drv3d_gl3
