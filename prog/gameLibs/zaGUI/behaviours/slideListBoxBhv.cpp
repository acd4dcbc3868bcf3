// The "listbox+slide" behaviour's singleton, its registration, selection
// by pointer, activation shortcut and commands.
#include "slideListBoxBhv.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/stdBehaviours.h>

#include <osApiWrappers/localConv.h>

namespace zagui
{
// Keeps one child of a list selected and reports when a click or shortcut acts on it. The choice
// is held twice, as the child's selected mark and as the list's itemSel number; clicks and
// commands both go through select, which writes the two together. init has to register the two
// property ids before other methods use them. State of a single list sits in that object's
// properties, because this one instance serves them all.
constinit SlideListBoxBhv slideListBoxBhv_obj;

void register_std_behaviour_slideList_box()
{
  register_gui_behaviour(&slideListBoxBhv_obj);
}

static const int COVERED_OR_OUTSIDE = 0x20000000 | 0x40000000;
static const uint32_t DOUBLE_CLICK = 0x80000000u;

bool SlideListBoxBhv::init()
{
  if (!StdBhvBase::init()) return false;
  alignPointId = add_prop_name_id(":slide_list_box_align_point");
  shortcutActivateId = add_prop_name_id("shortcutActivate");
  return true;
}

static bool is_yes(const ObjDynProps &p, int id)
{
  const char *t = p.getProp(id);
  return t && zd_stricmp(t, "yes") == 0;
}

// Walks the whole list instead of touching just the old selection, so a stray second mark is
// cleared too. An index that matches no child, such as -1, clears the marks and is stored as it
// is.
void SlideListBoxBhv::select(Object *o, int index)
{
  for (int i = 0; i < o->child.size(); i++)
  {
    Object *c = o->child[i];
    if (i == index)
      c->props.setProp(PROPID_SELECTED, "yes");
    else if (c->props.getProp(PROPID_SELECTED))
      c->props.setProp(PROPID_SELECTED, (const char *)nullptr);
    else
      continue;
    c->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  }
  o->stProps.setProp(PROPID_ITEM_SEL, index);
  o->scene->markChanged();
}

int SlideListBoxBhv::onAttach(Object *o)
{
  o->pushProps();
  int sel = -1;
  // The loop stops at the first marked child: with marks on 1 and 3, itemSel becomes 1.
  for (int i = 0; i < o->child.size() && sel < 0; i++)
    if (is_yes(o->child[i]->props, PROPID_SELECTED)) sel = i;
  o->stProps.setProp(PROPID_ITEM_SEL, sel);
  if (is_yes(o->finalProps, PROPID_FOCUS)) o->scene->selectTrg(o, false, false);
  return 0;
}

void SlideListBoxBhv::onDetach(Object *o)
{
  o->popProps();
}

int SlideListBoxBhv::mouseLBtn(Object *o, short x, short y, bool release, int state)
{
  if (state & COVERED_OR_OUTSIDE) return 0;
  int hit = -1;
  // Goes from the last child down, so where two children overlap the later one takes the click.
  for (int i = o->child.size() - 1; i >= 0 && hit < 0; i--)
  {
    Object *c = o->child[i];
    if (c->re && !c->stProps.testBits(ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE) && c->re->pointInObj(x, y)) hit = i;
  }
  if (hit < 0) return 0;
  // A press on a child is claimed but changes nothing; the selection waits for the release.
  if (!release) return BHV_RES_HANDLED;
  select(o, hit);
  const int ev = ((uint32_t)state & DOUBLE_CLICK) ? EVENT_DBL_CLICK : EVENT_CHANGE_VALUE;
  o->autoSendEvent(ev, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 0x3, -1);
  return BHV_RES_HANDLED | BHV_RES_STOP;
}

void SlideListBoxBhv::regHotKeys(Object *o)
{
  const char *text = o->finalProps.getProp(shortcutActivateId);
  // -1 records that there is no shortcut, the same value processShortcut assumes when the property
  // is missing.
  o->stProps.setProp(shortcutActivateId, text && *text ? o->scene->regShortcut(text) : -1);
}

void SlideListBoxBhv::clearHotKeys(Object *o)
{
  o->stProps.delProp(shortcutActivateId);
}

int SlideListBoxBhv::processShortcut(Object *o, int combo, bool pressed)
{
  if (!ObjScene::isShortcutInGroup((int)o->stProps.getProp(shortcutActivateId, -1), combo)) return 0;
  if (pressed) o->autoSendEvent(EVENT_DBL_CLICK, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 0x3, -1);
  return BHV_RES_HANDLED | BHV_RES_STOP;
}

bool SlideListBoxBhv::onCmd(Object *o, int cmd, int type, void *data)
{
  if (type != CMDTYPE_INT || !data) return false;
  const int v = *(const int *)data;
  switch (cmd)
  {
    case BHVCMD_SET_VALUE:
      // With three children, -1 to 2 are accepted; -1 clears the selection.
      if (v < -1 || v >= o->child.size()) return false;
      select(o, v);
      return true;
    case BHVCMD_GET_VALUE:
      *(int *)data = (int)o->stProps.getProp(PROPID_ITEM_SEL, -1);
      return true;
    case CMD_SET_ALIGN_POINT:
      o->stProps.setProp(alignPointId, v);
      return true;
    default:
      return false;
  }
}
} // namespace zagui
