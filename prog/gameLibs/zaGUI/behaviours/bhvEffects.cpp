// The "effects" behaviour: effect resources shown inside GUI objects.
#include "effectsBhv.h"

#include "../layout/calculator.h"

#include <zaGUI/object.h>
#include <zaGUI/objScene.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/stdBehaviours.h>
#include <zaGUI/strHashTable.h>

#include <3d/curView.h>
#include <3d/drv3d.h>
#include <commonFx/baseEffect.h>
#include <gameRes/gameResources.h>
#include <gui/stdGuiRender.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <shaders/shaderBlock.h>
#include <shaders/shaderGlobal.h>

#include <math/mat44f.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace zagui
{
// Runs and draws one effect resource per GUI object, centred on the object's element. After a
// recalculation checkProperty compares the wanted effect name with the loaded one, clones the
// effect if it differs, and applies the one-shot placement, scalar and burst commands; render then
// advances the effect and draws it through a temporary pixel projection. Per-object records live
// in entities, and the object keeps only its slot number plus one, so onDetach has to run for a
// record to be freed early. The block ids come from register_std_behaviour_effects, and the
// screen-space variable id is looked up when an effect is cloned.
EffectsBhv effectsBhv_obj;
int EffectsBhv::fxBurstStatusId = -1;

namespace
{
constexpr unsigned EFFECT_RES_CLASS = 0x88B7A117u;
constexpr unsigned FX_TM = 0xF2642399u, FX_EMITTER_TM = 0x767A7D3Du, FX_LIFE = 0xAD509D80u, FX_SPAWN = 0x9DC28DEFu,
                   FX_RATE = 0xE400581Eu, FX_START_PHASE = 0x469AE005u, FX_RANDOM_PHASE = 0x706F5334u, FX_VELOCITY = 0xD9034E15u,
                   FX_SPAWN_DIR = 0xD29C2755u, FX_SPAWN_POS = 0x2B73EB08u, FX_NUM_PARTS = 0x61F8DE0Au, FX_SEED = 0xB89D673Cu,
                   FX_BURST = 0x242EE7B9u, FX_FINISHED = 0x68918D2Eu;
constexpr float DEG_TO_RAD = 0.017453292f;

int frameBlockId = -1, sceneBlockId = -1;
// Stays negative until an effect has been cloned and the variable found; EffectEnt::render draws
// nothing while it is negative.
int screenSpaceVarId = -1;
bool screenSpaceMissingReported = false;

// Both string sets of the object, then its changed bit and the scene's.
void set_both(Object *obj, int id, const char *text)
{
  // Both calls stand apart from the test below because a short-circuiting || would skip the write
  // to the final set once the first one reported a change.
  const bool a = obj->props.setProp(id, text), b = obj->finalProps.setProp(id, text);
  obj->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  if ((a || b) && obj->scene) obj->scene->markChanged();
}

// Unlike set_both this raises no changed bit on the object or the scene: consuming a command is
// bookkeeping, and marking it would ask for further work after each command.
void remove_command(Object *obj, int id)
{
  obj->props.setProp(id, (const char *)nullptr);
  obj->finalProps.setProp(id, (const char *)nullptr);
}

// A vector command: the components given, the defaults for the others.
bool read_vec(Object *obj, int id, Point3 &v, const Point3 &def)
{
  // The defaults go in before parsing, so a scale command that gives only x = 2 yields (2, 1, 1).
  // When the command is absent v is left untouched and the caller must not use it.
  const char *text = obj->finalProps.getProp(id);
  if (!text) return false;
  v = def;
  Calculator::parseStrP3(*obj->scene->getCalculator(), obj, text, &v.x, &v.y, &v.z);
  return true;
}

bool read_float(Object *obj, int id, float &v)
{
  const char *text = obj->finalProps.getProp(id);
  if (!text) return false;
  v = 0;
  Calculator::parseStrP3(*obj->scene->getCalculator(), obj, text, &v, nullptr, nullptr);
  return true;
}

TMatrix translation(const Point3 &p)
{
  TMatrix m = TMatrix::IDENT;
  m.setcol(3, p);
  return m;
}

// Unset entries keep the identity's values, so the result scales about the origin and moves
// nothing.
TMatrix diagonal(const Point3 &s)
{
  TMatrix m = TMatrix::IDENT;
  m.m[0][0] = s.x, m.m[1][1] = s.y, m.m[2][2] = s.z;
  return m;
}

// Column vectors: the image of (x, y, z) is m * p; each rotation maps the
// coordinates as the GUI's markup expects (degrees, X then Y then Z).
TMatrix rotation(const Point3 &deg)
{
  // Each factor is multiplied on the left, so it acts after the ones already in m. Positive angles
  // turn +Y towards -Z, +X towards +Z and +X towards -Y respectively; with y pointing up in
  // render's projection, a positive Z angle looks clockwise on the screen. A zero angle skips its
  // factor.
  TMatrix m = TMatrix::IDENT;
  if (deg.x != 0)
  {
    const float c = cosf(deg.x * DEG_TO_RAD), s = sinf(deg.x * DEG_TO_RAD);
    TMatrix r = TMatrix::IDENT;
    r.setcol(1, 0, c, -s);
    r.setcol(2, 0, s, c);
    m = r * m;
  }
  if (deg.y != 0)
  {
    const float c = cosf(deg.y * DEG_TO_RAD), s = sinf(deg.y * DEG_TO_RAD);
    TMatrix r = TMatrix::IDENT;
    r.setcol(0, c, 0, s);
    r.setcol(2, -s, 0, c);
    m = r * m;
  }
  if (deg.z != 0)
  {
    const float c = cosf(deg.z * DEG_TO_RAD), s = sinf(deg.z * DEG_TO_RAD);
    TMatrix r = TMatrix::IDENT;
    r.setcol(0, c, -s, 0);
    r.setcol(1, s, c, 0);
    m = r * m;
  }
  return m;
}

// The offset, scale and rotation commands of the effect or its emitter, each
// consumed; whether any was given.
bool place(Object *obj, int offset_id, int scale_id, int rot_id, TMatrix &offset, TMatrix &scale, TMatrix &rot)
{
  // Each matrix is replaced only when its own command is present, so sending a new rotation alone
  // keeps the earlier offset and scale. The command is removed in the same branch, which makes it
  // act once.
  Point3 v;
  bool any = false;
  if (read_vec(obj, offset_id, v, Point3{0, 0, 0})) offset = translation(v), any = true, remove_command(obj, offset_id);
  if (read_vec(obj, scale_id, v, Point3{1, 1, 1})) scale = diagonal(v), any = true, remove_command(obj, scale_id);
  if (read_vec(obj, rot_id, v, Point3{0, 0, 0})) rot = rotation(v), any = true, remove_command(obj, rot_id);
  return any;
}

void look_up_screen_space_var()
{
  screenSpaceVarId = VariableMap::getVariableId("render_in_screen_space");
  // Reported at most once per run, and not at all when shader variables are declared optional,
  // since the lookup repeats with each effect loaded.
  if (screenSpaceVarId < 0 && !zgs_all_shader_vars_optionals && !screenSpaceMissingReported)
  {
    // Without it effects cannot be drawn in the GUI: they stay inert.
    screenSpaceMissingReported = true;
    logerr("Shader variable '%s' not found.", "render_in_screen_space");
  }
}
} // namespace

// Frees what the record owns but not the record itself. Both pointers are nulled, so a second call
// is harmless, and the name must go back to strmem, where checkProperty allocated it.
void EffectsBhv::EffectEnt::clear()
{
  delete effect;
  effect = nullptr;
  if (name) strmem->free(name);
  name = nullptr;
}

bool EffectsBhv::init()
{
  if (!setBehaviourId("effects")) return false;
  // The position in this table is the index into ids, so the strings must stay in the order of the
  // P_ constants.
  static const char *const names[P_TOTAL] = {":behaviour_effects_fx_entity_id",
                                             ":behaviour_effects_fx_last_size",
                                             "fx",
                                             "fxOffset",
                                             "fxScale",
                                             "fxRot",
                                             "fxEmitterOffset",
                                             "fxEmitterScale",
                                             "fxEmitterRot",
                                             "fxLifeTime",
                                             "fxSpawn",
                                             "fxCount",
                                             "fxStartPhase",
                                             "fxRandomPhase",
                                             "fxVelocity",
                                             "fxSpawnDir",
                                             "fxSpawnPos",
                                             "fxNumParts",
                                             "fxSeed",
                                             "fxBurst"};
  for (int i = 0; i < P_TOTAL; i++) ids[i] = add_prop_name_id(names[i]);
  fxBurstStatusId = add_prop_name_id("fxBurstStatus");
  events = 0x810000u;
  return true;
}

EffectsBhv::~EffectsBhv()
{
  // Slots emptied by onDetach hold null and are skipped.
  for (EffectEnt *e : entities)
    if (e)
    {
      e->clear();
      delete e;
    }
}

int EffectsBhv::entityCount() const
{
  int n = 0;
  for (EffectEnt *e : entities) n += e != nullptr;
  return n;
}

// The property holds slot + 1, so 0 or a missing property means no record: a stored 3 is slot 2.
// The uid check rejects a number that points at another object's record, for instance after the
// slot was reused.
EffectsBhv::EffectEnt *EffectsBhv::entityOf(Object *obj) const
{
  const int slot = int(obj->stProps.getProp(ids[P_ENTITY], 0)) - 1;
  if (slot < 0 || slot >= entities.size()) return nullptr;
  EffectEnt *e = entities[slot];
  return e && e->ownerUid == obj->uid ? e : nullptr;
}

// Call it only when entityOf found nothing, since an older record of the object would not be
// released here. Freed slots are reused first; the others never move, because their numbers are
// stored in the objects.
int EffectsBhv::newEntity(Object *obj)
{
  EffectEnt *e = new EffectEnt;
  e->ownerUid = obj->uid;
  int slot;
  if (freeSlots.size())
  {
    slot = freeSlots.back();
    freeSlots.pop_back();
    entities[slot] = e;
  }
  else
  {
    slot = entities.size();
    entities.push_back(e);
  }
  obj->stProps.setProp(ids[P_ENTITY], long(slot + 1));
  return slot;
}

void EffectsBhv::afterRecalc(Object *obj, int)
{
  checkProperty(obj);
}

void EffectsBhv::checkProperty(Object *obj)
{
  EffectEnt *ent = entityOf(obj);
  const char *fx = obj->finalProps.getProp(ids[P_FX]);
  const char *newName = fx ? fx : "";
  const char *curName = ent && ent->name ? ent->name : "";
  bool changed = false;
  // An object with no fx and no record leaves here, so plain objects never get one. Names
  // differing only in case count as the same effect. A name whose resource gave no effect is
  // remembered too, so it is not requested again at each recalculation.
  if (strcasecmp(newName, curName) == 0)
  {
    if (!ent) return;
  }
  else
  {
    changed = true;
    if (!ent) ent = entities[newEntity(obj)];
    obj->stProps.setProp(ids[P_LAST_SIZE], 0L);
    // The old effect and name go before the new name is copied; newName points at the property's
    // text, not at ent->name, so it survives this.
    ent->clear();
    if (*newName)
    {
      const size_t len = strlen(newName);
      ent->name = (char *)strmem->alloc(len + 1);
      memcpy(ent->name, newName, len + 1);
      GameResource *res = get_game_resource_ex(gameres_handle(ent->name), EFFECT_RES_CLASS);
      if (BaseEffectObject *tmpl = fx_from_gameres(res))
      {
        ent->effect = tmpl->clone();
        ent->effect->setParam(FX_TM, (void *)&TMatrix::IDENT);
        ent->effect->setParam(FX_EMITTER_TM, (void *)&TMatrix::IDENT);
        look_up_screen_space_var();
      }
      // The resource is held only while its template is cloned; the record keeps the clone, not
      // the resource.
      if (res) release_game_resource(res);
    }
    // Placement of the previous effect must not carry over to the new one. Commands that arrived
    // together with the new name are applied below, after this reset.
    ent->scale = ent->rotation = ent->offset = TMatrix::IDENT;
    ent->emitterScale = ent->emitterRotation = ent->emitterOffset = ent->effectTm = TMatrix::IDENT;
    ent->burst = false;
  }

  Point3 v;
  // place stands on the left of || so its commands are consumed even when the effect has just
  // changed. The product scales first, then offsets, then rotates, so the offset itself turns:
  // offset (10, 0, 0) with a Z rotation of 90 lands at (0, -10, 0).
  if (place(obj, ids[P_OFFSET], ids[P_SCALE], ids[P_ROT], ent->offset, ent->scale, ent->rotation) || changed)
    ent->effectTm = ent->rotation * ent->offset * ent->scale;

  // Scalars as floats, vectors as Point3, counts and seeds rounded to int32.
  enum Kind
  {
    FLOAT,
    VEC,
    INT
  };
  const struct
  {
    int prop;
    unsigned param;
    Kind kind;
  } params[] = {{P_LIFE_TIME, FX_LIFE, FLOAT},
                {P_SPAWN, FX_SPAWN, FLOAT},
                {P_COUNT, FX_RATE, FLOAT},
                {P_START_PHASE, FX_START_PHASE, FLOAT},
                {P_RANDOM_PHASE, FX_RANDOM_PHASE, FLOAT},
                {P_VELOCITY, FX_VELOCITY, VEC},
                {P_SPAWN_DIR, FX_SPAWN_DIR, VEC},
                {P_SPAWN_POS, FX_SPAWN_POS, VEC},
                {P_NUM_PARTS, FX_NUM_PARTS, INT},
                {P_SEED, FX_SEED, INT}};
  // setParam receives an untyped pointer, so the kind decides which variable it points at: x, v or
  // n. A command is removed even when no effect is loaded, so it is not kept for a later one.
  for (const auto &p : params)
  {
    float x = 0;
    int32_t n = 0;
    void *value = &x;
    if (p.kind == VEC)
    {
      if (!read_vec(obj, ids[p.prop], v, Point3{0, 0, 0})) continue;
      value = &v;
    }
    else if (!read_float(obj, ids[p.prop], x))
      continue;
    // Halves round upwards: 2.5 becomes 3 and -2.5 becomes -2.
    if (p.kind == INT) n = int32_t(floorf(x + 0.5f)), value = &n;
    if (ent->effect) ent->effect->setParam(p.param, value);
    remove_command(obj, ids[p.prop]);
  }

  // Any burst value is consumed, but only yes arms the wait: the status then reads "waits" until
  // render sees the effect finish. Other values clear both the flag and the status.
  if (obj->finalProps.getProp(ids[P_BURST]))
  {
    ent->burst = obj->finalProps.cmpProp(ids[P_BURST], BSID_yes);
    set_both(obj, fxBurstStatusId, ent->burst ? "waits" : "");
    bool flag = ent->burst;
    if (ent->effect) ent->effect->setParam(FX_BURST, &flag);
    remove_command(obj, ids[P_BURST]);
  }

  // From here on changed means that the emitter matrix must be rebuilt, whether for a new effect,
  // an emitter command or a new element size.
  if (place(obj, ids[P_EMITTER_OFFSET], ids[P_EMITTER_SCALE], ids[P_EMITTER_ROT], ent->emitterOffset, ent->emitterScale,
            ent->emitterRotation))
    changed = true;

  int w = 0, h = 0;
  if (obj->re)
  {
    w = obj->re->size.x, h = obj->re->size.y;
    // Width and height share one number, 16 bits each: 300 by 200 is 300 * 65536 + 200 = 19661000.
    // Comparing it avoids rebuilding the matrix when the size stayed the same.
    const long packed = long((uint32_t(w & 0xFFFF) << 16) | uint32_t(h & 0xFFFF));
    if (obj->stProps.getProp(ids[P_LAST_SIZE], 0) != packed)
    {
      obj->stProps.setProp(ids[P_LAST_SIZE], packed);
      changed = true;
    }
  }
  if (changed && ent->effect)
  {
    // Applied from right to left: the emitter's own scale, the element's size, the offset, the
    // rotation. The offset comes after the size, so it is not multiplied by it.
    TMatrix tm = ent->emitterRotation * ent->emitterOffset * diagonal(Point3{float(w), float(h), 1}) * ent->emitterScale;
    ent->effect->setParam(FX_EMITTER_TM, &tm);
  }
}

int EffectsBhv::receiveEvent(Object *obj, int event, Object *, void *data, InitializerType)
{
  // data must point at two floats. A first value of 0.5 is stored as the width text "0.500000*pw";
  // only props is written, and the changed marks are what announce it.
  if (event != 34 || !data) return 0;
  const float *f = (const float *)data;
  char text[64];
  snprintf(text, sizeof(text), "%f*pw", f[0]);
  obj->props.setProp(PROPID_WIDTH, text);
  snprintf(text, sizeof(text), "%f*ph", f[1]);
  obj->props.setProp(PROPID_HEIGHT, text);
  obj->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  if (obj->scene) obj->scene->markChanged();
  return 2;
}

bool EffectsBhv::render(Object *obj, int, Tab<Object *> &)
{
  EffectEnt *ent = entityOf(obj);
  if (!ent) return false;
  if (ent->effect)
  {
    // A running effect moves with the time of every frame.
    note_draw_change();
    // The update and the burst check run before the test for an element, so an object without one
    // still advances its effect and can report "done".
    ent->effect->update(zagui_render_game_time);
    if (ent->burst)
    {
      bool finished = false;
      // getParam may answer with null, hence the check before reading. Clearing burst makes the
      // "done" status a single write rather than one each frame.
      const bool *r = (const bool *)ent->effect->getParam(FX_FINISHED, &finished);
      if (r && *r)
      {
        ent->burst = false;
        set_both(obj, fxBurstStatusId, "done");
      }
    }
  }
  if (!obj->re) return false;
  const IRenderElem &re = *obj->re;
  const float cx = re.pos.x + (re.size.x - (re.padding.left + re.padding.right)) * 0.5f;
  const float cy = re.pos.y + (re.size.y - (re.padding.top + re.padding.bottom)) * 0.5f;
  ent->render(cx, cy);
  return false;
}

void EffectsBhv::EffectEnt::render(float cx, float cy)
{
  if (!effect || screenSpaceVarId < 0) return;
  // An open GUI render is closed before the transforms are replaced and started again only if it
  // was open, so the caller finds it in the state it left.
  const bool restart = StdGuiRender::is_render_started();
  if (restart) StdGuiRender::end_render();
  // These are copies on purpose: the settm calls below change the matrices that the getters refer
  // to.
  const mat44f view = d3d::gettm_cref(TM_VIEW), proj = d3d::gettm_cref(TM_PROJ), world = d3d::gettm_cref(TM_WORLD);
  const CurViewRecord savedView = grs_cur_view;
  int w = 1, h = 1;
  d3d::get_target_size(w, h);
  // The sizes are divisors in the projection, so they are kept at 1 or more.
  if (w <= 0) w = 1;
  if (h <= 0) h = 1;
  const int hw = w / 2, hh = h / 2;

  grs_cur_view.tm = grs_cur_view.itm = TMatrix::IDENT;
  d3d::settm(TM_VIEW, TMatrix::IDENT);
  d3d::settm(TM_WORLD, TMatrix::IDENT);
  // An orthographic projection with the origin at the target's centre and one unit per pixel: on
  // an 800 wide target x = 400 maps to 1. The depth row squeezes z = 1 to 0.000099, close to zero.
  TMatrix4 p = {};
  p.m[0][0] = 2.f / w;
  p.m[1][1] = 2.f / h;
  p.m[2][2] = 0.0001f;
  p.m[3][2] = -0.000001f;
  p.m[3][3] = 1.f;
  d3d::settm(TM_PROJ, &p);

  // Converts from GUI coordinates, y down from the corner, to centred ones, y up. On 800 by 600
  // the point (100, 50) becomes (-300, 250).
  TMatrix tm = translation(Point3{cx - hw, hh - cy, 1}) * effectTm;
  effect->setParam(FX_TM, &tm);
  if (frameBlockId != -1) ShaderGlobal::setBlock(frameBlockId, -1);
  if (sceneBlockId != -1) ShaderGlobal::setBlock(sceneBlockId, -1);
  // Raised only around the three stages and lowered again, or effects drawn elsewhere would also
  // see the screen-space setting.
  ShaderGlobal::set_int(screenSpaceVarId, 1);
  for (unsigned stage = 0; stage < 3; stage++) effect->render(stage);
  ShaderGlobal::set_int(screenSpaceVarId, 0);

  grs_cur_view = savedView;
  d3d::settm(TM_VIEW, view);
  d3d::settm(TM_PROJ, proj);
  d3d::settm(TM_WORLD, world);
  // Both block layers are reset, not put back to what was set before this draw.
  ShaderGlobal::setBlock(-1, 0);
  ShaderGlobal::setBlock(-1, 1);
  if (restart) StdGuiRender::start_render();
}

void EffectsBhv::onDetach(Object *obj)
{
  const int slot = int(obj->stProps.getProp(ids[P_ENTITY], 0)) - 1;
  // The record is freed only if it belongs to this object; otherwise just the object's own slot
  // number is dropped. Nulling the slot before offering it for reuse keeps entityOf and the
  // destructor from touching the deleted record.
  if (EffectEnt *e = entityOf(obj))
  {
    e->clear();
    delete e;
    entities[slot] = nullptr;
    freeSlots.push_back(slot);
  }
  obj->stProps.delProp(ids[P_ENTITY]);
  obj->props.setProp(fxBurstStatusId, (const char *)nullptr);
  obj->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
}

void register_std_behaviour_effects(int frame_blk, int scene_blk)
{
  // The block ids are stored ahead of registration so they are in place for the first draw;
  // passing -1 makes render skip that block.
  frameBlockId = frame_blk;
  sceneBlockId = scene_blk;
  register_gui_behaviour(&effectsBhv_obj);
}
} // namespace zagui
