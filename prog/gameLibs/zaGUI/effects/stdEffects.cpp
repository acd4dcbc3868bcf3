// The seven standard transition effects and their registration.
//
// Each effect is a singleton shared by every object that names it: what it
// must remember per object sits in the object's numeric properties (its own
// ones registered by init, in a fixed order) and, for the geometric effects,
// in the object's base and final string properties, which layout and
// drawing read.
//
// Rates are amounts per millisecond, computed once at start and kept as the
// bit pattern of a float; a value at a moment is floor(rate x full time).
//
//   fade    opacity of the main element from 0 to "transparent" or back
//   blend   the old look on a frozen second element under the new one
//   pblend  the element interpolates its attributes between two captures
//   flash   opacity pulsing down and up until stopped from outside
//   expand  the visible height growing from 0 to the element's height
//   move    position and size shifted by given amounts, pinned meanwhile
//   sector  the two angles of a sector element swept by given amounts
#include <zaGUI/stdEffects.h>

#include "effectTime.h"

#include <zaGUI/effectsMgr.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/reBase.h>
#include <zaGUI/renderElem.h>

#include <limits.h>
#include <math.h>
#include <string.h>

namespace zagui
{
namespace
{
const int UNSET = -9999;

void mark_scene_changed(Object *obj)
{
  ObjScene &scene = *obj->scene;
  if (!scene.isChanged())
  {
    scene.onFirstMarkChanged();
    scene.markChanged();
  }
}

void set_float(ObjStProps &st, int id, float v)
{
  uint32_t bits;
  memcpy(&bits, &v, sizeof(bits));
  st.setProp(id, (long)bits);
}

float get_float(const ObjStProps &st, int id)
{
  return st.getPropFloat(id, 0.f);
}

// Amounts come from markup: sums past the int range are held at its edges.
int clamp_int(long double v)
{
  return effect_clamp_int(v);
}

int at_time(float rate, int full_time, long base = 0)
{
  return effect_amount_at(rate, full_time, base);
}

int sum(long a, long b)
{
  return clamp_int((long double)a + (long double)b);
}

// A property copied onto another object's set; absent or unset removes it.
void copy_num(const ObjStProps &src, ObjStProps &dst, int id)
{
  int v;
  if (src.getPropEx(id, v) && v != UNSET)
    dst.setProp(id, v);
  else
    dst.delProp(id);
}

int transparent_of(const Object *obj)
{
  return obj->finalProps.getPropInt(PROPID_TRANSP, 100);
}

bool is_hidden(const Object *obj)
{
  return obj->stProps.testBits(ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE);
}

// Writes into the base and final sets; a change restyles and lays the object out.
void write_int(Object *obj, int id, int v)
{
  bool changed = obj->props.setPropInt(id, v);
  changed |= obj->finalProps.setPropInt(id, v);
  if (changed) obj->markChanged();
}

void write_int2(Object *obj, int id, int a, int b)
{
  bool changed = obj->props.setPropInt2(id, a, b);
  changed |= obj->finalProps.setPropInt2(id, a, b);
  if (changed) obj->markChanged();
}
} // namespace

// What every standard effect shares: its name, the ids of its own numeric
// properties and the rate.
class StdEffectBase : public IEffect
{
public:
  StdEffectBase(const char *n, const char *p0 = nullptr, const char *p1 = nullptr, const char *p2 = nullptr,
                const char *p3 = nullptr)
      : effectName(n), ownNames{p0, p1, p2, p3}
  {
  }

  bool init() override
  {
    if (!setEffectId(effectName)) return false;
    for (int i = 0; i < 4 && ownNames[i]; i++) own[i] = add_prop_name_id(ownNames[i]);
    return true;
  }

  // amount / "effect-time" into the property; a time that is not positive
  // is reported and the whole amount comes after one millisecond.
  void storeRate(Object *obj, int id, int amount, bool report = true)
  {
    long t = obj->stProps.getProp(PROPID_EFFECT_TIME, 0);
    float rate;
    if (t > 0)
      rate = (float)((long double)amount / (long double)t);
    else
    {
      if (report) obj->scene->errorMessage(ObjScene::MSG_ERROR, "effect: '%s': effect-time <= 0!", effectName);
      rate = (float)amount;
    }
    set_float(obj->stProps, id, rate);
  }

