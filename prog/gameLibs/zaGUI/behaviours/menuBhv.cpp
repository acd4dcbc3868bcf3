// The "menu" behaviour: a tree of items shown and animated one level at a time.
#include "menuBhv.h"

#include <kernel/assertion.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/stdBehaviours.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>

namespace zagui
{
// Takes the object's whole subtree out of the child lists on attach and runs it as a menu of its
// own, with the state kept in a Menu whose pointer sits in one of the object's properties.
// Shortcuts and clicks only change the selection and the level stack; timerEvent then moves
// scroll, spread and offsets toward that state, and render draws from those numbers. Detaching
// puts the items back and frees the Menu. init must run before the first attach, since build and
// getMenu use the property ids it registers.
constinit MenuBhv menuBhv_obj;
int MenuBhv::menuPtrId = -1, MenuBhv::hierLevelId = -1;
int MenuBhv::shortcutIds[MenuBhv::SC_COUNT] = {-1, -1, -1, -1, -1, -1};

void register_std_behaviour_menu()
{
  register_gui_behaviour(&menuBhv_obj);
}

using MenuOption = MenuBhv::Menu::MenuOption;

namespace
{
// Both tables are indexed by the SC_ values, so their order must match that enum.
const char *const SHORTCUT_NAMES[MenuBhv::SC_COUNT] = {"shortcutUp",   "shortcutDown", "shortcutActivate",
                                                       "shortcutBack", "shortcutHome", "shortcutEnd"};
const char *const SHORTCUT_DEFAULTS[MenuBhv::SC_COUNT] = {"Up", "Down", "Right | Enter", "Left | Esc", "Home", "End"};

// Multiplies by a 16.16 fraction, where 65536 means fully spread: 40 px at 32768 gives 20. The
// 64-bit product keeps long lists from overflowing.
int scaled(int a, int spread)
{
  return (int)(((int64_t)a * spread) >> 16);
}

// Lifts the object's children out of the tree into options, at any depth.
void build(MenuOption &opt, Object *obj, int depth)
{
  opt.obj = obj;
  const int n = obj->childrenCount();
  opt.count = n;
  opt.children = n ? new MenuOption[n] : nullptr;
  // The children are copied out first because the object's list is cleared below, while their
  // properties still have to be changed afterwards.
  std::vector<Object *> items;
  for (int i = 0; i < n; i++) items.push_back(obj->getChild(i));
  for (int i = 0; i < n; i++)
  {
    // Parent pointers into these arrays stay valid because an array is never resized after it is
    // allocated.
    opt.children[i].parent = &opt;
    build(opt.children[i], items[i], depth + 1);
  }
  obj->child.clear();
  obj->invalidateLayout();
  for (Object *c : items)
  {
    // Saves the item's properties before they are overridden; destroy pops them again, so the two
    // calls must stay paired.
    c->pushProps();
    c->props.setPropInt(MenuBhv::hierLevelId, depth);
    c->finalProps.setPropInt(MenuBhv::hierLevelId, depth);
    c->props.setProp(PROPID_RE_TYPE, "text");
    c->finalProps.setProp(PROPID_RE_TYPE, "text");
    c->applyCss(true, false);
  }
}

// Gives every item back to its object, in order, with its properties restored.
void destroy(MenuOption &opt)
{
  Object *o = opt.obj;
  for (int i = 0; i < opt.count; i++)
  {
    Object *c = opt.children[i].obj;
    c->parent = o;
    // While detached from the list an item may have missed its parent being disabled, so the flag
    // and the modal count are brought up to the parent's before its own children are handled.
    if (o->stProps.testBits(ObjStProps::BIT_DISABLED | ObjStProps::BIT_PARENT_DISABLED))
      c->stProps.bits |= ObjStProps::BIT_PARENT_DISABLED;
    while (o->modalDisableCount > c->modalDisableCount) c->incModalDisable();
    o->child.push_back(c);
    destroy(opt.children[i]);
  }
  delete[] opt.children;
  opt.children = nullptr;
  for (int i = 0; i < o->childrenCount(); i++) o->getChild(i)->popProps();
  opt.count = 0;
}

// Text that is present but not numeric yields 0, not def; "12px" yields 12.
int prop_int(const Object *o, const char *name, int def)
{
  const char *t = o->finalProps.getProp(add_prop_name_id(name));
  return t ? (int)strtol(t, nullptr, 10) : def;
}

float prop_float(const Object *o, const char *name, float def)
{
  const char *t = o->finalProps.getProp(add_prop_name_id(name));
  return t ? (float)strtod(t, nullptr) : def;
}

// Items are in no child list, so their render element is created on first draw and placed by hand
// each time.
void draw_at(Object *o, int x, int y, int pass)
{
  if (!o->re)
  {
    o->renderCreate();
    o->recalcSize(false);
  }
  if (!o->re) return;
  o->re->updatePos(IPoint2{x, y}, o, -1, -1);
  o->renderObjOffset(pass, 0, 0, false);
}
} // namespace

bool MenuBhv::init()
{
  if (!StdBhvBase::init()) return false;
  menuPtrId = add_prop_name_id("menu~ptr");
  hierLevelId = add_prop_name_id("hierLevel");
  for (int i = 0; i < SC_COUNT; i++) shortcutIds[i] = add_prop_name_id(SHORTCUT_NAMES[i]);
  return true;
}

MenuBhv::Menu *MenuBhv::getMenu(const Object *obj) const
{
  return (Menu *)obj->stProps.getProp(menuPtrId, 0);
}

int MenuBhv::onAttach(Object *obj)
{
  if (getMenu(obj))
  {
    ZAR_ASSERT_FAIL("obj->stProps.getPropVoidPtr(menuPtrId)==NULL");
    return 0;
  }
  Menu *m = new Menu;
  build(m->root, obj, 0);
  m->cur = &m->root;
  m->itemHeight = prop_int(obj, "item-height", 20);
  m->selTopOfs = prop_int(obj, "selection-top-ofs", 40);
  m->slideRate = prop_float(obj, "slide-rate", 50);
  m->levelSlideRate = prop_float(obj, "menu-slide-rate", 200);
  m->expandRate = prop_float(obj, "expand-rate", 1.5f);
  m->hideRate = prop_float(obj, "hide-rate", 4);

  Object *bar = obj->scene->createObject(obj, -1, -1);
  obj->scene->objectPool.addEntity(bar);
  bar->props.setProp(PROPID_TAG, "markBar");
  bar->props.setProp(PROPID_POSITION, "absolute");
  bar->props.setPropInt(PROPID_HEIGHT, m->itemHeight);
  bar->props.setPropInt(PROPID_WIDTH, 100);
  bar->applyCss(true, false);
  bar->renderCreate();
  bar->recalcSize(false);
  m->bar = bar;
  obj->stProps.setProp(menuPtrId, (long)m);
  return 6;
}

void MenuBhv::onDetach(Object *obj)
{
  // The default of -1 tells a property that was never set from a stored null, which returns
  // quietly below.
  if (obj->stProps.getProp(menuPtrId, -1) == -1)
  {
    ZAR_ASSERT_FAIL("obj->stProps.getPropVoidPtr(menuPtrId)!=NULL");
    return;
  }
  Menu *m = getMenu(obj);
  // The property goes first, so getMenu finds nothing while the tree is being rebuilt.
  obj->stProps.delProp(menuPtrId);
  if (!m) return;
  if (m->bar) obj->scene->objectPool.delEntity(m->bar);
  destroy(m->root);
  delete m;
}

void MenuBhv::regHotKeys(Object *obj)
{
  for (int i = 0; i < SC_COUNT; i++)
  {
    const char *t = obj->finalProps.getProp(shortcutIds[i]);
    // Keeps the id from regShortcut, which processShortcut later matches against the incoming
    // combo.
    obj->stProps.setProp(shortcutIds[i], obj->scene->regShortcut(t ? t : SHORTCUT_DEFAULTS[i]));
  }
}

void MenuBhv::clearHotKeys(Object *obj)
{
  for (int i = 0; i < SC_COUNT; i++) obj->stProps.delProp(shortcutIds[i]);
}

int MenuBhv::processShortcut(Object *obj, int combo, bool pressed)
{
  Menu *m = getMenu(obj);
  if (!m)
  {
    ZAR_ASSERT_FAIL("menu");
    return 0;
  }
  if (!pressed) return 0;
  // The first matching group wins; with no match the index ends at SC_COUNT and the switch does
  // nothing.
  int which = 0;
  while (which < SC_COUNT && !ObjScene::isShortcutInGroup((int)obj->stProps.getProp(shortcutIds[which], -1), combo)) which++;
  Menu::LevelState &s = m->st;
  const int n = m->cur->count;
  switch (which)
  {
    case SC_UP:
      if (s.sel > 0) s.sel--;
      break;
    case SC_DOWN:
      if (s.sel < n - 1) s.sel++;
      break;
    case SC_HOME:
      s.sel = 0;
      break;
    case SC_END:
      if (n) s.sel = n - 1;
      break;
    case SC_ACTIVATE:
    {
      if (s.sel < 0 || s.sel >= n) break;
      MenuOption &item = m->cur->children[s.sel];
      if (!item.count) break;
      // The parent's state is saved by value before s is reset for the new level. The submenu
      // starts folded, to the right of its parent: an item 100 px wide at offset 0 puts it at 120.
      m->stack.push_back(s);
      m->prev = m->cur;
      m->cur = &item;
      const int w = item.obj->re ? item.obj->re->size.x : 0;
      s.scroll = 0, s.scrollF = 0, s.sel = 0, s.spread = 0;
      s.hofs += w + 20;
      break;
    }
    case SC_BACK:
    {
      if (!m->prev || m->stack.empty()) break;
      m->hiding = m->cur;
      m->hid = s;
      // The closing level fades from full spread even if it was still unfolding.
      m->hid.spread = 65536;
      s = m->stack.back();
      m->stack.pop_back();
      m->cur = m->hiding->parent;
      m->prev = m->cur->parent;
      // The parent's spread shrank while the submenu was open, so its scroll is recomputed to
      // match: item 3 at spread 0 gives 0, not 60, and grows back as the level unfolds.
      s.scroll = scaled(m->itemHeight * s.sel, s.spread);
      s.scrollF = (float)s.scroll;
      break;
    }
    default:
      break;
  }
  return 0;
}

int MenuBhv::mouseLBtn(Object *obj, short x, short y, bool, int)
{
  Menu *m = getMenu(obj);
  if (!m)
  {
    ZAR_ASSERT_FAIL("menu");
    return 0;
  }
  for (int i = 0; i < m->cur->count; i++)
    if (m->cur->children[i].obj->hitTest(x, y))
    {
      m->st.sel = i;
      break;
    }
  return 0;
}

bool MenuBhv::timerEvent(Object *obj, float dt)
{
  Menu *m = getMenu(obj);
  if (!m)
  {
    ZAR_ASSERT_FAIL("menu");
    return false;
  }
  Menu::LevelState &s = m->st;
  // What the draw reads of the steps below: a step that moves any of it is
  // a frame to draw, though nothing is marked changed.
  auto drawn = [&]
  {
    // Anything render starts to read from the animated state must be added here, or its changes
    // will not request a redraw.
    int v[6] = {s.scroll, s.spread, s.hofs, m->hid.spread, m->hid.hofs, m->bar && m->bar->re ? m->bar->re->size.x : 0};
    uint64_t h = m->stack.size();
    for (int x : v) h = h * 1000003u + (uint32_t)x;
    for (const Menu::LevelState &e : m->stack) h = (h * 1000003u + (uint32_t)e.spread) * 1000003u + (uint32_t)e.hofs;
    return h;
  };
  const uint64_t before = drawn();
  // 1. The scroll follows the selection.
  int scroll_diff = 0;
  const int target = scaled(m->itemHeight * s.sel, s.spread);
  if (target != s.scroll)
  {
    // The position is kept as a float because a step can be under a pixel: 50 px/s over 0.016 s is
    // 0.8, which an integer would drop every time.
    const float d = target - s.scrollF, step = m->slideRate * dt;
    scroll_diff = target - s.scroll;
    if (step > fabsf(d))
      s.scroll = target, s.scrollF = (float)target;
    else
    {
      s.scrollF += d > 0 ? step : -step;
      s.scroll = (int)s.scrollF;
    }
  }
  // 2-4. The level above collapses, this one spreads, a closed one fades.
  if (m->prev && !m->stack.empty())
  {
    int &e = m->stack.back().spread;
    // At the default rate of 4 a full level collapses in a quarter of a second.
    e -= (int)(dt * 65536 * m->hideRate);
    if (e < 0) e = 0;
  }
  s.spread += (int)(dt * 65536 * m->expandRate);
  if (s.spread > 65536) s.spread = 65536;
  if (m->hiding && m->hid.spread)
  {
    m->hid.spread -= (int)(dt * 65536 * m->hideRate);
    if (m->hid.spread <= 0) m->hiding = nullptr, m->hid.spread = 0;
  }
  // 5. Every level slides by the same step until the visible one is home.
  const int v = m->prev && !m->stack.empty() ? m->stack.back().hofs : s.hofs;
  // With a submenu open, v is the parent's offset, so the parent rests at 0 and the submenu beside
  // it. Opening a third level from offsets 0 and 120 slides everything left by 120; going back
  // slides it right again.
  if (v)
  {
    int step = (int)(dt * m->levelSlideRate);
    if (step > abs(v)) step = abs(v);
    // A short frame truncates to 0, so at least one pixel is taken to keep the slide from
    // stalling. The cap above prevents overshoot.
    if (step < 1) step = 1;
    if (v < 0) step = -step;
    for (Menu::LevelState &e : m->stack) e.hofs -= step;
    s.hofs -= step;
    m->hid.hofs -= step;
  }
  // 6-7. The bar spans the selected item and the level's offset.
  if (m->cur->count && s.sel >= 0 && s.sel < m->cur->count && m->bar && m->bar->re)
    if (IRenderElem *ire = m->cur->children[s.sel].obj->re)
    {
      // The bar starts at the menu's left edge, so the offset is added: an 80 px item at offset
      // 120 needs 200.
      const int want = ire->size.x + s.hofs;
      int &w = m->bar->re->size.x;
      if (w != want)
      {
        if (!scroll_diff)
          w = want;
        else
        {
          // The width closes faster as the scroll nears its target: 20 px away takes 1/40 of the
          // gap, 1 px away takes half. Once the scroll has arrived, the branch above sets the
          // exact width.
          const float k = 0.5f / abs(scroll_diff);
          w += (int)((want - w) * (k < 1 ? k : 1));
        }
      }
    }
  if (drawn() != before) note_draw_change();
  return false;
}

bool MenuBhv::render(Object *obj, int pass, Tab<Object *> &)
{
  Menu *m = getMenu(obj);
  if (!m)
  {
    ZAR_ASSERT_FAIL("menu");
    return false;
  }
  if (!m->cur->count || !obj->re) return false;
  const Menu::LevelState &s = m->st;
  // Subtracting the scroll holds the selected row at selTopOfs. With the defaults and item 3 fully
  // spread, scroll is 60, the list starts at -20 and the item lands at 40, where the bar is drawn.
  const int x0 = obj->re->pos.x, y0 = obj->re->pos.y + m->selTopOfs - s.scroll;
  obj->renderObjOffset(pass, 0, 0, false);
  if (m->bar && m->bar->re)
  {
    m->bar->re->updatePos(IPoint2{x0, y0 + s.scroll}, m->bar, -1, -1);
    m->bar->renderObjOffset(pass, 0, 0, false);
  }
  for (int i = 0; i < m->cur->count; i++)
    draw_at(m->cur->children[i].obj, x0 + s.hofs, y0 + scaled(m->itemHeight * i, s.spread), pass);
  if (m->prev && !m->stack.empty())
  {
    const Menu::LevelState &e = m->stack.back();
    if (!e.spread)
    {
      // A fully collapsed parent shows just the item that was opened; until then its rows close in
      // around that item.
      if (e.sel >= 0 && e.sel < m->prev->count) draw_at(m->prev->children[e.sel].obj, x0 + e.hofs, y0 + s.scroll, pass);
    }
    else
      for (int j = 0; j < m->prev->count; j++)
        draw_at(m->prev->children[j].obj, x0 + e.hofs, y0 + s.scroll + scaled((j - e.sel) * m->itemHeight, e.spread), pass);
  }
  if (m->hiding)
    for (int j = 0; j < m->hiding->count; j++)
      draw_at(m->hiding->children[j].obj, x0 + m->hid.hofs,
              y0 + s.scroll + scaled((j - m->hid.sel) * m->itemHeight, m->hid.spread), pass);
  return true;
}
} // namespace zagui
