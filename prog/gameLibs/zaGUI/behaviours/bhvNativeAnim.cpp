// The property-animation behaviours, their easing curves and readers.
//
// Contents:
//   1. easing curves and the cubic-Bezier solver
//   2. property readers, scale keywords, the blend step
//   3. the frame step shared by all kinds (BasicSizeBhv) and the size kind
//   4. position, rotation, colour factor, font height
//   5. synchronised and group colour factors, shakes, the parallax
//   6. registration
//
// Every behaviour is a singleton without per-object memory: all an
// animation remembers is in its object's properties.
#include "bhvNativeAnim.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/object.h>
#include <zaGUI/objScene.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/stdBehaviours.h>

#include <kernel/assertion.h>
#include <startup/globals.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

// --- 1. easing curves and the cubic-Bezier solver -----------------------------------------------

namespace cubicbeziersolver
{
// Animates GUI properties by stepping a phase between 0 and 1, shaping it with an easing curve,
// blending towards the resulting target and writing it back as property text.
// BasicSizeBhv::timerEvent is the common frame step: it calls getProps, updateTimer and
// updateProps in that order, and the other kinds supply their own versions of the parts that
// differ. The parallax replaces the whole step and follows the cursor instead of a phase. Property
// ids sit in one shared set filled by the init methods, and several kinds read ids that another
// kind's init resolves, so those must be initialised together.
float sampleCurveX(float t, float ax, float bx, float cx)
{
  return ((ax * t + bx) * t + cx) * t;
}
float sampleCurveY(float t, float ay, float by, float cy)
{
  return ((ay * t + by) * t + cy) * t;
}
// The slope of sampleCurveX, which solveCurveX divides by in its Newton steps.
float sampleCurveDerivativeX(float t, float ax, float bx, float cx)
{
  return (3.f * ax * t + 2.f * bx) * t + cx;
}

// Finds the parameter t at which the curve's x equals the given x. Newton starts from t = x and
// usually needs few of its eight steps; the bisection that follows relies on x growing with t over
// 0..1.
float solveCurveX(float x, float epsilon, float ax, float bx, float cx)
{
  float t = x;
  for (int i = 0; i < 8; i++)
  {
    const float err = sampleCurveX(t, ax, bx, cx) - x;
    if (fabsf(err) < epsilon) return t;
    const float d = sampleCurveDerivativeX(t, ax, bx, cx);
    // A nearly flat slope would throw the next guess far away, so the search changes to bisection
    // instead.
    if (fabsf(d) < epsilon) break;
    t -= err / d;
  }
  // Newton did not settle: bisection, bounded by the float's resolution.
  float t0 = 0, t1 = 1;
  t = x;
  // Bisection only covers 0..1, so inputs outside take the nearest end. Newton may already have
  // answered for them above.
  if (x < 0) return 0;
  if (x > 1) return 1;
  while (t0 < t1)
  {
    const float v = sampleCurveX(t, ax, bx, cx);
    if (fabsf(v - x) < epsilon) return t;
    if (x > v)
      t0 = t;
    else
      t1 = t;
    const float next = (t1 - t0) * 0.5f + t0;
    // Once the midpoint equals t the interval cannot shrink any further in float; without this
    // exit the loop might never end.
    if (next == t) break;
    t = next;
  }
  return t;
}

// Turns the two inner control points of a curve from (0, 0) to (1, 1) into polynomial
// coefficients. For p1x = 0.16 and p2x = 0 these are cx = 0.48, bx = -0.96 and ax = 1.48; they add
// up to 1, so the curve ends at x = 1.
float solve(float x, float p1x, float p1y, float p2x, float p2y)
{
  const float cx = 3.f * p1x, bx = 3.f * (p2x - p1x) - cx, ax = 1.f - cx - bx;
  const float cy = 3.f * p1y, by = 3.f * (p2y - p1y) - cy, ay = 1.f - cy - by;
  return sampleCurveY(solveCurveX(x, 1e-6f, ax, bx, cx), ay, by, cy);
}
} // namespace cubicbeziersolver

