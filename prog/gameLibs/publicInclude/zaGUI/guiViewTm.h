// The GUI renderer's view transform as GUI objects use it: rotated objects
// replace it while they draw, and the scene keeps each transform so that hit
// tests can undo it. Transforms here are in pixels: screen = (m00 x + m01 y +
// m02, m10 x + m11 y + m12).
//
// The renderer installs its own operations (set_gui_view_tm_ops); until then
// the library keeps a transform of its own, starting at the identity.
#pragma once

namespace zagui
{
struct GuiViewTmOps
{
  void (*get)(float m[2][3]);
  void (*set)(const float m[2][3]);
  // Rotation about (cx, cy), the x axis turned by angle and the y axis by
  // angle + skew; with add the rotation is applied before the current transform.
  void (*setRot)(float cx, float cy, float angle, float skew, bool add);
};

// Null puts the library's own transform back.
void set_gui_view_tm_ops(const GuiViewTmOps *ops);

void gui_get_view_tm(float m[2][3]);
void gui_set_view_tm(const float m[2][3]);
void gui_set_rot_view_tm(float cx, float cy, float angle, float skew, bool add);
void gui_reset_view_tm();
} // namespace zagui