  const char *effectName;
  const char *ownNames[4];
  int own[4] = {-1, -1, -1, -1};
};

// --- fade ---------------------------------------------------------------
class FadeEffect final : public StdEffectBase
{
public:
  FadeEffect() : StdEffectBase("fade", "effectFadeDirection") {}

  int start(Object *obj, bool) override
  {
    ObjStProps &st = obj->stProps;
    int a = transparent_of(obj);
    long dir = st.getProp(PROPID_EFFECT_DIRECTION, 1);
    storeRate(obj, PROPID_EFFECT_DELTA, a);
    st.setProp(PROPID_TRANSP_NOW_RE_1, !is_hidden(obj) && dir == 0 ? a - 1 : 1);
    st.setProp(own[0], dir != 0 ? 1 : 0);
    return EFFECT_START_OK;
  }
  int act(Object *obj, int full_time, int) override
  {
    ObjStProps &st = obj->stProps;
    int a = transparent_of(obj);
    int x = at_time(get_float(st, PROPID_EFFECT_DELTA), full_time);
    int v;
    if (fadingOut(st))
    {
      v = sum(a, -(long)x);
      if (v < 0) return EFFECT_STOP_FINISH;
    }
    else
    {
      v = x;
      if (v > a) return EFFECT_STOP_FINISH;
    }
    st.setProp(PROPID_TRANSP_NOW_RE_1, v);
    mark_scene_changed(obj);
    return 0;
  }
  void stop(Object *obj, int reason) override
  {
    ObjStProps &st = obj->stProps;
    bool out = fadingOut(st);
    if (reason == EFFECT_STOP_RESET)
      st.setProp(PROPID_TRANSP_NOW_RE_1, out ? transparent_of(obj) : 0);
    else if (reason == EFFECT_STOP_FINISH)
      st.setProp(PROPID_TRANSP_NOW_RE_1, out ? 0 : transparent_of(obj));
    st.delProp(own[0]);
  }
  bool saveTo(Object *src, ObjStProps &st, ObjDynProps &) override
  {
    copy_num(src->stProps, st, PROPID_TRANSP_NOW_RE_1);
    copy_num(src->stProps, st, own[0]);
    return true;
  }

private:
  bool fadingOut(const ObjStProps &st) const { return st.getProp(own[0], 1) == 0; }
};

// --- blend --------------------------------------------------------------
class BlendEffect final : public StdEffectBase
{
public:
  BlendEffect() : StdEffectBase("blend", "effectBlendStartVal1", "effectBlendStartVal2") {}

