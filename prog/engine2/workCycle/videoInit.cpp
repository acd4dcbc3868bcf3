// The "video" restart procedure: settings, driver and window, the first
// frame and the graphics quality settings.
#include <workCycle/videoInit.h>

#include <workCycle/gameScene.h>
#include <workCycle/workCycle.h>

#include <perfMon/timeIntervalProfiler.h>

#include <3d/driver3dDesc.h>
#include <3d/drv3d.h>
#include <3d/videoModes.h>
#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/process.h>
#include <startup/globals.h>
#include <startup/mainWndProc.h>
#include <util/restartProc.h>
#include <util/zarvoSafeArg.h>

#include <string.h>

#include <new>

// Brings up video as a restart procedure. zarvo_init_video() records the window parameters in a
// single VideoRestartProc and registers it, so it has to run before zarvo_common_startup() starts
// the game. startup() then applies the act rate and frame limits, starts the driver, opens the
// window, shows a first frame and reads the quality settings into globals; a driver or window
// failure ends it early. Because the object and its parameters outlive shutdown(), a restart can
// run the same steps again with freshly read settings.
int lightmap_quality = 0;
float visibility_range_multiplier = 1.0f;
bool is_static_bump_enabled = true;
float zgs_display_gamma = 1.0f;

namespace
{
// The driver's start-up enumeration policy. The GL driver never asks it; it
// prefers descriptors with the 0x4000000 capability and the depth buffer with
// the fewest bits above 7 (else the most), the larger format on a tie.
struct MyD3dInitCB final : Driver3dInitCallback
{
  int bestFormat = 0, bestDepthBits = 0;

  // One matching bit of the mask is enough; a descriptor with none of them is refused.
  bool validate_desc(Driver3dDesc &desc) override { return desc.capsA & 0x20000101; }
  int compare_desc(Driver3dDesc &a, Driver3dDesc &b) override
  {
    bool pa = a.capsA & 0x4000000, pb = b.capsA & 0x4000000;
    return pa == pb ? 0 : pa ? -1 : 1;
  }
  // Without this reset, the best format of an earlier enumeration would compete with the new
  // candidates.
  void start_zbuf_enum() override { bestFormat = bestDepthBits = 0; }
  // Returns true when this candidate becomes the best so far. Offered 32, 24 and 16 bits in turn,
  // each replaces the last; after 16, an offer of 24 is refused, while 4 still gives way to 8.
  bool zbuf_enum(int format, int depth_bits) override
  {
    bool better;
    if (depth_bits == bestDepthBits)
      better = format > bestFormat;
    else if (bestDepthBits > 7)
      better = depth_bits < bestDepthBits && depth_bits > 7;
    else
      better = depth_bits > bestDepthBits;
    if (better) bestFormat = format, bestDepthBits = depth_bits;
    return better;
  }
};

// The reference is usable even when the settings or the block are missing: the empty block makes
// each getter return its default.
const DataBlock &settings_block(const char *name)
{
  const DataBlock *root = zgs_get_settings();
  const DataBlock *b = root ? root->getBlockByName(root->getNameId(name)) : nullptr;
  return b ? *b : DataBlock::emptyBlock;
}

// "high" 0 .. "ultralow" 3, any letter case; -1 for anything else.
int quality_id(const char *text)
{
  static const char *const names[4] = {"high", "medium", "low", "ultralow"};
  if (text)
    for (int i = 0; i < 4; i++)
      if (strcasecmp(text, names[i]) == 0) return i;
  return -1;
}

// A driver that did not start: fatal when so configured, an error line in any case.
template<typename... A> void init_failed(bool fatal, const char *fmt, const A &...a)
{
  const ZarvoSafeArg args[] = {ZarvoSafeArg(a)...};
  // Should the fatal handler return, the error is still logged and startup() leaves through its
  // own return.
  if (fatal) _core_fatal_fmt(__FILE__, __LINE__, true, fmt, args, (int)sizeof...(a));
  logmessage_fmt(LOGLEVEL_ERR, fmt, args, (int)sizeof...(a));
}

class VideoRestartProc final : public SRestartProc
{
public:
  // Borrowed pointers: startup() reads them on each run, so the strings must live as long as the
  // procedure stays registered.
  const char *wcClass = nullptr;
  const char *title = nullptr;
  int ncmdShow = 0;
  void *hIcon = nullptr;
  int windowedMode = 1;
  void *extra = nullptr;