namespace easingfunction
{
// The position of a name is its case number in func_value, so new names go before the closing null
// and need a matching case. The null ends the search loop.
const char *const func_names[22] = {
    "linear",
    "square",
    "squareInv",
    "delayedSquareInv",
    "squareSym",
    "cube",
    "cubeInv",
    "elastic",
    "elasticSmall",
    "delayed_square",
    "projector",
    "doubleCos",
    "doubleBlink",
    "blink",
    "sin",
    "delayed",
    "delayedInv",
    "blinkSin",
    "blinkCos",
    "rouletteCubicBezier",
    "rouletteCubicBezierBackFunc",
    nullptr,
};

// The comparison is case-sensitive. Null, empty and unknown names all fall back to 0, the linear
// curve.
int func_index_by_name(const char *name)
{
  if (!name || !*name) return 0;
  for (int i = 0; func_names[i]; i++)
    if (strcmp(func_names[i], name) == 0) return i;
  return 0;
}

namespace
{
constexpr float PI = 3.1415927f, PI2 = 6.2831855f, PI4 = 12.566371f;

// Climbs to 1 during the first tenth, then falls evenly back to 0 at x = 1.
float blink(float x)
{
  return x < 0.1f ? 10.f * x : 1.f + (0.1f - x) * 1.1111111111111112f;
}
// Reaches 1 at a quarter of the run, 16 * 0.0625, and stays there, leaving the swing to the sine
// term of the elastic curves.
float elastic_base(float x)
{
  return x < 0.25f ? 16.f * x * x : 1.f;
}
} // namespace

float func_value(int index, float t)
{
  // The sign is dropped and the size limited to 1, so callers may pass a negative phase for a
  // reverse run. Results are not limited: some curves leave 0..1.
  const float x = fminf(fabsf(t), 1.f);
  switch (index)
  {
    case 1:
      return x * x;
    case 2:
      return 1.f - (1.f - x) * (1.f - x);
    case 3:
      return x < 0.5f ? 1.f - (1.f - 2.f * x) * (1.f - 2.f * x) : 1.f;
    case 4:
      return x <= 0.5f ? 2.f * x * x : 1.f - 2.f * (1.f - x) * (1.f - x);
    case 5:
      return x * x * x;
    case 6:
      return 1.f - (1.f - x) * (1.f - x) * (1.f - x);
    case 7:
      // The swing fades with 1 - x, so the curve ends exactly on 1. At x = 0.5 it overshoots to
      // 1.5; the small variant below reaches 1.05 there.
      return elastic_base(x) + (1.f - x) * sinf(PI2 * x * x);
    case 8:
      return elastic_base(x) + 0.1f * (1.f - x) * sinf(PI2 * x * x);
    case 9:
      return x <= 0.5f ? 0.f : 4.f * (x - 0.5f) * (x - 0.5f);
    case 10:
      // A sawtooth: 80 short ramps from 0 to just under 1 over one run.
      return 80.f * fmodf(x, 0.0125f);
    case 11:
      // Starts and ends at 1 with dips to 0 at x = 0.25 and 0.75. The next case is its mirror
      // image, 0 at both ends, so a finished run is back at its base value.
      return (cosf(PI4 * x) + 1.f) * 0.5f;
    case 12:
      return (1.f - cosf(PI4 * x)) * 0.5f;
    case 13:
      return blink(x);
    case 14:
      return (sinf(PI * (2.f * x - 0.5f)) + 1.f) * 0.5f;
    case 15:
      return x <= 0.25f ? 4.f * x : 1.f;
    case 16:
      return x < 0.75f ? 0.f : 4.f * (x - 0.75f);
    case 17:
      // During the first half the blink curve flickers between half and full strength, 20 times
      // here and 10 times in the next case; the second half is the plain blink.
      return x < 0.5f ? blink(x) * (0.75f + 0.25f * sinf(PI * (80.f * x - 0.5f))) : blink(x);
    case 18:
      return x < 0.5f ? blink(x) * (0.75f + 0.25f * cosf(PI * (40.f * x - 0.5f))) : blink(x);
    case 19:
      return cubicbeziersolver::solve(x, 0.16f, 0.f, 0.f, 1.f);
    case 20:
      // The curve is read backwards from its end. Its second control point lies above 1, so the
      // result dips slightly below 0 shortly after the start.
      return 1.f - cubicbeziersolver::solve(1.f - x, 0.55f, 0.f, 0.32f, 1.42f);
    default:
      return x;
  }
}
} // namespace easingfunction

