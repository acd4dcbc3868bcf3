// The display's video modes as texts for a settings screen, and the display
// gamma, both through XRandR (opened at run time by the driver's start-up).
#pragma once

#include <generic/zar_dynTab.h>
#include <util/str.h>

namespace d3d
{
// Replaces the list's content with "%d x %d" texts, each size once, in the
// order the outputs offer them; without XRandR nine common sizes.
void get_video_modes_list(DynTab<String> &list);
// New gamma ramps on every connected CRTC (exponent 1 / gamma; 0 or less is
// the identity); the ramps from before the first change come back at driver
// release. False when XRandR gamma is not available.
bool setgamma(float gamma);
} // namespace d3d

// Stores the gamma as the current one, then applies it with d3d::setgamma.
void set_gamma(float gamma);
// The gamma last given to set_gamma (1.0 at start); kept across driver restarts.
float get_current_gamma();