  VideoRestartProc() : SRestartProc(1, 100) {}
  const char *procname() override { return "video"; }
  void startup() override;
  void shutdown() override
  {
    TimeIntervalProfiler::Shutdown();
    d3d::release_driver();
  }
};

VideoRestartProc *video_proc = nullptr;

void VideoRestartProc::startup()
{
  using namespace workcycle_internal;
  window_initing = true;
  const DataBlock &video = settings_block("video");
  const DataBlock &graphics = settings_block("graphics");
  const DataBlock &wc = settings_block("workcycle");
  const bool fatal = video.getBool("fatalOnInitFailure", true);

  // Zero keeps the current rate. A negative rate selects variable steps: -60 gives a minimum turn
  // of 1000000 / 60 = 16666 microseconds. This must come before the fixed_act_per_frame check,
  // which tests that minimum.
  if (int act_rate = wc.getInt("act_rate", 0))
  {
    zarvo_set_game_act_rate(act_rate);
    if (act_rate > 0)
      debug("workcycle setup: %d acts/sec", act_rate);
    else
      debug("workcycle setup: variable act rate, target %d frames/sec", -act_rate);
  }
  fixedActPerfFrame = wc.getInt("fixed_act_per_frame", 0);
  if (fixedActPerfFrame)
  {
    if (minVariableRateActTimeUsec)
    {
      logerr("workcycle setup: fixed_act_per_frame is incompatible with variable act rate");
      fixedActPerfFrame = 1;
    }
    debug("workcycle setup: fixed %d acts/frame", fixedActPerfFrame);
    curFrameActs = 0;
  }
  zgs_limit_fps = graphics.getBool("limitfps", false);
  // Negative leaves the choice to the "mode" setting, where anything but "fullscreen" means a
  // window; 0 forces fullscreen and a positive value forces a window.
  if (windowedMode < 0)
    zgs_windowed_d3d = strcmp(video.getStr("mode", "fullscreen"), "fullscreen") != 0;
  else
    zgs_windowed_d3d = windowedMode != 0;

  if (!d3d::init_driver())
  {
    init_failed(fatal, "Error initializing 3D driver:\n%s", d3d::get_last_error());
    return;
  }
  void *main_wnd = nullptr;
  MyD3dInitCB cb;
  if (!d3d::init_video(win32_get_instance(), (void *)&main_window_proc, zgs_windowed_d3d, wcClass, ncmdShow, main_wnd, nullptr,
                       hIcon, title, &cb, extra))
  {
    init_failed(fatal, "Error initializing video (%s):\n%s", d3d::get_driver_name(), d3d::get_last_error());
    return;
  }
  win32_set_main_wnd(main_wnd);

  // No frame came before this one, so both the draw interval and the game time are zero.
  if (game_scene && !game_scene->noBeforeDraw) game_scene->beforeDrawScene(0, 0.0f);
  if (d3d::begin_scene())
  {
    if (game_scene)
      game_scene->drawScene();
    else
      d3d::clearview(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, E3DCOLOR{0x404040}, 1.0f, 0);
    d3d::end_scene();
    d3d::update_screen(true);
  }
  else
    d3d::end_scene();
  zarvo_idle_cycle(false);

  zgs_display_gamma = graphics.getReal("gamma", video.getReal("gamma", 1.0f));
  set_gamma(zgs_display_gamma);
  zgs_tex_anisotropy = graphics.getInt("anisotropy", -1);
  // An integer below 1, including the -1 used for a missing setting, is read again as a real and
  // truncated: 4.7 gives 4, and no setting gives 1.
  if (zgs_tex_anisotropy < 1) zgs_tex_anisotropy = (int)graphics.getReal("anisotropy", 1.0f);
  // A missing or unknown name yields -1 and leaves the present quality untouched.
  int q = quality_id(graphics.getStr("texquality", nullptr));
  if (q >= 0) zgs_tex_quality = q;
  q = quality_id(graphics.getStr("lightmap_quality", nullptr));
  if (q >= 0) lightmap_quality = q;
  visibility_range_multiplier = graphics.getReal("vis_range_mul", visibility_range_multiplier);
  window_initing = false;
  is_static_bump_enabled = graphics.getBool("useStaticBump", true);
}
} // namespace

void zarvo_init_video(const char *wc_class, int ncmd_show, void *icon, const char *title, int windowed_mode, void *extra)
{
  // Created once; later calls only replace the parameters, which take effect at the next
  // startup().
  if (!video_proc) video_proc = new (inimem->alloc(sizeof(VideoRestartProc))) VideoRestartProc;
  video_proc->wcClass = wc_class;
  video_proc->ncmdShow = ncmd_show;
  video_proc->hIcon = icon;
  video_proc->title = title;
  video_proc->windowedMode = windowed_mode;
  video_proc->extra = extra;
  // This callback advances the frame number and measures the time between swaps.
  zgs_on_swap_callback = &workcycle_internal::default_on_swap_callback;
  add_restart_proc(video_proc);
}

void zarvo_common_startup()
{
  workcycle_internal::set_priority(true);
  startup_game(0x3FFFFFFF);
}
