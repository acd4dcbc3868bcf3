// GUI object styles and saved property sets.
//
// The style pass merges an object's own properties, the matching style
// rules and its inline style into finalProps, then derives the numeric
// properties and state bits that layout, drawing and input read, attaches
// and detaches behaviours and picks the render element and the effect. It
// works only on objects marked changed (bit 0x400); an invisible object
// keeps a pending state refresh (bit 0x1000000) until it shows again.
#include <zaGUI/controlUtils.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/strHashTable.h>

#include "cssEntry.h"
#include "cssParser.h"

#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>

#include <math.h>
#include <new>
#include <stdlib.h>

namespace zagui
{
enum
{
  PERF_STYLED = 4,
  PERF_RULES_TRIED = 5,
  PERF_RULES_MERGED = 6,
};

// --- rule matching --------------------------------------------------------------------

// A condition without states, links or a chain is met by the object's own
// values alone: what compare finds for it, without the call and the walk.
static bool plain_condition_met(const CssEntry::Condition *c, const Object *o, const char *wildcard)
{
  for (int i = 0; i < c->props.count(); i++)
  {
    const ObjDynProps::Entry &e = c->props.entry(i);
    const char *have = o->finalProps.getProp(e.id);
    if (!have || (e.text != wildcard && have != e.text)) return false;
  }
  return true;
}

static bool rule_matches(CssEntry *rule, Object *o)
{
  const char *wildcard = o->props.getBuiltinStr(BSID_ASTERISK);
  for (int c = rule->cond.size() - 1; c >= 0; c--)
  {
    const CssEntry::Condition *k = rule->cond[c];
    if (!k->modif && !k->linkFlags && !k->linkedCssCond ? plain_condition_met(k, o, wildcard) : k->compare(o, wildcard))
      return true;
  }
  return false;
}

static int tag_bsid(const Object *o)
{
  const char *tag = o->props.getProp(PROPID_TAG);
  return tag ? (int)(tag - o->props.getStrTable()->strPoolStart) : BSID_EMPTY;
}

// --- the style pass --------------------------------------------------------------------------

void Object::applyCss(bool copy_props, bool force)
{
  if (!force && stProps.testBits(ObjStProps::BIT_FROZEN)) return;
  Tab<ObjScene::ObjBehaviourPair> pending(tmpmem);
  applyCss(scene->getCss(tag_bsid(this)), pending, copy_props, false, force);
  bool restart = true;
  scene->runBehAttach(pending, restart);
}

// finalProps becomes a copy of props in the storage it already has: the
// merge that follows grows it back to the same size each pass, so an exact
// reallocation would only free and allocate it again.
// A set holds a few entries: appending them one by one into room already
// there beats the general insertion.
template<typename T> static void copy_tab(const Tab<T> &src, Tab<T> &dst)
{
  dst.clear();
  const int n = src.size();
  if (n <= dst.capacity())
    for (int i = 0; i < n; i++) dst.push_back(src[i]);
  else if (n)
    dst.append(n, src.data(), 8);
}

static void copy_into(const ObjDynProps &src, ObjDynProps &dst)
{
  copy_tab(src.entries, dst.entries);
  copy_tab(src.bhvIds, dst.bhvIds);
  dst.presentMask = src.presentMask;
  dst.touch();
}

static int overflow_value(const ObjDynProps &p, int id)
{
  if (p.cmpProp(id, BSID_auto)) return 1;
  if (p.cmpProp(id, BSID_scroll)) return 2;
  return 0;
}

static bool has_bhv_id(const ObjDynProps &p, int id)
{
  for (int b : p.bhvIds)
    if (b == id) return true;
  return false;
}

static void set_bit(ObjStProps &st, uint32_t bit, bool on)
{
  st.bits = on ? (st.bits | bit) : (st.bits & ~bit);
}

// Texts are pooled: each value is read once and compared by address.
static bool is_text(const ObjDynProps &f, const char *v, int bsid)
{
  return v == f.getStrTable()->strPoolStart + bsid;
}

// Hidden, absent, popup and the position scheme; the position answered.
static int style_display(Object &o, const ObjDynProps &f)
{
  const char *display = f.getProp(PROPID_DISPLAY);

  if (is_text(f, display, BSID_hide))
  {
    if (!o.stProps.testBits(ObjStProps::BIT_HIDDEN))
    {
      o.stProps.bits |= ObjStProps::BIT_HIDDEN;
      o.scene->childPrepareForDel(&o, false);
    }
  }
  else if (o.stProps.testBits(ObjStProps::BIT_HIDDEN))
  {
    o.stProps.bits &= ~ObjStProps::BIT_HIDDEN;
    o.scene->markChanged();
  }
  set_bit(o.stProps, ObjStProps::BIT_POPUP, f.cmpProp(PROPID_ORDER_POPUP, BSID_yes));
  if (is_text(f, display, BSID_none))
  {
    if (!o.stProps.testBits(ObjStProps::BIT_NONE))
    {
      o.stProps.bits |= ObjStProps::BIT_NONE;
      o.scene->childPrepareForDel(&o, false);
    }
  }
  else
    o.stProps.bits &= ~ObjStProps::BIT_NONE;

  const char *position = f.getProp(PROPID_POSITION);
  int pos = 0;
  if (is_text(f, position, BSID_relative))
    pos = 1;
  else if (is_text(f, position, BSID_absolute))
    pos = 2;
  else if (is_text(f, position, BSID_root))
    pos = 3;
  else if (is_text(f, position, BSID_fixed))
    pos = 4;
  o.stProps.setProp(PROPID_POSITION, pos);
  return pos;
}

// Enabled or not, and the effect and timer times.
static void style_enable_and_times(Object &o, const ObjDynProps &f)
{
  bool disable = f.cmpProp(PROPID_ENABLE, BSID_no);
  if (disable != o.stProps.testBits(ObjStProps::BIT_DISABLED))
  {
    o.scene->setEnableChild(&o, !disable);
    o.scene->setEnable(&o, !disable, false);
  }

  if (const char *t = f.getProp(PROPID_EFFECT_TIME))
  {
    long v = strtol(t, nullptr, 10);
    o.stProps.setProp(PROPID_EFFECT_TIME, v);
    o.stProps.setProp(PROPID_TIMER_TIME, v);
  }
  else
  {
    o.stProps.delProp(PROPID_EFFECT_TIME);
    o.stProps.delProp(PROPID_TIMER_TIME);
  }
}

// Behaviours the style no longer names leave first.
static void style_drop_unnamed_bhv(Object &o, const ObjDynProps &f)
{
  bool detached = false;
  for (int i = o.bhv.size() - 1; i >= 0; i--)
    if (!has_bhv_id(f, o.bhv[i]->id))
    {
      IBehaviour *b = o.bhv[i];
      o.bhv.erase(i);
      b->onDetach(&o);
      detached = true;
    }
  if (detached) o.updateBhvCommonMask();
}

// An element of another type goes; the object waits for a new one.
static void style_render_elem(Object &o, const ObjDynProps &f)
{
  int type = o.scene->getReTypeId(f.getProp(PROPID_RE_TYPE));
  if (o.re && o.re->type != type)
  {
    if (o.stProps.testBits(ObjStProps::BIT_EFFECT_REGISTERED)) o.scene->resetEffect(&o, 2);
    if (o.re != o.re2) o.re->delRef();
    o.re = nullptr;
  }
  if (!o.re) o.stProps.bits |= ObjStProps::BIT_RE_PENDING;
}

// The transition effect, from the effect or else the transition property.
static void style_effect(Object &o, const ObjDynProps &f)
{
  int effect;
  if (const char *e = f.getProp(PROPID_EFFECT))
  {
    o.stProps.bits &= ~ObjStProps::BIT_EFFECT_FROM_TRANSITION;
    effect = get_gui_effect_id(e);
  }
  else
  {
    o.stProps.bits |= ObjStProps::BIT_EFFECT_FROM_TRANSITION;
    const char *t = f.getProp(PROPID_TRANSITION);
    effect = t ? get_gui_effect_id(t) : -1;
  }
  int old_effect = (int)o.stProps.getProp(PROPID_EFFECT, -1);
  if (effect != old_effect)
  {
    if (old_effect >= 0)
      if (IEffect *e = get_gui_effect(old_effect)) e->stop(&o, 2);
    if (effect >= 0)
      o.stProps.setProp(PROPID_EFFECT, effect);
    else
      o.stProps.delProp(PROPID_EFFECT);
  }
  if (o.props.getProp(PROPID_START_EFFECT) && o.scene->regEffectObj(&o, false))
    o.props.setProp(PROPID_START_EFFECT, (const char *)nullptr);
}

// Behaviours newly named, queued once for their attach.
static void style_attach_named_bhv(Object &o, const ObjDynProps &f, Tab<ObjScene::ObjBehaviourPair> &pending)
{
  for (int id : f.bhvIds)
  {
    bool attached = false;
    for (IBehaviour *b : o.bhv)
      if (b->id == id) attached = true;
    IBehaviour *b = attached ? nullptr : get_gui_behaviour(id);
    if (!b) continue;
    o.bhv.push_back(b);
    bool queued = false;
    for (int i = pending.size() - 1; i >= 0 && !queued; i--) queued = pending[i].obj == &o && pending[i].bhv == b;
    if (!queued) pending.push_back(ObjScene::ObjBehaviourPair{&o, b, false});
  }
}

// Overflow, the table mark, the flow and its alignment.
static void style_layout_modes(Object &o, const ObjDynProps &f)
{
  if (f.getProp(PROPID_OVERFLOW))
  {
    int v = overflow_value(f, PROPID_OVERFLOW);
    o.stProps.setProp(PROPID_OVERFLOW_X, v);
    o.stProps.setProp(PROPID_OVERFLOW_Y, v);
  }
  else
  {
    if (f.getProp(PROPID_OVERFLOW_X)) o.stProps.setProp(PROPID_OVERFLOW_X, overflow_value(f, PROPID_OVERFLOW_X));
    if (f.getProp(PROPID_OVERFLOW_Y)) o.stProps.setProp(PROPID_OVERFLOW_Y, overflow_value(f, PROPID_OVERFLOW_Y));
  }

  set_bit(o.stProps, ObjStProps::BIT_TABLE, f.cmpProp(PROPID_TAG, BSID_table));

  const char *flow_text = f.getProp(PROPID_FLOW);
  int flow = 1;
  if (is_text(f, flow_text, BSID_vertical))
    flow = 8;
  else if (is_text(f, flow_text, BSID_v_flow))
    flow = 32;
  else if (is_text(f, flow_text, BSID_horizontal))
    flow = 4;
  else if (is_text(f, flow_text, BSID_h_flow))
    flow = 16;
  o.stProps.setProp(PROPID_FLOW, flow);
  const char *align_text = f.getProp(PROPID_FLOW_ALIGN);
  int align = 0;
  if (is_text(f, align_text, BSID_center))
    align = 1;
  else if (is_text(f, align_text, BSID_reverse) || is_text(f, align_text, BSID_bottom) || is_text(f, align_text, BSID_right))
    align = 2;
  o.stProps.setProp(PROPID_FLOW_ALIGN, align);
}

// A change asked to reach the children.
static void style_hier_invalidate(Object &o, const ObjDynProps &f)
{
  if (f.getProp(PROPID_CSS_HIER_INVALIDATE))
  {
    bool allow = true;
    send_cmd_to_bhv(&o, BHVCMD_MARK_CHANGED, CMDTYPE_BOOL, &allow);
    if (allow)
    {
      bool all = f.cmpProp(PROPID_CSS_HIER_INVALIDATE, BSID_all);
      for (Object *c : o.child)
        if (all)
          c->markFullChanged();
        else
        {
          bool ok = true;
          send_cmd_to_bhv(c, BHVCMD_MARK_CHANGED, CMDTYPE_BOOL, &ok);
          if (ok) c->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
        }
    }
  }
}

// The rotation angle, when the property asks for one.
static void style_rotation(Object &o, const ObjDynProps &f)
{
  if (const char *rot = f.getProp(PROPID_ROTATION))
  {
    o.rotationCs = f.getPropInt(PROPID_ROTATION_CS, 0);
    if (o.rotationCs >= -1)
    {
      o.rotAngle = (float)fmod(strtod(rot, nullptr), 360.0) * 0.017453294f;
      if (fabsf(o.rotAngle) < 1e-6f) o.rotationCs = -2;
    }
  }
  else
    o.rotationCs = -2;
}

void Object::applyStyleDerived(Tab<ObjScene::ObjBehaviourPair> &pending, bool parent_invisible, bool &invisible)
{
  // The groups in this order: a later one reads what an earlier one set.
  const ObjDynProps &f = finalProps;
  const int pos = style_display(*this, f);
  invisible = stProps.testBits(ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE) || parent_invisible;
  style_enable_and_times(*this, f);
  // Out of flow: both line values are saved and restored on return.
  if (pos == 2 || pos == 3)
  {
    if (lineN != -2 && colN != -2)
    {
      stProps.setProp(PROPID_LASTLINEN, lineN);
      savedColN = colN;
      lineN = colN = -2;
    }
  }
  else if (lineN == -2 || colN == -2)
  {
    lineN = (int16_t)stProps.getProp(PROPID_LASTLINEN, lineN);
    stProps.delProp(PROPID_LASTLINEN);
    if (savedColN != NO_SAVED_COL) colN = savedColN;
    savedColN = NO_SAVED_COL;
  }

  style_drop_unnamed_bhv(*this, f);
  stProps.bits |= ObjStProps::BIT_STATE_REFRESH;
  style_render_elem(*this, f);
  style_effect(*this, f);
  style_attach_named_bhv(*this, f, pending);
  style_layout_modes(*this, f);
  style_hier_invalidate(*this, f);
  style_rotation(*this, f);
}

void Object::applyCss(GenSlice<CssEntry *> rules, Tab<ObjScene::ObjBehaviourPair> &pending, bool copy_props,
                      bool parent_invisible, bool force)
{
  applyCssWalk(&rules, pending, copy_props, parent_invisible, force);
}

void Object::applyCssWalk(const GenSlice<CssEntry *> *given, Tab<ObjScene::ObjBehaviourPair> &pending, bool copy_props,
                          bool parent_invisible, bool force)
{
  // validate's own shortcut for an object found live since the last
  // deletion, taken here without the call: the walk visits every object.
  static ZaguiExtendedChecker &checker = get_object_checker();
  if (debug_watermark != WATERMARK || liveUid != uid || liveAtDeletions != checker.deletions()) validate();
  if (!force && stProps.testBits(ObjStProps::BIT_FROZEN)) return;
  bool changed = stProps.testBits(ObjStProps::BIT_OBJ_CHANGED);
  bool invisible;
  if (changed)
  {
    // Nothing has touched props since the parent's walk reached this child,
    // so the slice of its tag is the one the parent would have passed.
    GenSlice<CssEntry *> rules = given ? *given : scene->getCss(tag_bsid(this));
    stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
    invalidateLayout();
    perf_counters[PERF_STYLED]++;
    if (copy_props) copy_into(props, finalProps);
    for (int i = 0; i < rules.size(); i++)
    {
      perf_counters[PERF_RULES_TRIED]++;
      if (!rule_matches(rules[i], this)) continue;
      perf_counters[PERF_RULES_MERGED]++;
      finalProps.addProps(rules[i]->props);
    }
    loadCssStyle();
    finalProps.addProps(inlineStyleProps);
    applyStyleDerived(pending, parent_invisible, invisible);
  }
  else
    invisible = stProps.testBits(ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE) || parent_invisible;

  if (!invisible && stProps.testBits(ObjStProps::BIT_STATE_REFRESH))
  {
    set_bit(stProps, ObjStProps::BIT_TAB_STOP, finalProps.cmpProp(PROPID_TAB_STOP, BSID_yes));
    if (props.cmpProp(PROPID_FOCUS, BSID_yes))
    {
      scene->selectTrg(this, false, false);
      props.setProp(PROPID_FOCUS, (const char *)nullptr);
    }
    set_bit(stProps, ObjStProps::BIT_SELECTED_BORDER, finalProps.cmpProp(PROPID_SELECT_BORDER, BSID_yes));
    set_bit(stProps, ObjStProps::BIT_APP_WINDOW, finalProps.getProp(PROPID_APP_WINDOW) != nullptr);
    bool transparent = scene->inputTransparentDefault ? !finalProps.cmpProp(PROPID_INPUT_TRANSP, BSID_no)
                                                      : finalProps.cmpProp(PROPID_INPUT_TRANSP, BSID_yes);
    set_bit(stProps, ObjStProps::BIT_INPUT_TRANSPARENT, transparent);
    stProps.bits &= ~ObjStProps::BIT_STATE_REFRESH;
    invalidateLayout();
    if (re) re->applyedCss(this, true);
  }

  // A live object with nothing to restyle or refresh: its visit would do
  // nothing but visit its children.
  // The count is read each time: a visit may delete objects.
  auto idle = [](const Object *c)
  {
    return !(c->stProps.bits & (ObjStProps::BIT_OBJ_CHANGED | ObjStProps::BIT_STATE_REFRESH)) &&
           c->debug_watermark == WATERMARK && c->liveUid == c->uid && c->liveAtDeletions == checker.deletions();
  };
  for (int i = 0; i < child.size(); i++)
  {
    Object *c = child[i];
    if (idle(c))
    {
      // An idle leaf, or an idle object whose children are all idle leaves
      // (a row of cells, a control's parts): the walk below would do nothing.
      bool twig = true;
      for (const Object *g : c->child)
        if (g->child.size() || !idle(g))
        {
          twig = false;
          break;
        }
      if (twig) continue;
    }
    c->applyCssWalk(nullptr, pending, copy_props, invisible, false);
  }

  if (changed && (bhvCommonMask & 0x80000000u))
    for (int i = 0; i < bhv.size(); i++)
      if (bhv[i]->events & 0x80000000u) bhv[i]->onCssApplied(this);
}

void Object::copyPropsToFinal()
{
  props.copyTo(finalProps);
  for (Object *c : child) c->copyPropsToFinal();
}

void Object::loadCssStyle()
{
  const char *style = props.getProp(PROPID_STYLE);
  if (!style) return;
  if (ObjScene::IInlineStyleParser *parser = scene->getInlineStyleParser())
    parser->parseInlineStyle(this, style, inlineStyleProps);
  else
  {
    CssErrorInformer informer(scene);
    ParserCssStyle inline_parser(inlineStyleProps, &informer);
    inline_parser.parseStyleString(style);
  }
  props.setProp(PROPID_STYLE, (const char *)nullptr);
}

// --- saved property sets ------------------------------------------------------------------------

void Object::pushProps()
{
  SavedProps *s = new (uimem->alloc(sizeof(SavedProps))) SavedProps(props.getStrTable());
  props.copyTo(s->props);
  stProps.copyTo(s->stProps);
  s->lineN = lineN, s->colN = colN, s->savedColN = savedColN;
  s->next = savedProps;
  savedProps = s;
}

void Object::popProps()
{
  validate();
  SavedProps *s = savedProps;
  if (!s)
  {
    scene->errorMessage(ObjScene::MSG_WARNING, "no props to pop: %p", (void *)this);
    return;
  }
  savedProps = s->next;
  s->props.copyTo(props);
  scene->removeEffectDependences(this, true);
  lineN = s->lineN, colN = s->colN, savedColN = s->savedColN;
  s->stProps.copyTo(stProps);
  s->~SavedProps();
  memfree_anywhere(s);
}

int Object::savedPropsDepth() const
{
  int n = 0;
  for (SavedProps *s = savedProps; s; s = s->next) n++;
  return n;
}

Object *Object::searchNearestParentCss(const char *selector)
{
  CssEntry rule(scene->getStrTable());
  if (!scene->parseCssCond(selector, rule)) return nullptr;
  for (Object *a = parent; a; a = a->parent)
    if (rule_matches(&rule, a)) return a;
  return nullptr;
}

// --- letter-case dependence ---------------------------------------------------------------------

static bool case_clean(Object *obj, const ObjDynProps &p)
{
  bool ok = true;
  for (int i = 0; i < p.count(); i++)
  {
    const ObjDynProps::Entry &e = p.entry(i);
    const char *mine = obj->props.getProp(e.id);
    if (!mine || !e.text || mine == e.text || zd_stricmp(mine, e.text) != 0) continue;
    logmessage(LOGLEVEL_ERR, "CSS case-sensitivity dependence: prop=<%s> objval=<%s> cssval=<%s>", get_prop_name_by_id(e.id),
               mine, e.text);
    ok = false;
  }
  return ok;
}

bool CssEntry::testCaseSensitivity(Object *obj)
{
  bool ok = case_clean(obj, props);
  for (Condition *c : cond)
    for (Condition *x = c; x; x = x->linkedCssCond) ok &= case_clean(obj, x->props);
  return ok;
}

static bool case_walk(Object *o)
{
  bool ok = true;
  GenSlice<CssEntry *> rules = o->scene->getCss(tag_bsid(o));
  for (int i = 0; i < rules.size(); i++) ok &= rules[i]->testCaseSensitivity(o);
  for (Object *c : o->child) ok &= case_walk(c);
  return ok;
}

bool Object::testCssCaseSensitivity()
{
  // No rule can answer for any tag: nothing to compare anywhere in the subtree.
  return !scene->mayHaveCss() || case_walk(this);
}
} // namespace zagui
