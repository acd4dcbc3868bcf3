// The property-animation behaviours: stateless singletons that move one
// property of an object (size, offset, rotation, colour factor, font height)
// from a start to an end value along a named easing curve. Configuration is
// read afresh from the object's final string properties every frame; the
// running phase lives as a float in the object's numeric set under the
// behaviour's timer name, mirrored as text only when it reaches or leaves an
// end. Also here: the easing curves, the cubic-Bezier solver and the typed
// property readers the behaviours share.
#pragma once

#include "stdBhvBase.h"

#include <math/point2.h>

#include <stdint.h>

#include <initializer_list>
#include <utility>

namespace easingfunction
{
// The curve names in index order, then a null entry.
extern const char *const func_names[22];
// The first name equal to the text (case matters); 0 (linear) for null,
// empty and unknown texts.
int func_index_by_name(const char *name);
// The curve at |t| clamped to 1; indices outside 0..20 evaluate as linear.
float func_value(int index, float t);
} // namespace easingfunction

namespace cubicbeziersolver
{
float sampleCurveX(float t, float ax, float bx, float cx);
float sampleCurveY(float t, float ay, float by, float cy);
float sampleCurveDerivativeX(float t, float ax, float bx, float cx);
float solveCurveX(float x, float epsilon, float ax, float bx, float cx);
// y of the curve from (0, 0) to (1, 1) with control points p1, p2 at x.
float solve(float x, float p1x, float p1y, float p2x, float p2y);
} // namespace cubicbeziersolver

namespace zagui
{
class Object;

// One frame's reading of an animation's configuration; zero-filled, each
// kind fills its own fields.
struct AnimProps
{
  Point2 sizeBase, sizeEnd; // a base component below -0.5: that axis is not animated
  Point2 posBase, posEnd;
  Point2 scale;
  int32_t func, backFunc;
  float time; // seconds; negative runs backwards
  float blendTime;
  float timer, prevTimer;
  float transpBase, transpEnd, curTransp;
  float rotBase, rotEnd, curRotation;
  float fontHtBase, fontHtEnd, curFontHt;
  int32_t selfRemove;
  char blink[8];
  bool cycled;
  uint8_t xAnchor, yAnchor; // 1 from the left (top) edge, 2 from the right (bottom)
};

// Readers of the final string set by id.
const char *getObjProp(Object *obj, int id, const char *def);
float getFloatObjProp(Object *obj, int id, float def);
int getIntObjProp(Object *obj, int id, int def);
// Exactly "yes", "true", "1" or "no", "false", "0"; anything else the default.
bool getBoolObjProp(Object *obj, int id, bool def);
// The percent scale a keyword names ("parent", "self", "selfsize", "screen", ...).
Point2 getScaleK(Object *obj, int id);

// The written value moved towards the target by the blend step.
float anim_blend_step(float current, float target, float dt, float blend_time);

class BasicSizeBhv : public StdBhvBase
{
public:
  constexpr BasicSizeBhv(const char *name = "basicSize") : StdBhvBase(name, BHV_EV_TIMER) {}

  bool init() override;
  int onAttach(Object *obj) override;
  void onDetach(Object *obj) override;
  bool timerEvent(Object *obj, float dt) override;

