// The view transform that GUI objects draw under, with the library's own
// transform standing in until the renderer installs its operations.
#include <zaGUI/guiViewTm.h>

#include <math.h>
#include <string.h>

namespace zagui
{
static float own_tm[2][3] = {{1, 0, 0}, {0, 1, 0}};

static void own_get(float m[2][3])
{
  memcpy(m, own_tm, sizeof(own_tm));
}
static void own_set(const float m[2][3])
{
  memcpy(own_tm, m, sizeof(own_tm));
}

static void own_set_rot(float cx, float cy, float angle, float skew, bool add)
{
  float c1 = cosf(angle), s1 = sinf(angle), c2 = cosf(angle + skew), s2 = sinf(angle + skew);
  // R = (c1, -s2; s1, c2) about the fixed point (cx, cy).
  float r[2][3] = {{c1, -s2, cx - (c1 * cx - s2 * cy)}, {s1, c2, cy - (s1 * cx + c2 * cy)}};
  if (!add)
  {
    own_set(r);
    return;
  }
  float m[2][3];
  own_get(m);
  float out[2][3];
  for (int i = 0; i < 2; i++)
  {
    out[i][0] = m[i][0] * r[0][0] + m[i][1] * r[1][0];
    out[i][1] = m[i][0] * r[0][1] + m[i][1] * r[1][1];
    out[i][2] = m[i][0] * r[0][2] + m[i][1] * r[1][2] + m[i][2];
  }
  own_set(out);
}

static const GuiViewTmOps own_ops = {own_get, own_set, own_set_rot};
static const GuiViewTmOps *ops = &own_ops;

void set_gui_view_tm_ops(const GuiViewTmOps *o)
{
  ops = o ? o : &own_ops;
}

void gui_get_view_tm(float m[2][3])
{
  ops->get(m);
}
void gui_set_view_tm(const float m[2][3])
{
  ops->set(m);
}
void gui_set_rot_view_tm(float cx, float cy, float angle, float skew, bool add)
{
  ops->setRot(cx, cy, angle, skew, add);
}

void gui_reset_view_tm()
{
  static const float identity[2][3] = {{1, 0, 0}, {0, 1, 0}};
  ops->set(identity);
}
} // namespace zagui
