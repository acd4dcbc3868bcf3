// The driver's side of the video-mode list and the display gamma.
#pragma once

#include <generic/zar_dynTab.h>
#include <util/str.h>

#include <stdint.h>

namespace drv3d_gl3
{
void get_video_mode_list(DynTab<String> &list);
// Entry k of an n-entry ramp for the exponent.
uint16_t gamma_ramp_value(int k, int n, float exponent);
// Puts back the ramps saved by the first gamma change and frees them (driver release).
void restore_gammas();
} // namespace drv3d_gl3