  int start(Object *obj, bool again) override
  {
    ObjStProps &st = obj->stProps;
    if (!again)
    {
      if (is_hidden(obj))
        startFresh(st);
      else if (!obj->re2)
      {
        // The old look stays on a frozen copy of the element while a fresh
        // main element takes the new one.
        IRenderElem *old = obj->re;
        obj->re2 = old;
        if (old) old->flags |= RendElemBase::FLAG_FROZEN;
        startFresh(st);
        st.bits |= ObjStProps::BIT_RE_RECREATE;
        obj->renderCreate();
        st.bits |= ObjStProps::BIT_OBJ_CHANGED;
        if (old && obj->re)
        {
          obj->re->pos = old->pos;
          obj->re->size = old->size;
        }
      }
      else
      {
        // A blend under way: the more visible element stays as the old look,
        // so no more than two elements ever exist.
        long p = st.getProp(PROPID_TRANSP_NOW_RE_1, 100);
        long q = st.getProp(PROPID_TRANSP_NOW_RE_2, 0);
        if (q <= p)
        {
          IRenderElem *t = obj->re;
          obj->re = obj->re2;
          obj->re2 = t;
          st.setProp(PROPID_TRANSP_NOW_RE_2, p);
          st.setProp(own[1], p);
        }
        else
          st.setProp(own[1], q);
        st.setProp(PROPID_TRANSP_NOW_RE_1, 1);
        st.setProp(own[0], 0);
      }
    }
    storeRate(obj, PROPID_EFFECT_DELTA, transparent_of(obj));
    return EFFECT_START_OK;
  }
  int act(Object *obj, int full_time, int) override
  {
    ObjStProps &st = obj->stProps;
    int v = at_time(get_float(st, PROPID_EFFECT_DELTA), full_time, st.getProp(own[0], 0));
    if (v >= transparent_of(obj)) return EFFECT_STOP_FINISH;
    st.setProp(PROPID_TRANSP_NOW_RE_1, v);
    st.setProp(PROPID_TRANSP_NOW_RE_2, 100);
    mark_scene_changed(obj);
    return 0;
  }
  void stop(Object *obj, int reason) override
  {
    ObjStProps &st = obj->stProps;
    if (reason == EFFECT_STOP_RESET || reason == EFFECT_STOP_FINISH)
    {
      // The second element, drawn at opacity 0 now, goes at the next draw.
      st.delProp(PROPID_TRANSP_NOW_RE_1);
      st.delProp(PROPID_TRANSP_NOW_RE_2);
      st.delProp(own[0]);
      st.delProp(own[1]);
      mark_scene_changed(obj);
    }
    else if (reason == EFFECT_STOP_INTERRUPT)
    {
      if (obj->re2 && obj->re2 != obj->re) obj->re2->delRef();
      obj->re2 = nullptr;
      st.delProp(PROPID_TRANSP_NOW_RE_1);
      st.delProp(PROPID_TRANSP_NOW_RE_2);
    }
  }
  bool saveTo(Object *src, ObjStProps &st, ObjDynProps &) override
  {
    for (int id : {(int)PROPID_TRANSP_NOW_RE_1, (int)PROPID_TRANSP_NOW_RE_2, own[0], own[1]}) copy_num(src->stProps, st, id);
    return true;
  }

private:
  void startFresh(ObjStProps &st)
  {
    st.setProp(PROPID_TRANSP_NOW_RE_1, 1);
    st.setProp(PROPID_TRANSP_NOW_RE_2, 99);
    st.setProp(own[0], 0);
    st.setProp(own[1], 99);
  }
};

// --- pblend -------------------------------------------------------------
// The two captures live in the manager's buffer table; the object's
// properties hold only their slots, which answer to this object alone.
class PblendEffect final : public StdEffectBase
{
public:
  PblendEffect() : StdEffectBase("pblend", ":effect_pblend_begin_buffer", ":effect_pblend_end_buffer") { stopOnRemove = true; }

  int start(Object *obj, bool again) override
  {
    EffectsMgr *mgr = obj->scene->getEffectsMgr();
    IRenderElem *re = obj->re;
    if (!re || !mgr) return EFFECT_START_DROP;
    ObjStProps &st = obj->stProps;
    if (!again)
    {
      release(obj, mgr);
      void *buf = re->getBlendBuffer();
      if (!buf) return EFFECT_START_DROP;
      st.setProp(own[0], mgr->holdBlendBuffer(obj, re, buf));
      return EFFECT_START_AGAIN; // the new attributes come with the next style pass
    }
    void *begin = mgr->blendBuffer(obj, st.getProp(own[0], 0));
    void *end = begin ? re->getBlendBuffer() : nullptr;
    if (!end)
    {
      // Dropped without a stop: the capture taken at the first call goes now.
      release(obj, mgr);
      return EFFECT_START_DROP;
    }
    st.setProp(own[1], mgr->holdBlendBuffer(obj, re, end));
    re->blendBuffers(obj, begin, end, 0.f);
    return EFFECT_START_OK;
  }
  int act(Object *obj, int full_time, int) override
  {
    ObjStProps &st = obj->stProps;
    long time = st.getProp(PROPID_EFFECT_TIME, 0);
    float t;
    if (time > 0)
      t = (float)full_time / (float)time;
    else
    {
      obj->scene->errorMessage(ObjScene::MSG_ERROR, "effect: '%s': effect-time <= 0!", effectName);
      t = 1.f;
    }
    if (!obj->re) return EFFECT_STOP_INTERRUPT;
    if (EffectsMgr *mgr = obj->scene->getEffectsMgr())
    {
      void *begin = mgr->blendBuffer(obj, st.getProp(own[0], 0));
      void *end = mgr->blendBuffer(obj, st.getProp(own[1], 0));
      if (begin && end) obj->re->blendBuffers(obj, begin, end, t);
    }
    return time <= full_time ? EFFECT_STOP_FINISH : 0;
  }
  void stop(Object *obj, int reason) override
  {
    ObjStProps &st = obj->stProps;
    if (reason == EFFECT_STOP_RESET || reason == EFFECT_STOP_FINISH)
    {
      static const int written[] = {PROPID_FONT_KERNING, PROPID_FONT_SCALE,  PROPID_FONT_ANGLE,   PROPID_COLOR,
                                    PROPID_BG_COLOR,     PROPID_FG_COLOR,    PROPID_TEXT_SHADE_X, PROPID_TEXT_SHADE_Y,
                                    PROPID_TEXT_SHADE_F, PROPID_BG_ROTATION, PROPID_FG_ROTATION};
      for (int id : written) st.delProp(id);
      st.bits |= ObjStProps::BIT_OBJ_CHANGED;
      mark_scene_changed(obj);
    }
    if (EffectsMgr *mgr = obj->scene->getEffectsMgr()) release(obj, mgr);
  }
  bool saveTo(Object *, ObjStProps &, ObjDynProps &) override { return false; }

private:
  // Each capture goes back to the element that made it; a slot that is not
  // this object's (a copied or restored property set) frees nothing.
  void release(Object *obj, EffectsMgr *mgr)
  {
    for (int i = 0; i < 2; i++)
    {
      long slot = obj->stProps.getProp(own[i], 0);
      if (slot) mgr->releaseBlendBuffer(obj, slot);
      obj->stProps.delProp(own[i]);
    }
  }
};

// --- flash --------------------------------------------------------------
class FlashEffect final : public StdEffectBase
{
public:
  FlashEffect() : StdEffectBase("flash", "effectFlashDirection", "effectFlashTransparentMax") {}