  virtual int getTimerPid();
  virtual AnimProps getProps(Object *obj);
  virtual float updateTimer(Object *obj, float dt, const AnimProps &a);
  virtual void updateProps(Object *obj, float dt, const AnimProps &a);

protected:
  // Takes the name and the timer mask, then resolves the property names
  // (null slots: registered only).
  bool initAs(std::initializer_list<std::pair<int *, const char *>> names);
};

class BasicPosBhv : public BasicSizeBhv
{
public:
  constexpr BasicPosBhv(const char *name = "basicPos") : BasicSizeBhv(name) {}
  bool init() override;
  int getTimerPid() override;
  AnimProps getProps(Object *obj) override;
  void updateProps(Object *obj, float dt, const AnimProps &a) override;
};

class BasicRotationBhv : public BasicSizeBhv
{
public:
  constexpr BasicRotationBhv(const char *name = "basicRotation") : BasicSizeBhv(name) {}
  bool init() override;
  int getTimerPid() override;
  AnimProps getProps(Object *obj) override;
  void updateProps(Object *obj, float dt, const AnimProps &a) override;
};

class BasicTransparencyBhv : public BasicSizeBhv
{
public:
  constexpr BasicTransparencyBhv(const char *name = "basicTransparency") : BasicSizeBhv(name) {}
  bool init() override;
  int getTimerPid() override;
  AnimProps getProps(Object *obj) override;
  void updateProps(Object *obj, float dt, const AnimProps &a) override;
};

class BasicFontSizeBhv : public BasicSizeBhv
{
public:
  constexpr BasicFontSizeBhv(const char *name = "basicFontSize") : BasicSizeBhv(name) {}
  bool init() override;
  int onAttach(Object *obj) override;
  AnimProps getProps(Object *obj) override;
  void updateProps(Object *obj, float dt, const AnimProps &a) override;
  virtual void setFontHt(Object *obj, int ht);
};

class BasicFontSizeTextAreaBhv : public BasicFontSizeBhv
{
public:
  constexpr BasicFontSizeTextAreaBhv() : BasicFontSizeBhv("basicFontSizeTextArea") {}
  bool init() override;
  void setFontHt(Object *obj, int ht) override;
};

// The colour factor with its phase taken from the scene's running clock, so
// every object of equal duration shows the same phase.
class SyncTransparencyBhv : public BasicTransparencyBhv
{
public:
  constexpr SyncTransparencyBhv() : BasicTransparencyBhv("syncTransparency") {}
  bool init() override;
  float updateTimer(Object *obj, float dt, const AnimProps &a) override;
};

// One colour factor for the object and its whole subtree, rewritten only
// when it changes.
class MassTransparencyBhv : public BasicTransparencyBhv
{
public:
  constexpr MassTransparencyBhv() : BasicTransparencyBhv("massTransparency") {}
  bool init() override;
  int onAttach(Object *obj) override;
  void updateProps(Object *obj, float dt, const AnimProps &a) override;
  void setTranspRecursive(Object *obj, int value);
};

class ShakePosBhv : public BasicPosBhv
{
public:
  constexpr ShakePosBhv() : BasicPosBhv("shakePos") {}
  bool init() override;
  // base..end by the curve at t's ends; elsewhere base plus a random share
  // of up to "deviation" percent of the distance.
  virtual float countProp(float base, float end, int func, float t, float scale, Object *obj);
};

class ShakeRotationBhv : public BasicRotationBhv
{
public:
  constexpr ShakeRotationBhv() : BasicRotationBhv("shakeRotation") {}
  bool init() override;
  virtual float countProp(float base, float end, int func, float t, float scale, Object *obj);
};

// Parallax: the children shift and turn by the cursor's distance from the
// screen's centre, each by its own sensitivity.
class MultiLayerImageBhv : public BasicFontSizeBhv
{
public:
  constexpr MultiLayerImageBhv() : BasicFontSizeBhv("multiLayerImage") {}
  bool init() override;
  bool timerEvent(Object *obj, float dt) override;
  virtual void updateChilds(Object *obj, int x, int unused);
};

extern BasicSizeBhv basicSizeBhv_obj;
extern BasicPosBhv basicPosBhv_obj;
extern BasicRotationBhv basicRotationBhv_obj;
extern BasicTransparencyBhv basicTransparencyBhv_obj;
extern SyncTransparencyBhv syncTransparencyBhv_obj;
extern MassTransparencyBhv massTransparencyBhv_obj;
extern BasicFontSizeBhv basicFontSizeBhv_obj;
extern BasicFontSizeTextAreaBhv basicFontSizeTextAreaBhv_obj;
extern MultiLayerImageBhv multiLayerImageBhv_obj;
extern ShakePosBhv shakePosBhv_obj;
extern ShakeRotationBhv shakeRotationBhv_obj;
} // namespace zagui
