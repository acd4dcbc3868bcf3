// Video-mode list and display gamma over the XRandR entry points of the
// window layer (linux_main.h). Gamma ramps are computed from a straight line
// each time; the ramps a CRTC had before the first change are kept only to
// know their sizes and to put them back at driver release.
#include <3d/videoModes.h>

#include "linux_main.h"
#include "videoModesInternal.h"

#include <kernel/log.h>
#include <memory/frameMem.h>

#include <math.h>

namespace drv3d_gl3
{
namespace
{
// Each ramp comes from XRRGetCrtcGamma and belongs to this list until restore_gammas frees it.
struct SavedGamma
{
  RRCrtc crtc;
  XRRCrtcGamma *ramp;
};
// An empty list means that nothing is captured yet: d3d::setgamma fills it only then, and
// restore_gammas empties it again. A CRTC that comes into use after the capture has no entry, so
// gamma changes skip it.
Tab<SavedGamma> savedGammas(midmem);
// The value last passed to set_gamma, kept whether or not the display took it. A direct
// d3d::setgamma call does not change it.
float currentGamma = 1.0f;

// Offered when XRandR or the display is not available, spelled like the "%d x %d" entries built
// from real modes.
const char *const default_sizes[] = {"800 x 600",  "1024 x 768", "1280 x 720",  "1366 x 768", "1280 x 1024",
                                     "1440 x 900", "1600 x 900", "1680 x 1050", "1920 x 1080"};

const XRRCrtcGamma *saved_ramp(RRCrtc crtc)
{
  for (const SavedGamma &g : savedGammas)
    if (g.crtc == crtc) return g.ramp;
  return nullptr;
}

// Calls fn(output info) for every output with a CRTC that is not disconnected.
template<typename F> void for_connected_outputs(XRRScreenResources *res, F fn)
{
  for (int i = 0; i < res->noutput; i++)
  {
    // The output info is freed right after fn returns, so fn must copy what it wants to keep.
    XRROutputInfo *out = xrandr.XRRGetOutputInfo(x11.display, res, res->outputs[i]);
    if (!out) continue;
    if (out->crtc && out->connection != RR_Disconnected) fn(*out);
    xrandr.XRRFreeOutputInfo(out);
  }
}
} // namespace

void get_video_mode_list(DynTab<String> &list)
{
  // Cleared before anything can fail: if the screen resources cannot be read, the caller gets an
  // empty list, not the default sizes.
  list.clear();
  if (!xrandr.XRRGetScreenResources || !xrandr.XRRGetOutputInfo || !xrandr.XRRFreeOutputInfo || !xrandr.XRRFreeScreenResources ||
      !x11.display)
  {
    for (const char *s : default_sizes) list.push_back(String(s));
    return;
  }
  XRRScreenResources *res = xrandr.XRRGetScreenResources(x11.display, x11.rootWindow);
  if (!res) return;
  struct Size
  {
    unsigned w, h;
  };
  // Sizes already listed. Modes that differ only in refresh rate, or that two outputs share, have
  // the same size: 1920 x 1080 at 60 Hz and at 144 Hz gives one entry.
  Tab<Size> listed(framemem_ptr());
  for_connected_outputs(res,
                        [&](const XRROutputInfo &out)
                        {
                          for (int m = 0; m < out.nmode; m++)
                            for (int k = 0; k < res->nmode; k++)
                            {
                              // An output lists its modes only by id; the width and height are in
                              // the screen-wide table, so the ids are matched here.
                              const XRRModeInfo &mode = res->modes[k];
                              if (mode.id != out.modes[m]) continue;
                              bool seen = false;
                              for (const Size &s : listed) seen |= s.w == mode.width && s.h == mode.height;
                              if (!seen)
                              {
                                listed.push_back(Size{mode.width, mode.height});
                                list.push_back(String(0, "%d x %d", int(mode.width), int(mode.height)));
                              }
                              break;
                            }
                        });
  xrandr.XRRFreeScreenResources(res);
}

uint16_t gamma_ramp_value(int k, int n, float exponent)
{
  // A ramp of one entry has no slope to follow: it is left at full scale.
  if (n <= 1) return 65535;
  // Rounds to the nearest 16-bit step. With n = 5, k = 1 and exponent 0.5, 0.25 becomes 0.5, then
  // 32767.5 + 0.5, giving 32768. For a positive exponent the ends stay at 0 and 65535, so the cast
  // cannot overflow.
  return uint16_t(floorf(powf(float(k) / float(n - 1), exponent) * 65535.0f + 0.5f));
}

void restore_gammas()
{
  if (xrandr.XRRSetCrtcGamma && x11.display)
    for (const SavedGamma &g : savedGammas) xrandr.XRRSetCrtcGamma(x11.display, g.crtc, g.ramp);
  // The ramps are freed even when they could not be put back. Clearing the list afterwards makes a
  // second call harmless and lets a later gamma change capture afresh.
  for (const SavedGamma &g : savedGammas)
    if (xrandr.XRRFreeGamma) xrandr.XRRFreeGamma(g.ramp);
  savedGammas.clear();
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

void d3d::get_video_modes_list(DynTab<String> &list)
{
  get_video_mode_list(list);
}

bool d3d::setgamma(float gamma)
{
  // Gamma 2 gives exponent 0.5, which brightens the middle tones; zero, a negative value or NaN
  // falls back to the straight line.
  const float exponent = gamma > 0 ? 1.0f / gamma : 1.0f;
  if (!xrandr.XRRGetCrtcGamma || !xrandr.XRRSetCrtcGamma || !xrandr.XRRAllocGamma || !xrandr.XRRFreeGamma ||
      !xrandr.XRRGetScreenResources || !xrandr.XRRGetOutputInfo || !xrandr.XRRFreeOutputInfo || !xrandr.XRRFreeScreenResources ||
      !x11.display)
    return false;
  XRRScreenResources *res = xrandr.XRRGetScreenResources(x11.display, x11.rootWindow);
  // False is returned only for missing entry points or no display. Failing to read the resources,
  // or finding no CRTC to change, still counts as success.
  if (!res) return true;
  // The capture must come before the first write below, or the ramps put back at release would be
  // the driver's own.
  if (!savedGammas.size())
    for_connected_outputs(res,
                          [](const XRROutputInfo &out)
                          {
                            if (XRRCrtcGamma *ramp = xrandr.XRRGetCrtcGamma(x11.display, out.crtc))
                              savedGammas.push_back(SavedGamma{out.crtc, ramp}, 8);
                          });
  for_connected_outputs(res,
                        [&](const XRROutputInfo &out)
                        {
                          const XRRCrtcGamma *saved = saved_ramp(out.crtc);
                          if (!saved) return;
                          // The ramp length is a property of the CRTC, so the new ramp takes the
                          // saved one's size.
                          const int n = saved->size;
                          // One entry has no slope to follow: such a CRTC keeps its ramp.
                          if (n <= 1) return;
                          XRRCrtcGamma *ramp = xrandr.XRRAllocGamma(n);
                          if (!ramp) return;
                          for (int k = 0; k < n; k++)
                            ramp->red[k] = ramp->green[k] = ramp->blue[k] = gamma_ramp_value(k, n, exponent);
                          xrandr.XRRSetCrtcGamma(x11.display, out.crtc, ramp);
                          xrandr.XRRFreeGamma(ramp);
                        });
  xrandr.XRRFreeScreenResources(res);
  return true;
}

void set_gamma(float gamma)
{
  currentGamma = gamma;
  d3d::setgamma(gamma);
}

float get_current_gamma()
{
  return currentGamma;
}