  int start(Object *obj, bool) override
  {
    ObjStProps &st = obj->stProps;
    int a = transparent_of(obj);
    long half = st.getProp(PROPID_EFFECT_TIME, 0) / 2;
    set_float(st, PROPID_EFFECT_DELTA, half > 0 ? (float)((long double)a / (long double)half) : (float)a);
    st.setProp(own[1], a);
    st.setProp(own[0], 0);
    return EFFECT_START_OK;
  }
  int act(Object *obj, int full_time, int) override
  {
    ObjStProps &st = obj->stProps;
    int m = (int)st.getProp(own[1], 100);
    int x = at_time(get_float(st, PROPID_EFFECT_DELTA), full_time);
    int v = st.getProp(own[0], 0) != 0 ? x : sum(m, -(long)x);
    if (v < 0)
    {
      st.setProp(own[0], 1);
      st.setProp(PROPID_EFFECT_FULL_TIME, 0);
      v = 0;
    }
    else if (v > m)
    {
      st.setProp(own[0], 0);
      st.setProp(PROPID_EFFECT_FULL_TIME, 0);
      v = m;
    }
    st.setProp(PROPID_TRANSP_NOW_RE_1, v);
    return 0;
  }
  void stop(Object *obj, int) override
  {
    ObjStProps &st = obj->stProps;
    st.setProp(PROPID_TRANSP_NOW_RE_1, st.getProp(own[1], 100));
    st.delProp(own[0]);
  }
  bool saveTo(Object *src, ObjStProps &st, ObjDynProps &) override
  {
    copy_num(src->stProps, st, own[1]);
    copy_num(src->stProps, st, own[0]);
    return true;
  }
};

// --- expand -------------------------------------------------------------
class ExpandEffect final : public StdEffectBase
{
public:
  ExpandEffect() : StdEffectBase("expand") {}

