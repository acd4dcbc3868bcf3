// GUI object styles, saved property sets and events.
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

void Object::applyStyleDerived(Tab<ObjScene::ObjBehaviourPair> &pending, bool parent_invisible, bool &invisible)
{
  ObjDynProps &f = finalProps;
  // Texts are pooled: each value is read once and compared by address.
  const char *pool = f.getStrTable()->strPoolStart;
  auto is = [pool](const char *v, int bsid) { return v == pool + bsid; };
  const char *display = f.getProp(PROPID_DISPLAY);

  if (is(display, BSID_hide))
  {
    if (!stProps.testBits(ObjStProps::BIT_HIDDEN))
    {
      stProps.bits |= ObjStProps::BIT_HIDDEN;
      scene->childPrepareForDel(this, false);
    }
  }
  else if (stProps.testBits(ObjStProps::BIT_HIDDEN))
  {
    stProps.bits &= ~ObjStProps::BIT_HIDDEN;
    scene->markChanged();
  }
  set_bit(stProps, ObjStProps::BIT_POPUP, f.cmpProp(PROPID_ORDER_POPUP, BSID_yes));
  if (is(display, BSID_none))
  {
    if (!stProps.testBits(ObjStProps::BIT_NONE))
    {
      stProps.bits |= ObjStProps::BIT_NONE;
      scene->childPrepareForDel(this, false);
    }
  }
  else
    stProps.bits &= ~ObjStProps::BIT_NONE;

  const char *position = f.getProp(PROPID_POSITION);
  int pos = 0;
  if (is(position, BSID_relative))
    pos = 1;
  else if (is(position, BSID_absolute))
    pos = 2;
  else if (is(position, BSID_root))
    pos = 3;
  else if (is(position, BSID_fixed))
    pos = 4;
  stProps.setProp(PROPID_POSITION, pos);

  invisible = stProps.testBits(ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE) || parent_invisible;

  bool disable = f.cmpProp(PROPID_ENABLE, BSID_no);
  if (disable != stProps.testBits(ObjStProps::BIT_DISABLED))
  {
    scene->setEnableChild(this, !disable);
    scene->setEnable(this, !disable, false);
  }

  if (const char *t = f.getProp(PROPID_EFFECT_TIME))
  {
    long v = strtol(t, nullptr, 10);
    stProps.setProp(PROPID_EFFECT_TIME, v);
    stProps.setProp(PROPID_TIMER_TIME, v);
  }
  else
  {
    stProps.delProp(PROPID_EFFECT_TIME);
    stProps.delProp(PROPID_TIMER_TIME);
  }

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

  bool detached = false;
  for (int i = bhv.size() - 1; i >= 0; i--)
    if (!has_bhv_id(f, bhv[i]->id))
    {
      IBehaviour *b = bhv[i];
      bhv.erase(i);
      b->onDetach(this);
      detached = true;
    }
  if (detached) updateBhvCommonMask();

  stProps.bits |= ObjStProps::BIT_STATE_REFRESH;

  int type = scene->getReTypeId(f.getProp(PROPID_RE_TYPE));
  if (re && re->type != type)
  {
    if (stProps.testBits(ObjStProps::BIT_EFFECT_REGISTERED)) scene->resetEffect(this, 2);
    if (re != re2) re->delRef();
    re = nullptr;
  }
  if (!re) stProps.bits |= ObjStProps::BIT_RE_PENDING;

  int effect;
  if (const char *e = f.getProp(PROPID_EFFECT))
  {
    stProps.bits &= ~ObjStProps::BIT_EFFECT_FROM_TRANSITION;
    effect = get_gui_effect_id(e);
  }
  else
  {
    stProps.bits |= ObjStProps::BIT_EFFECT_FROM_TRANSITION;
    const char *t = f.getProp(PROPID_TRANSITION);
    effect = t ? get_gui_effect_id(t) : -1;
  }
  int old_effect = (int)stProps.getProp(PROPID_EFFECT, -1);
  if (effect != old_effect)
  {
    if (old_effect >= 0)
      if (IEffect *e = get_gui_effect(old_effect)) e->stop(this, 2);
    if (effect >= 0)
      stProps.setProp(PROPID_EFFECT, effect);
    else
      stProps.delProp(PROPID_EFFECT);
  }
  if (props.getProp(PROPID_START_EFFECT) && scene->regEffectObj(this, false))
    props.setProp(PROPID_START_EFFECT, (const char *)nullptr);

  for (int id : f.bhvIds)
  {
    bool attached = false;
    for (IBehaviour *b : bhv)
      if (b->id == id) attached = true;
    IBehaviour *b = attached ? nullptr : get_gui_behaviour(id);
    if (!b) continue;
    bhv.push_back(b);
    bool queued = false;
    for (int i = pending.size() - 1; i >= 0 && !queued; i--) queued = pending[i].obj == this && pending[i].bhv == b;
    if (!queued) pending.push_back(ObjScene::ObjBehaviourPair{this, b, false});
  }

  if (f.getProp(PROPID_OVERFLOW))
  {
    int v = overflow_value(f, PROPID_OVERFLOW);
    stProps.setProp(PROPID_OVERFLOW_X, v);
    stProps.setProp(PROPID_OVERFLOW_Y, v);
  }
  else
  {
    if (f.getProp(PROPID_OVERFLOW_X)) stProps.setProp(PROPID_OVERFLOW_X, overflow_value(f, PROPID_OVERFLOW_X));
    if (f.getProp(PROPID_OVERFLOW_Y)) stProps.setProp(PROPID_OVERFLOW_Y, overflow_value(f, PROPID_OVERFLOW_Y));
  }

  set_bit(stProps, ObjStProps::BIT_TABLE, f.cmpProp(PROPID_TAG, BSID_table));

  const char *flow_text = f.getProp(PROPID_FLOW);
  int flow = 1;
  if (is(flow_text, BSID_vertical))
    flow = 8;
  else if (is(flow_text, BSID_v_flow))
    flow = 32;
  else if (is(flow_text, BSID_horizontal))
    flow = 4;
  else if (is(flow_text, BSID_h_flow))
    flow = 16;
  stProps.setProp(PROPID_FLOW, flow);
  const char *align_text = f.getProp(PROPID_FLOW_ALIGN);
  int align = 0;
  if (is(align_text, BSID_center))
    align = 1;
  else if (is(align_text, BSID_reverse) || is(align_text, BSID_bottom) || is(align_text, BSID_right))
    align = 2;
  stProps.setProp(PROPID_FLOW_ALIGN, align);

  if (f.getProp(PROPID_CSS_HIER_INVALIDATE))
  {
    bool allow = true;
    send_cmd_to_bhv(this, BHVCMD_MARK_CHANGED, CMDTYPE_BOOL, &allow);
    if (allow)
    {
      bool all = f.cmpProp(PROPID_CSS_HIER_INVALIDATE, BSID_all);
      for (Object *c : child)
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

  if (const char *rot = f.getProp(PROPID_ROTATION))
  {
    rotationCs = f.getPropInt(PROPID_ROTATION_CS, 0);
    if (rotationCs >= -1)
    {
      rotAngle = (float)fmod(strtod(rot, nullptr), 360.0) * 0.017453294f;
      if (fabsf(rotAngle) < 1e-6f) rotationCs = -2;
    }
  }
  else
    rotationCs = -2;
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

// --- events -------------------------------------------------------------------------------------

bool Object::sendEvent(Object *target, int event, InitializerType init, void *data)
{
  bool any = false;
  for (int i = 0; i < target->bhv.size(); i++)
    if (target->bhv[i]->receiveEvent(target, event, this, data, init)) any = true;
  return any;
}

int Object::autoSendEvent(int event, InitializerType init, void *data, Object *target, Object *source, int options,
                          int host_event)
{
  int route = options;
  if (!options)
  {
    const char *n = finalProps.getProp(PROPID_NOTIFY);
    const char *pool = finalProps.getStrTable()->strPoolStart;
    if (n == pool + BSID_TILDA) return 0;
    route = n == pool + BSID_NOTSHARP ? 0x1 : 0x3;
  }
  else if (options & 0x4)
    for (int i = 0; i < bhv.size(); i++) bhv[i]->receiveEvent(this, event, this, data, init);

  if (route & 0x1)
  {
    Object *t = target ? target : parent;
    for (long n = stProps.getProp(PROPID_NOTIFY, 0); t && n > 0; n--) t = t->parent;
    if (!t) return 0;
    bool consumed = false;
    for (int i = 0; i < t->bhv.size(); i++)
      if (t->bhv[i]->receiveEvent(t, event, source ? source : this, data, init) & 0x2) consumed = true;
    if (consumed) return 1;
  }
  if ((route & 0x2) && scene->getUserEventHandler())
    scene->getUserEventHandler()->onGuiEvent(host_event >= 0 ? host_event : event, this, data, init);
  return 0;
}
} // namespace zagui