namespace zagui
{
// --- 2. property readers, scale keywords, the blend step ----------------------------------------

const char *getObjProp(Object *obj, int id, const char *def)
{
  // Only a missing property gives the default; an empty text is returned as it is, whereas the
  // numeric readers below treat empty as missing.
  const char *t = obj->finalProps.getProp(id);
  return t ? t : def;
}

namespace
{
// The plain decimal integers the animation properties hold ("20", "-5"),
// read without the C library's locale and format machinery; anything else
// (blanks, fractions, exponents, hexadecimal, long numbers) is left to
// strtol and strtod, so the results are theirs.
bool plain_int(const char *t, long &out)
{
  // Trailing text is accepted, as strtol would do: "20px" gives 20. out is written only on
  // success, and more than 15 digits are refused, which bounds the accumulated value.
  const bool neg = *t == '-';
  if (neg || *t == '+') t++;
  if (*t < '0' || *t > '9') return false;
  long v = 0;
  int n = 0;
  for (; *t >= '0' && *t <= '9'; t++)
    if (++n > 15)
      return false;
    else
      v = v * 10 + (*t - '0');
  out = neg ? -v : v;
  return true;
}

long text_to_long(const char *t)
{
  long v;
  return plain_int(t, v) ? v : strtol(t, nullptr, 10);
}

float text_to_float(const char *t)
{
  long v;
  // Looks past the digits for a character that would continue the number: "12px" can take the
  // short way, "12.5" cannot. The terminator is tested first because strchr also finds the closing
  // zero. Fifteen digits fit a double exactly, so the only rounding is the one to float.
  const char *end = t + (*t == '-' || *t == '+');
  while (*end >= '0' && *end <= '9') end++;
  // A point, comma (a locale's point), exponent or hexadecimal mark goes on
  // the number; "-0" is a negative zero.
  if (!(*end && strchr(".,eExXpP", *end)) && plain_int(t, v) && !(v == 0 && *t == '-')) return (float)(double)v;
  return (float)strtod(t, nullptr);
}
} // namespace

float getFloatObjProp(Object *obj, int id, float def)
{
  const char *t = obj->finalProps.getProp(id);
  return t && *t ? text_to_float(t) : def;
}

// Reads whole numbers only, so "12.7" gives 12. Text without a number gives 0, not the default.
int getIntObjProp(Object *obj, int id, int def)
{
  const char *t = obj->finalProps.getProp(id);
  return t && *t ? (int)text_to_long(t) : def;
}

// Only these six spellings count, in lower case; anything else, the empty text included, gives the
// default.
bool getBoolObjProp(Object *obj, int id, bool def)
{
  const char *t = obj->finalProps.getProp(id);
  if (!t) return def;
  if (!strcmp(t, "yes") || !strcmp(t, "true") || !strcmp(t, "1")) return true;
  if (!strcmp(t, "no") || !strcmp(t, "false") || !strcmp(t, "0")) return false;
  return def;
}

// Gives the factors that turn an animation's numbers into pixels. With no keyword, or an unknown
// one, values are pixels already. With "parent" and a parent of 400 by 300 the factors are (4, 3),
// so a value of 50 means 200 pixels across. An element that does not exist yet gives 0, which
// collapses the target to 0.
Point2 getScaleK(Object *obj, int id)
{
  const char *t = obj->finalProps.getProp(id);
  if (!t || !*t) return Point2{1, 1};
  auto percent = [](const IRenderElem *re) { return re ? Point2{re->size.x * 0.01f, re->size.y * 0.01f} : Point2{0, 0}; };
  if (!strcasecmp(t, "p") || !strcasecmp(t, "parent")) return percent(obj->parent ? obj->parent->re : nullptr);
  if (!strcasecmp(t, "self")) return percent(obj->re);
  // Here the axes are swapped: x is scaled by the object's height and y by its width.
  if (!strcasecmp(t, "selfsize")) return obj->re ? Point2{obj->re->size.y * 0.01f, obj->re->size.x * 0.01f} : Point2{0, 0};
  const bool sh = !strcasecmp(t, "sh") || !strcasecmp(t, "screenheight");
  if (sh || !strcasecmp(t, "s") || !strcasecmp(t, "screen"))
  {
    Object *root = obj->scene ? obj->scene->getRoot() : nullptr;
    if (!root || !root->re) return Point2{0, 0};
    const IPoint2 in = root->re->getSize();
    // The "sh" form uses the height for both axes, so equal values stay square on a wide screen.
    return sh ? Point2{in.y * 0.01f, in.y * 0.01f} : Point2{in.x * 0.01f, in.y * 0.01f};
  }
  return Point2{1, 1};
}

float anim_blend_step(float c, float v, float dt, float blend_time)
{
  // Differences below one unit snap to the target, as does a blend time of 0 or less.
  if (blend_time <= 0 || fabsf(v - c) < 1) return v;
  // The step is a share of the remaining distance, so the motion slows as it nears. From 0 to 100
  // with dt = 0.016 and a blend time of 0.1 the share is 0.64 and the result 64; a share above 1
  // lands on the target.
  const float r = 4.f * dt / blend_time;
  float s = (v - c) * r;
  // At least one unit a frame, so a slow blend still arrives; the unit
  // follows the target's side, also when no time passed (s is then 0).
  if (fabsf(s) < 1) s = v >= c ? 1.f : -1.f;
  return r <= 1 ? c + s : v;
}

namespace
{
// Property ids, resolved by the behaviours' init (one set for all kinds).
struct AnimIds
{
  // blendTime, selfRemove and blink serve every kind that uses the common frame step, but only
  // BasicSizeBhv::init resolves them.
  int sizeTimer = -1, widthBase, heightBase, widthEnd, heightEnd, width, height, sizeTime, sizeCycled, sizeFunc, sizeBackfunc,
      blendTime, sizeScale, selfRemove, blink;
  int posTimer = -1, left, top, leftBase, leftEnd, rightBase, rightEnd, topBase, topEnd, bottomBase, bottomEnd, posTime,
      posCycled, posFunc, posBackfunc, posScale;
  int rotTimer = -1, rotation, rotBase, rotEnd, rotTime, rotCycled, rotFunc, rotBackfunc;
  int transpTimer = -1, colorFactor, transpBase, transpEnd, transpTime, transpCycled, transpFunc, transpBackfunc;
  int fontHtBase, fontHtEnd, fontHt;
  int lastTransp, deviation;
  int lastMx, rotationBase, layerSensitivity, rotationSensitivity;
} ids;

// Keeps the phase as the raw bits of the float, so 1.0 is stored as 0x3F800000, to be read back
// with getPropFloat. No text is formatted, and no precision is lost between frames.
void set_phase(Object *obj, int pid, float v)
{
  uint32_t bits;
  memcpy(&bits, &v, sizeof(bits));
  obj->stProps.setProp(pid, (long)bits);
}

// Both string sets; the text is pooled once, the final set takes the pooled pointer.
bool set_both(Object *obj, int id, const char *text)
{
  // Most frames write what both sets hold already (a position between two
  // pixels, a finished run): the pool keeps one copy of a text, so equal
  // texts here mean both stores would change nothing.
  const char *cur = obj->props.getProp(id);
  if (cur && cur == obj->finalProps.getProp(id) && strcmp(cur, text) == 0) return false;
  // The order matters: props must hold the text first so that its pooled pointer can be fetched
  // and handed to the final set. Equal pointers are what the early exit above recognises on later
  // frames.
  const bool a = obj->props.setProp(id, text);
  const char *pooled = obj->props.getProp(id);
  const bool b = obj->finalProps.setProp(id, pooled ? pooled : text);
  return a || b;
}

// Decimal text without the printf machinery: the behaviours write one or
// two numbers per object every frame.
bool set_both_int(Object *obj, int id, int v)
{
  // The digits are written backwards from the end of the buffer; the longest int with its sign and
  // terminator takes 12 of the 16 characters.
  char buf[16], *p = buf + sizeof(buf);
  *--p = 0;
  // The negation is done in unsigned arithmetic because the smallest int has no positive
  // counterpart.
  unsigned u = v < 0 ? 0u - (unsigned)v : (unsigned)v;
  do *--p = char('0' + u % 10);
  while (u /= 10);
  if (v < 0) *--p = '-';
  return set_both(obj, id, p);
}

void mark_changed(Object *obj)
{
  obj->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  if (obj->scene) obj->scene->markChanged();
}

// From the object to its own behaviours, the notified ancestor and the host.
void send_to_all(Object *obj, const char *event)
{
  const int id = get_event_name_id(event);
  // An unknown event name stops at the assertion and nothing is sent.
  if (id < 0)
  {
    ZAR_ASSERT_FAIL("eventId >= 0");
    return;
  }
  obj->autoSendEvent(id, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 0x7, -1);
}

// The event goes out while the object is still in the scene. The deletion is the delayed one
// because this runs inside the frame step, which goes on using the object afterwards.
void self_remove(Object *obj)
{
  send_to_all(obj, "end_edit");
  if (obj->scene) obj->scene->delObjectDelayed(obj);
}

// Steps 2 to 4 of the phase advance: wrap or clamp, and self-removal.
float settle_phase(Object *obj, float p, const AnimProps &a)
{
  // A cycled phase of -0.2 comes back as 0.8, an uncycled one stops at 0. A negative selfRemove
  // removes the object when it passes the start.
  if (p < 0)
  {
    p = a.cycled ? fmodf(p, 1.f) + 1.f : 0.f;
    if (a.selfRemove < 0) self_remove(obj);
  }
  // The mirror case: 1.25 wraps to 0.25 or stops at 1, and a positive selfRemove acts here. A
  // phase of exactly 1 has not passed the end yet, so removal waits for the step that goes beyond
  // it.
  if (p > 1)
  {
    p = a.cycled ? fmodf(p, 1.f) : 1.f;
    if (a.selfRemove > 0) self_remove(obj);
  }
  return p;
}

// The curve's share of the way from start to end at the record's phase.
float anim_k(const AnimProps &a)
{
  // A negative duration means a run from 1 down to 0 and selects the reverse curve. The sign given
  // to the phase has no further effect, as func_value drops it.
  const int f = a.time < 0 ? a.backFunc : a.func;
  return easingfunction::func_value(f, (a.time >= 0 ? 1.f : -1.f) * a.timer);
}

void read_common(Object *obj, AnimProps &a, int time, int cycled, int func, int backfunc)
{
  // Times are given in milliseconds and kept in seconds; the duration keeps its sign because that
  // sets the direction. Without a reverse curve of its own the animation uses the forward one both
  // ways.
  a.time = getIntObjProp(obj, time, 1000) * 0.001f;
  a.blendTime = getIntObjProp(obj, ids.blendTime, 100) * 0.001f;
  a.cycled = getBoolObjProp(obj, cycled, false);
  const char *fwd = getObjProp(obj, func, "");
  a.func = easingfunction::func_index_by_name(fwd);
  a.backFunc = easingfunction::func_index_by_name(getObjProp(obj, backfunc, fwd));
  a.selfRemove = getIntObjProp(obj, ids.selfRemove, 0);
}

void read_size(Object *obj, AnimProps &a)
{
  // A base of -1, the default, marks an axis that is not animated; updateProps skips it and leaves
  // its property alone.
  a.sizeBase = Point2{getFloatObjProp(obj, ids.widthBase, -1), getFloatObjProp(obj, ids.heightBase, -1)};
  a.sizeEnd = Point2{getFloatObjProp(obj, ids.widthEnd, 0), getFloatObjProp(obj, ids.heightEnd, 0)};
  read_common(obj, a, ids.sizeTime, ids.sizeCycled, ids.sizeFunc, ids.sizeBackfunc);
  a.scale = getScaleK(obj, ids.sizeScale);
}

// A near-edge offset counts as given when present, not empty and not below -30000.
bool given(Object *obj, int id, float &v)
{
  const char *t = obj->finalProps.getProp(id);
  if (!t || !*t) return false;
  v = text_to_float(t);
  return v >= -30000.f;
}

// Picks which edge an axis is measured from: anchor 1 is left or top, 2 is right or bottom. One
// given near offset is enough to ignore the far pair, and its missing partner counts as 0:
// left-base 20 alone animates from 20 to 0.
void read_axis(Object *obj, int near_base, int near_end, int far_base, int far_end, float &base, float &end, uint8_t &anchor)
{
  float b = 0, e = 0;
  const bool hb = given(obj, near_base, b), he = given(obj, near_end, e);
  if (hb || he)
  {
    anchor = 1;
    base = hb ? b : 0.f;
    end = he ? e : 0.f;
    return;
  }
  base = getFloatObjProp(obj, far_base, 0);
  end = getFloatObjProp(obj, far_end, 0);
  anchor = base != end ? 2 : 1;
}
} // namespace

// --- 3. the frame step shared by all kinds, and the size kind -----------------------------------

bool BasicSizeBhv::initAs(std::initializer_list<std::pair<int *, const char *>> names)
{
  // If the behaviour id cannot be set, nothing is resolved and the kind reports failure. An entry
  // without a destination still has its name registered, but the id is not kept.
  if (!setBehaviourId(bhvName)) return false;
  events = BHV_EV_TIMER;
  for (auto &n : names)
  {
    const int id = add_prop_name_id(n.second);
    if (n.first) *n.first = id;
  }
  return true;
}

bool BasicSizeBhv::init()
{
  return initAs({{&ids.sizeTimer, "_size-timer"},
                 {&ids.widthBase, "width-base"},
                 {&ids.heightBase, "height-base"},
                 {&ids.widthEnd, "width-end"},
                 {&ids.heightEnd, "height-end"},
                 {&ids.width, "width"},
                 {&ids.height, "height"},
                 {&ids.sizeTime, "size-time"},
                 {&ids.sizeCycled, "size-cycled"},
                 {&ids.sizeFunc, "size-func"},
                 {&ids.sizeBackfunc, "size-backfunc"},
                 {&ids.blendTime, "blend-time"},
                 {&ids.sizeScale, "size-scale"},
                 {&ids.selfRemove, "selfRemoveOnFinish"},
                 {&ids.blink, "_blink"}});
}

int BasicSizeBhv::onAttach(Object *obj)
{
  // A phase already stored is kept, so attaching again goes on where the object was. Otherwise the
  // text property seeds it: "1" starts the object at the finished end. onDetach leaves the phase
  // in place.
  const int pid = getTimerPid();
  if (obj->stProps.getPropFloat(pid, -1) < 0)
  {
    const char *t = obj->finalProps.getProp(pid);
    set_phase(obj, pid, t && *t ? (float)strtod(t, nullptr) : 0.f);
  }
  send_to_all(obj, "activate");
  return 0;
}

void BasicSizeBhv::onDetach(Object *obj)
{
  send_to_all(obj, "deactivate");
}

// Runs one frame for an object: read the settings, advance the phase, write the animated property,
// then store the phase. The new phase must be in the record before updateProps, since anim_k reads
// it there.
bool BasicSizeBhv::timerEvent(Object *obj, float dt)
{
  const int pid = getTimerPid();
  AnimProps a = getProps(obj);
  a.timer = a.prevTimer = obj->stProps.getPropFloat(pid, 0);

  const char *blink = obj->finalProps.getProp(ids.blink);
  // strncpy adds no terminator when the text fills the buffer, hence the next line.
  strncpy(a.blink, blink ? blink : "", sizeof(a.blink) - 1);
  a.blink[sizeof(a.blink) - 1] = 0;
  // A "yes" restarts the run from its first end, which is 1 when the duration is negative, and
  // turns into "now" so that the restart happens once.
  if (!strcmp(a.blink, "yes"))
  {
    strcpy(a.blink, "now");
    a.timer = a.time < 0 ? 1.f : 0.f;
  }

  a.timer = updateTimer(obj, dt, a);
  updateProps(obj, dt, a);

  // "now" lasts until the run reaches its final end in the direction of play, then the property is
  // emptied. It is written back only if the object had the property at all.
  if (!strcmp(a.blink, "now") && ((a.timer >= 1 && a.time > 0) || (a.timer <= 0 && a.time < 0))) a.blink[0] = 0;
  if (blink) set_both(obj, ids.blink, a.blink);
  set_phase(obj, pid, a.timer);

  // The text mirror changes only at the ends, so styles and scripts see a
  // run start and finish without a text written every frame.
  if (a.timer != a.prevTimer)
  {
    // An empty buffer means no text to write. Leaving 0 for 0.016 writes "0.016000", the step on
    // to 0.032 writes nothing, and arriving at the end writes "1".
    char buf[16] = "";
    if (a.timer == 0 || a.timer == 1)
      snprintf(buf, sizeof(buf), "%d", (int)a.timer);
    else if (a.prevTimer == 0 || a.prevTimer == 1)
      snprintf(buf, sizeof(buf), "%f", a.timer);
    if (*buf)
    {
      set_both(obj, pid, buf);
      obj->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
    }
  }
  return true;
}

int BasicSizeBhv::getTimerPid()
{
  return ids.sizeTimer;
}

AnimProps BasicSizeBhv::getProps(Object *obj)
{
  AnimProps a{};
  read_size(obj, a);
  return a;
}

float BasicSizeBhv::updateTimer(Object *obj, float dt, const AnimProps &a)
{
  float p = a.timer;
  // With a duration of 2 seconds a frame of 0.016 adds 0.008; a negative duration subtracts. Zero
  // leaves the phase where it is. The tiny addend is far too small to alter an ordinary duration.
  if (a.time != 0) p += dt / (a.time + 4e-19f);
  return settle_phase(obj, p, a);
}

void BasicSizeBhv::updateProps(Object *obj, float dt, const AnimProps &a)
{
  if (!obj->re) return; // not laid out yet: nothing to size against
  // Blending starts from the size the layout produced, not from the property text, so limits
  // applied by the layout are taken into account.
  const IPoint2 cur = obj->re->getSize();
  const float k = anim_k(a);
  const int axisIds[2] = {ids.width, ids.height};
  bool changed = false;
  for (int axis = 0; axis < 2; axis++)
  {
    // Written as a negated comparison so that a base that is not a number also skips the axis.
    if (!(a.sizeBase[axis] > -0.5f)) continue;
    const float c = (float)(&cur.x)[axis];
    // With base 50, end 100, half the way gone and a scale of 4 the target is 75 * 4 = 300 pixels.
    const float target = (a.sizeBase[axis] + (a.sizeEnd[axis] - a.sizeBase[axis]) * k) * a.scale[axis];
    const float v = anim_blend_step(c, target, dt, a.blendTime);
    if (v != c) changed |= set_both_int(obj, axisIds[axis], (int)v);
  }
  if (changed) mark_changed(obj);
}

// --- 4. position, rotation, colour factor, font height ------------------------------------------

bool BasicPosBhv::init()
{
  // The ids of "right" and "bottom" are not kept because updateProps always writes left and top,
  // whichever edge the animation is measured from.
  return initAs({{&ids.posTimer, "_pos-timer"},
                 {nullptr, "right"},
                 {nullptr, "bottom"},
                 {&ids.left, "left"},
                 {&ids.top, "top"},
                 {&ids.leftBase, "left-base"},
                 {&ids.leftEnd, "left-end"},
                 {&ids.rightBase, "right-base"},
                 {&ids.rightEnd, "right-end"},
                 {&ids.topBase, "top-base"},
                 {&ids.topEnd, "top-end"},
                 {&ids.bottomBase, "bottom-base"},
                 {&ids.bottomEnd, "bottom-end"},
                 {&ids.posTime, "pos-time"},
                 {&ids.posCycled, "pos-cycled"},
                 {&ids.posFunc, "pos-func"},
                 {&ids.posBackfunc, "pos-backfunc"},
                 {&ids.posScale, "pos-scale"}});
}

int BasicPosBhv::getTimerPid()
{
  return ids.posTimer;
}

AnimProps BasicPosBhv::getProps(Object *obj)
{
  AnimProps a{};
  read_axis(obj, ids.leftBase, ids.leftEnd, ids.rightBase, ids.rightEnd, a.posBase.x, a.posEnd.x, a.xAnchor);
  read_axis(obj, ids.topBase, ids.topEnd, ids.bottomBase, ids.bottomEnd, a.posBase.y, a.posEnd.y, a.yAnchor);
  read_common(obj, a, ids.posTime, ids.posCycled, ids.posFunc, ids.posBackfunc);
  a.scale = getScaleK(obj, ids.posScale);
  return a;
}

void BasicPosBhv::updateProps(Object *obj, float dt, const AnimProps &a)
{
  Object *parent = obj->parent;
  // Offsets are relative to the parent, so both elements must exist; until then the phase advances
  // without moving the object.
  if (!obj->re || !parent || !parent->re) return; // nothing to offset from this frame
  const IPoint2 sz = obj->re->getSize(), psz = parent->re->getSize();
  const float k = anim_k(a);
  float tx = (a.posBase.x + (a.posEnd.x - a.posBase.x) * k) * a.scale.x;
  float ty = (a.posBase.y + (a.posEnd.y - a.posBase.y) * k) * a.scale.y;
  // An offset from the far edge becomes one from the near edge: parent 800, object 200 and offset
  // 10 give 590.
  if (a.xAnchor == 2) tx = (float)(psz.x - sz.x) - tx;
  if (a.yAnchor == 2) ty = (float)(psz.y - sz.y) - ty;
  if (a.blendTime > 0)
  {
    // The blend starts from where the object is on the screen relative to its parent. With no
    // blend time this is skipped and the curve's position is used directly.
    tx = anim_blend_step((float)(obj->re->pos.x - parent->re->pos.x), tx, dt, a.blendTime);
    ty = anim_blend_step((float)(obj->re->pos.y - parent->re->pos.y), ty, dt, a.blendTime);
  }
  if (set_both_int(obj, ids.left, (int)tx)) mark_changed(obj);
  if (set_both_int(obj, ids.top, (int)ty)) mark_changed(obj);
}

bool BasicRotationBhv::init()
{
  return initAs({{&ids.rotTimer, "_rot-timer"},
                 {nullptr, "right"},
                 {&ids.rotation, "rotation"},
                 {&ids.rotBase, "rot-base"},
                 {&ids.rotEnd, "rot-end"},
                 {&ids.rotTime, "rot-time"},
                 {&ids.rotCycled, "rot-cycled"},
                 {&ids.rotFunc, "rot-func"},
                 {&ids.rotBackfunc, "rot-backfunc"}});
}

int BasicRotationBhv::getTimerPid()
{
  return ids.rotTimer;
}

AnimProps BasicRotationBhv::getProps(Object *obj)
{
  AnimProps a{};
  a.rotBase = (float)getIntObjProp(obj, ids.rotBase, 0);
  a.rotEnd = (float)getIntObjProp(obj, ids.rotEnd, 0);
  // The behaviour's own output from the last frame is the starting point of the blend; before the
  // first write it starts from the base angle.
  a.curRotation = (float)getIntObjProp(obj, ids.rotation, (int)a.rotBase);
  read_common(obj, a, ids.rotTime, ids.rotCycled, ids.rotFunc, ids.rotBackfunc);
  return a;
}

void BasicRotationBhv::updateProps(Object *obj, float dt, const AnimProps &a)
{
  const float target = a.rotBase + (a.rotEnd - a.rotBase) * anim_k(a);
  // The result is cut to a whole number and read back next frame. anim_blend_step moves by at
  // least one unit, so the cut does not keep a slow turn from advancing.
  set_both_int(obj, ids.rotation, (int)anim_blend_step(a.curRotation, target, dt, a.blendTime));
  obj->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
}

bool BasicTransparencyBhv::init()
{
  return initAs({{&ids.transpTimer, "_transp-timer"},
                 {&ids.colorFactor, "color-factor"},
                 {&ids.transpBase, "transp-base"},
                 {&ids.transpEnd, "transp-end"},
                 {&ids.transpTime, "transp-time"},
                 {&ids.transpCycled, "transp-cycled"},
                 {&ids.transpFunc, "transp-func"},
                 {&ids.transpBackfunc, "transp-backfunc"}});
}

int BasicTransparencyBhv::getTimerPid()
{
  return ids.transpTimer;
}

AnimProps BasicTransparencyBhv::getProps(Object *obj)
{
  AnimProps a{};
  // Without properties both ends are 255, so an attached object with no settings has a constant
  // target.
  a.transpBase = (float)getIntObjProp(obj, ids.transpBase, 255);
  a.transpEnd = (float)getIntObjProp(obj, ids.transpEnd, 255);
  a.curTransp = (float)getIntObjProp(obj, ids.colorFactor, (int)a.transpBase);
  read_common(obj, a, ids.transpTime, ids.transpCycled, ids.transpFunc, ids.transpBackfunc);
  return a;
}

void BasicTransparencyBhv::updateProps(Object *obj, float dt, const AnimProps &a)
{
  if (!obj->re) return; // no element to show the factor yet
  const float target = a.transpBase + (a.transpEnd - a.transpBase) * anim_k(a);
  set_both_int(obj, ids.colorFactor, (int)anim_blend_step(a.curTransp, target, dt, a.blendTime));
  // The element is told to reread its properties directly; unlike size and position, no changed
  // bit is raised here.
  obj->re->applyedCss(obj, true);
}

bool BasicFontSizeBhv::init()
{
  return initAs({{&ids.fontHtBase, "font-ht-base"}, {&ids.fontHtEnd, "font-ht-end"}, {&ids.fontHt, "font-ht"}});
}

int BasicFontSizeBhv::onAttach(Object *obj)
{
  BasicSizeBhv::onAttach(obj);
  // A step with dt = 0 leaves the phase where it is but still computes and writes the height.
  timerEvent(obj, 0); // the value in place before the first frame
  return 0;
}

AnimProps BasicFontSizeBhv::getProps(Object *obj)
{
  AnimProps a{};
  read_size(obj, a);
  a.fontHtBase = (float)getIntObjProp(obj, ids.fontHtBase, 10);
  // Without an end height the animation rests at its base. The current height defaults to -1,
  // meaning that none was written yet, so with a blend time the first steps start from there.
  a.fontHtEnd = (float)getIntObjProp(obj, ids.fontHtEnd, (int)a.fontHtBase);
  a.curFontHt = (float)getIntObjProp(obj, ids.fontHt, -1);
  return a;
}

void BasicFontSizeBhv::updateProps(Object *obj, float dt, const AnimProps &a)
{
  // Only the vertical factor matters for a height; with a "sh" scale the values are percentages of
  // the screen's height.
  const float target = (a.fontHtBase + (a.fontHtEnd - a.fontHtBase) * anim_k(a)) * a.scale.y;
  const int v = (int)anim_blend_step(a.curFontHt, target, dt, a.blendTime);
  if (v != (int)a.curFontHt) setFontHt(obj, v);
}

// Kept apart from updateProps so that the text area kind can replace just the writing.
void BasicFontSizeBhv::setFontHt(Object *obj, int ht)
{
  if (set_both_int(obj, ids.fontHt, ht)) mark_changed(obj);
}

bool BasicFontSizeTextAreaBhv::init()
{
  return initAs({});
}

void BasicFontSizeTextAreaBhv::setFontHt(Object *obj, int ht)
{
  set_both_int(obj, ids.fontHt, ht);
  // The same text again makes the text area wrap it anew at the new height.
  const char *text = nullptr;
  if (get_value_str(obj, text))
  {
    // The text is copied first because the pointer may refer to storage that set_value_str
    // replaces.
    const std::string copy = text ? text : "";
    set_value_str(obj, copy.c_str());
  }
}

// --- 5. synchronised and group colour factors, shakes, the parallax -----------------------------

bool SyncTransparencyBhv::init()
{
  // No names of its own: what this kind reads is resolved by the init methods of the other kinds.
  return initAs({});
}

float SyncTransparencyBhv::updateTimer(Object *obj, float, const AnimProps &a)
{
  // One running clock for the whole scene: objects of equal duration share
  // the phase whenever they were attached. A duration of 0 or less holds it.
  if (a.time <= 0 || !obj->scene) return settle_phase(obj, a.timer, a);
  // The remainder is taken in double so that a long-running clock keeps its precision. At clock
  // 12.5 with a duration of 2 the phase is 0.5 / 2 = 0.25, whatever phase was stored before.
  const double t = a.time;
  return settle_phase(obj, (float)(fmod(obj->scene->getAnimClock(), t) / t), a);
}

bool MassTransparencyBhv::init()
{
  return initAs({{&ids.lastTransp, "_last_transp"}});
}

int MassTransparencyBhv::onAttach(Object *obj)
{
  BasicSizeBhv::onAttach(obj);
  // Applies the factor to the whole subtree during the attach instead of one frame later.
  timerEvent(obj, 0);
  return 0;
}

void MassTransparencyBhv::updateProps(Object *obj, float dt, const AnimProps &a)
{
  int v = (int)(a.transpBase + anim_k(a) * (a.transpEnd - a.transpBase));
  // Curves such as elastic overshoot their end value, and the factor has to stay within 0..255.
  v = v < 0 ? 0 : v > 255 ? 255 : v;
  const int last = getIntObjProp(obj, ids.lastTransp, -1);
  // With no factor remembered the curve's value is taken at once, without a blend. Later frames
  // ease towards it, and the tree is walked again only when the whole number differs from the last
  // one applied.
  if (last >= 0)
  {
    v = (int)anim_blend_step(a.curTransp, (float)v, dt, a.blendTime);
    if (v == last) return; // the subtree already shows it
  }
  set_both_int(obj, ids.lastTransp, v);
  set_both_int(obj, ids.colorFactor, v);
  if (obj->re) obj->re->applyedCss(obj, true);
  for (Object *c : obj->child) setTranspRecursive(c, v);
}

// Overwrites the factor of each descendant at every depth, so a value a child had of its own is
// replaced.
void MassTransparencyBhv::setTranspRecursive(Object *obj, int value)
{
  set_both_int(obj, ids.colorFactor, value);
  if (obj->re) obj->re->applyedCss(obj, true);
  for (Object *c : obj->child) setTranspRecursive(c, value);
}

namespace
{
float shake_value(float base, float end, int func, float t, float scale, Object *obj)
{
  // Both ends are exact, so a shake starts and finishes on the values the curve gives there.
  if (t == 0 || t == 1) return (base + (end - base) * easingfunction::func_value(func, t)) * scale;
  const int dev = getIntObjProp(obj, ids.deviation, 0);
  // Advances the shared random seed in unsigned arithmetic, where wrapping is well defined. Other
  // users of g_rnd_seed see the sequence move on.
  g_rnd_seed = (int)((uint32_t)g_rnd_seed * 0x41C64E6Du + 0x3039u);
  // Fifteen random bits are spread over -32768..32766. The final factor is 1 / 3276800, so
  // deviation works as a percentage of the distance: base 0, end 100 and deviation 10 stay within
  // about 10 of the base. Without a deviation the value rests on the base.
  const int r = (int)(((uint32_t)g_rnd_seed >> 16) & 0x7FFF) * 2 - 0x8000;
  return (base + r * dev * (end - base) * 3.0517577e-07f) * scale;
}
} // namespace

bool ShakePosBhv::init()
{
  // Both shakes resolve the same id, so either init is enough for shake_value.
  return initAs({{&ids.deviation, "deviation"}});
}

float ShakePosBhv::countProp(float base, float end, int func, float t, float scale, Object *obj)
{
  return shake_value(base, end, func, t, scale, obj);
}

bool ShakeRotationBhv::init()
{
  return initAs({{&ids.deviation, "deviation"}});
}

float ShakeRotationBhv::countProp(float base, float end, int func, float t, float scale, Object *obj)
{
  return shake_value(base, end, func, t, scale, obj);
}

bool MultiLayerImageBhv::init()
{
  return initAs({{&ids.lastMx, "last_mx"},
                 {&ids.rotationBase, "_rotation_base"},
                 {&ids.layerSensitivity, "layerSensitivity"},
                 {&ids.rotationSensitivity, "rotation-sensitivity"}});
}

bool MultiLayerImageBhv::timerEvent(Object *obj, float dt)
{
  // Needs no phase: the cursor's x drives the layers, and last_mx remembers how far they have
  // followed it. Once both are equal a frame costs only this comparison.
  const int mx = ObjScene::getLastCursorPosRC().x;
  const int last = (int)obj->stProps.getProp(ids.lastMx, 0);
  if (mx == last) return true;
  float v = (float)mx;
  const char *bt = obj->finalProps.getProp(ids.blendTime);
  const float blendTime = bt && *bt ? strtol(bt, nullptr, 10) * 0.001f : 0.1f;
  // The layers trail the cursor: from 100 towards 200 with dt = 0.016 and the default 0.1 seconds
  // they reach 164 this frame and go on from there in the next.
  if (blendTime > 0) v = anim_blend_step((float)last, v, dt, blendTime);
  const int n = (int)v;
  updateChilds(obj, n, 0);
  obj->stProps.setProp(ids.lastMx, n);
  // Placed layers are moved at once, with no change marked.
  note_draw_change();
  return true;
}

void MultiLayerImageBhv::updateChilds(Object *obj, int x, int)
{
  Object *root = obj->scene ? obj->scene->getRoot() : nullptr;
  if (!root || !root->re) return; // no screen to measure the cursor against
  const int w = root->re->getSize().x;
  // The cursor is held within the screen, so the offset from its middle stays between minus and
  // plus half the width.
  const int c = x < 0 ? 0 : x > w ? w : x;
  const double off = c - 0.5 * w;
  const IPoint2 origin = obj->re ? obj->re->pos : IPoint2{0, 0};
  for (Object *ch : obj->child)
  {
    const char *ls = ch->finalProps.getProp(ids.layerSensitivity);
    // Percentages in double: 10 % of a 500 offset is 50, not 49.99.
    const double s = ls && *ls ? strtod(ls, nullptr) * 0.01 : 0.0;
    if (s != 0)
    {
      // A layer sensitivity of 10 with the cursor at the right edge of a 1000 wide screen puts
      // left at 50. A missing or zero sensitivity leaves the child's left untouched.
      set_both_int(ch, ids.left, (int)(s * off));
      // One kind of child can be repositioned right away when it has an element; for the others
      // the scene is marked so that the new left gets picked up.
      if (ch->re && ch->stProps.getProp(PROPID_POSITION, 0) == 2)
        ch->recalcPos(origin, -1, -1, false);
      else
        obj->scene->markChanged();
    }
    const char *rs = ch->finalProps.getProp(ids.rotationSensitivity);
    const double q = rs && *rs ? strtod(rs, nullptr) * 0.01 : 0.0;
    if (q != 0)
    {
      // The child's angle is remembered before the first change. Adding to the rotation property
      // instead would pile the offsets up frame after frame. -65535 stands for nothing remembered
      // yet.
      float base = ch->stProps.getPropFloat(ids.rotationBase, -65535.f);
      if (base == -65535.f)
      {
        base = getFloatObjProp(ch, ids.rotation, 0);
        set_phase(ch, ids.rotationBase, base);
      }
      char buf[16];
      const int n = snprintf(buf, sizeof(buf), "%.2f", q * off + base);
      ZAR_ASSERT_CONTINUE(n < (int)sizeof(buf));
      set_both(ch, ids.rotation, buf);
      ch->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
    }
  }
}

// --- 6. registration ----------------------------------------------------------------------------

constinit BasicSizeBhv basicSizeBhv_obj;
// constinit demands initialisation at compile time, so these objects are ready before the run-time
// initialisers of any source file, whatever their order.
constinit BasicPosBhv basicPosBhv_obj;
constinit BasicRotationBhv basicRotationBhv_obj;
constinit BasicTransparencyBhv basicTransparencyBhv_obj;
constinit SyncTransparencyBhv syncTransparencyBhv_obj;
constinit MassTransparencyBhv massTransparencyBhv_obj;
constinit BasicFontSizeBhv basicFontSizeBhv_obj;
constinit BasicFontSizeTextAreaBhv basicFontSizeTextAreaBhv_obj;
constinit MultiLayerImageBhv multiLayerImageBhv_obj;
constinit ShakePosBhv shakePosBhv_obj;
constinit ShakeRotationBhv shakeRotationBhv_obj;

// The size kind belongs here even if no object animates its size, because the shared ids for
// blending, self-removal and blinking come from its init. Likewise the parallax writes left and
// rotation through ids that the position and rotation kinds resolve.
void register_std_behaviour_native_anim()
{
  register_gui_behaviour(&basicSizeBhv_obj);
  register_gui_behaviour(&basicPosBhv_obj);
  register_gui_behaviour(&basicRotationBhv_obj);
  register_gui_behaviour(&basicTransparencyBhv_obj);
  register_gui_behaviour(&syncTransparencyBhv_obj);
  register_gui_behaviour(&massTransparencyBhv_obj);
  register_gui_behaviour(&basicFontSizeBhv_obj);
  register_gui_behaviour(&basicFontSizeTextAreaBhv_obj);
  register_gui_behaviour(&multiLayerImageBhv_obj);
  register_gui_behaviour(&shakePosBhv_obj);
  register_gui_behaviour(&shakeRotationBhv_obj);
}
} // namespace zagui