  int start(Object *obj, bool) override
  {
    obj->stProps.setProp(PROPID_VZ_SIZE, -65536L); // visible width unrestricted, height 0
    if (!obj->re) return EFFECT_START_AGAIN;
    storeRate(obj, PROPID_EFFECT_DELTA, obj->re->size.y);
    return EFFECT_START_OK;
  }
  int act(Object *obj, int full_time, int) override
  {
    ObjStProps &st = obj->stProps;
    int w = -1, shown = 0;
    st.getProp2x16(PROPID_VZ_SIZE, w, shown);
    int h = obj->re ? obj->re->size.y : 0;
    if (h == 0 || shown < 0 || shown > h) return EFFECT_STOP_FINISH;
    int v = at_time(get_float(st, PROPID_EFFECT_DELTA), full_time);
    if (v > h) v = h + 1; // one more act, then the finish
    st.setProp(PROPID_VZ_SIZE, (long)(int32_t)(((uint32_t)w << 16) | ((uint32_t)v & 0xFFFF)));
    mark_scene_changed(obj);
    return 0;
  }
  void stop(Object *obj, int reason) override
  {
    if (reason != EFFECT_STOP_RESET && reason != EFFECT_STOP_FINISH) return;
    obj->stProps.delProp(PROPID_VZ_SIZE);
    mark_scene_changed(obj);
  }
  bool saveTo(Object *src, ObjStProps &st, ObjDynProps &) override
  {
    copy_num(src->stProps, st, PROPID_VZ_SIZE);
    return true;
  }
};

// --- move ---------------------------------------------------------------
class MoveEffect final : public StdEffectBase
{
public:
  MoveEffect() : StdEffectBase("move", "effectMovePosSaveX", "effectMovePosSaveY", "effectMoveSizeSaveX", "effectMoveSizeSaveY")
  {
  }

  int start(Object *obj, bool again) override
  {
    // The first call waits one frame for the layout.
    if (!obj->re || !again) return EFFECT_START_AGAIN;
    ObjStProps &st = obj->stProps;
    IPoint2 at = obj->calcObjPos(true, nullptr);
    st.setProp(own[0], at.x);
    st.setProp(own[1], at.y);
    bool moves = rateOrNone(obj, PROPID_E_MOVE_X);
    moves = rateOrNone(obj, PROPID_E_MOVE_Y) || moves;
    if (moves) write_int2(obj, PROPID_POS, at.x, at.y);
    st.setProp(own[2], obj->re->size.x);
    st.setProp(own[3], obj->re->size.y);
    rateOrNone(obj, PROPID_E_SIZE_X);
    rateOrNone(obj, PROPID_E_SIZE_Y);
    return EFFECT_START_OK;
  }
  int act(Object *obj, int full_time, int) override
  {
    ObjStProps &st = obj->stProps;
    if (full_time > st.getProp(PROPID_EFFECT_TIME, 0)) return EFFECT_STOP_FINISH;
    auto at = [&](int rate_id, int saved) { return at_time(get_float(st, rate_id), full_time, st.getProp(own[saved], 0)); };
    write_int2(obj, PROPID_POS, at(PROPID_E_MOVE_X, 0), at(PROPID_E_MOVE_Y, 1));
    write_int2(obj, PROPID_SIZE, at(PROPID_E_SIZE_X, 2), at(PROPID_E_SIZE_Y, 3));
    return 0;
  }
  void stop(Object *obj, int reason) override
  {
    ObjStProps &st = obj->stProps;
    int saved[4];
    for (int i = 0; i < 4; i++) saved[i] = (int)st.getProp(own[i], 0);
    if (reason == EFFECT_STOP_RESET)
    {
      write_int2(obj, PROPID_POS, saved[0], saved[1]);
      write_int2(obj, PROPID_SIZE, saved[2], saved[3]);
    }
    else if (reason == EFFECT_STOP_FINISH)
    {
      const ObjDynProps &f = obj->finalProps;
      write_int2(obj, PROPID_POS, sum(f.getPropInt(PROPID_E_MOVE_X, 0), saved[0]),
                 sum(f.getPropInt(PROPID_E_MOVE_Y, 0), saved[1]));
      write_int2(obj, PROPID_SIZE, sum(f.getPropInt(PROPID_E_SIZE_X, 0), saved[2]),
                 sum(f.getPropInt(PROPID_E_SIZE_Y, 0), saved[3]));
    }
    else
      return;
    for (int id : {PROPID_E_MOVE_X, PROPID_E_MOVE_Y, PROPID_E_SIZE_X, PROPID_E_SIZE_Y}) st.delProp(id);
  }
  bool saveTo(Object *, ObjStProps &, ObjDynProps &) override { return false; }

private:
  // The amount's rate into the numeric property of the same id, or none for 0.
  bool rateOrNone(Object *obj, int id)
  {
    int amount = obj->finalProps.getPropInt(id, 0);
    if (amount == 0)
    {
      obj->stProps.delProp(id);
      return false;
    }
    storeRate(obj, id, amount);
    return true;
  }
};

// --- sector -------------------------------------------------------------
class SectorEffect final : public StdEffectBase
{
public:
  SectorEffect() : StdEffectBase("sector", "effectSectorStartAng1", "effectSectorStartAng2") {}

