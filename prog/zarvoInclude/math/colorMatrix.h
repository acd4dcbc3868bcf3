// Colour-transform matrices for the GUI and scripts. Each is applied to a
// colour as a TMatrix to a point: out = r*m[0] + g*m[1] + b*m[2] + m[3].
#pragma once

#include <math/color.h>
#include <math/matrix.h>

// out = k * c per channel.
TMatrix make_brightness_color_matrix(const Color3 &k);
// out = k * c + (1 - k) * mid per channel: contrast about `mid`.
TMatrix make_contrast_color_matrix(const Color3 &k, const Color3 &mid);
// out_c = s_c * c + (1 - s_c) * tint_c * Y, Y the luminance (0.299, 0.587, 0.114).
TMatrix make_saturation_color_matrix(const Color3 &s, const Color3 &tint);
// Rotation of the colour about the grey axis by `degrees`.
TMatrix make_hue_shift_color_matrix(float degrees);
// out = (1 - t) * c + t * col.
TMatrix make_blend_to_color_matrix(const Color3 &col, float t);