  int start(Object *obj, bool) override
  {
    if (!obj->re) return EFFECT_START_AGAIN;
    storeRate(obj, PROPID_E_ANGLE_1, obj->finalProps.getPropInt(PROPID_E_ANGLE_1, 0));
    storeRate(obj, PROPID_E_ANGLE_2, obj->finalProps.getPropInt(PROPID_E_ANGLE_2, 0));
    obj->stProps.setProp(own[0], obj->finalProps.getPropInt(PROPID_ANGLE_1, 0));
    obj->stProps.setProp(own[1], obj->finalProps.getPropInt(PROPID_ANGLE_2, 0));
    return EFFECT_START_OK;
  }
  int act(Object *obj, int full_time, int) override
  {
    ObjStProps &st = obj->stProps;
    if (full_time > st.getProp(PROPID_EFFECT_TIME, 0)) return EFFECT_STOP_FINISH;
    write_int(obj, PROPID_ANGLE_1, at_time(get_float(st, PROPID_E_ANGLE_1), full_time, st.getProp(own[0], 0)));
    write_int(obj, PROPID_ANGLE_2, at_time(get_float(st, PROPID_E_ANGLE_2), full_time, st.getProp(own[1], 0)));
    return 0;
  }
  void stop(Object *obj, int reason) override
  {
    ObjStProps &st = obj->stProps;
    int a1 = (int)st.getProp(own[0], 0), a2 = (int)st.getProp(own[1], 0);
    if (reason != EFFECT_STOP_RESET)
    {
      a1 = sum(a1, obj->finalProps.getPropInt(PROPID_E_ANGLE_1, 0));
      a2 = sum(a2, obj->finalProps.getPropInt(PROPID_E_ANGLE_2, 0));
    }
    write_int(obj, PROPID_ANGLE_1, a1);
    write_int(obj, PROPID_ANGLE_2, a2);
    for (int id : {(int)PROPID_E_ANGLE_1, (int)PROPID_E_ANGLE_2, own[0], own[1]}) st.delProp(id);
  }
  bool saveTo(Object *src, ObjStProps &st, ObjDynProps &dyn) override
  {
    for (int id : {(int)PROPID_E_ANGLE_1, (int)PROPID_E_ANGLE_2, own[0], own[1]}) copy_num(src->stProps, st, id);
    dyn.setProp(PROPID_ANGLE_1, src->finalProps.getProp(PROPID_ANGLE_1));
    dyn.setProp(PROPID_ANGLE_2, src->finalProps.getProp(PROPID_ANGLE_2));
    return true;
  }
};

namespace
{
FadeEffect fade_obj;
BlendEffect blend_obj;
PblendEffect pblend_obj;
FlashEffect flash_obj;
ExpandEffect expand_obj;
MoveEffect move_obj;
SectorEffect sector_obj;
StdEffectBase *const all_std[] = {&fade_obj, &blend_obj, &pblend_obj, &flash_obj, &expand_obj, &move_obj, &sector_obj};
} // namespace

void register_std_effect_fade()
{
  register_gui_effect(&fade_obj);
}
void register_std_effect_blend()
{
  register_gui_effect(&blend_obj);
}
void register_std_effect_pblend()
{
  register_gui_effect(&pblend_obj);
}
void register_std_effect_flash()
{
  register_gui_effect(&flash_obj);
}
void register_std_effect_expand()
{
  register_gui_effect(&expand_obj);
}
void register_std_effect_move()
{
  register_gui_effect(&move_obj);
}
void register_std_effect_sector()
{
  register_gui_effect(&sector_obj);
}
void register_all_std_effects()
{
  register_std_effect_fade();
  register_std_effect_blend();
  register_std_effect_pblend();
  register_std_effect_flash();
  register_std_effect_expand();
  register_std_effect_move();
  register_std_effect_sector();
}
IEffect *get_std_effect(const char *name)
{
  for (StdEffectBase *e : all_std)
    if (strcmp(e->effectName, name) == 0) return e;
  return nullptr;
}
} // namespace zagui
