// The "dropright-select" behaviour's singleton, its registration, the open
// list's tree, layout and drawing, input, events and commands.
#include "optionDropBoxBhv.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/stdBehaviours.h>

#include <kernel/assertion.h>
#include <osApiWrappers/localConv.h>

#include <stdio.h>

namespace zagui
{
// Turns an object whose children are options into a drop-down selector. Closed, the box draws a
// clone of the chosen option and an arrow button, both held through pointers in stProps and not as
// children, so a child index is also an option index. showListBox builds a separate tree, the
// billet, and lends the options to a list inside it; close takes them back before that tree is
// deleted. Mouse and key input is forwarded to these helper objects, and their events come back
// through receiveEvent, which accepts, cancels or opens. The box must be attached first, since
// onAttach creates the arrow and the copy that layout and drawing use.
constinit OptionDropBoxBhv optionDropBoxBhv_obj;

void register_std_behaviour_option_drop_box()
{
  register_gui_behaviour(&optionDropBoxBhv_obj);
}

namespace
{
const int COVERED_OR_OUTSIDE = 0x20000000 | 0x40000000;
const int RES_STOP = BHV_RES_HANDLED | BHV_RES_STOP;

// A re-entry guard held for one call chain and released on every way out.
struct Guard
{
  // `entered` records whether the flag was free before it is raised. A nested guard finds it taken
  // and leaves it raised on exit, so just the outermost one clears it.
  explicit Guard(bool &f) : flag(f), entered(!f) { flag = true; }
  ~Guard()
  {
    if (entered) flag = false;
  }
  bool &flag;
  bool entered;
};
// One flag per kind of input, shared by every box. While one box forwards such an event, a nested
// call to the same handler, on this or another box, returns 0 at once instead of recursing.
bool lbtn_guard = false, extbtn_guard = false, shortcut_guard = false, accesskey_guard = false;

// Helper objects are stored in stProps as integers; a missing property reads as 0 and so comes
// back as a null pointer.
Object *obj_prop(const Object *o, int id)
{
  return (Object *)o->stProps.getProp(id, 0);
}

bool disabled(const Object *o)
{
  return o->stProps.testBits(ObjStProps::BIT_DISABLED | ObjStProps::BIT_PARENT_DISABLED);
}

void changed(Object *o)
{
  o->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
}

// Appends a child with its parent link, inherited disable and modal depth.
void link(Object *parent, Object *c, int pos = -1)
{
  // A negative position, or one past the end, appends. A position equal to the size goes through
  // insert and also ends up last.
  if (pos < 0 || pos > parent->child.size())
    parent->child.push_back(c);
  else
    parent->child.insert(pos, 1, &c);
  c->parent = parent;
  parent->invalidateLayout();
  // The new child catches up with the state its parent already has. With a parent count of 2 and a
  // child count of 0, the loop raises the child twice, so that later decrements down the tree
  // balance.
  if (disabled(parent)) c->stProps.bits |= ObjStProps::BIT_PARENT_DISABLED;
  while (c->modalDisableCount < parent->modalDisableCount) c->incModalDisable();
}

void set2(Object *o, int id, const char *text)
{
  // Writes the computed set as well as the object's own, so code that reads finalProps sees the
  // text without a restyle in between.
  o->props.setProp(id, text);
  o->finalProps.setProp(id, text);
}

// An option without its own value takes its text as value.
void give_value(Object *c)
{
  // The check reads the computed properties but the result goes into the object's own, which is
  // why onCmd looks in both places when it compares values.
  if (c->finalProps.getProp(PROPID_VALUE)) return;
  c->props.setProp(PROPID_VALUE, c->finalProps.getProp(PROPID_TEXT));
}

bool is_yes(const ObjDynProps &p, int id)
{
  const char *t = p.getProp(id);
  return t && zd_stricmp(t, "yes") == 0;
}

void mark_selected(Object *box, int index)
{
  // Exactly one option at most keeps the mark. An index that matches no child, such as -1, clears
  // them all.
  for (int i = 0; i < box->child.size(); i++)
  {
    Object *c = box->child[i];
    c->props.setProp(PROPID_SELECTED, i == index ? "yes" : nullptr);
    changed(c);
  }
  box->scene->markChanged();
}
} // namespace

bool OptionDropBoxBhv::init()
{
  if (!StdBhvBase::init()) return false;
  firstRecalcId = add_prop_name_id("option_drop_box_elemnt_first_recalc");
  buttonId = add_prop_name_id("option_drop_box_elemnt_button");
  selectedId = add_prop_name_id("option_drop_box_elemnt_selected");
  rootModalId = add_prop_name_id("root-modal");
  thisId = add_prop_name_id(":option_drop_box_elemnt_this");
  billetId = add_prop_name_id(":option_drop_box_elemnt_billet");
  btnTypeId = add_prop_name_id(":option_drop_box_elemnt_btn_type");
  quickFirstRunId = add_prop_name_id("quick-first-run");
  shortcutActivateId = add_prop_name_id("shortcutActivate");
  return true;
}

Object *OptionDropBoxBhv::billet(Object *o) const
{
  return obj_prop(o, billetId);
}
Object *OptionDropBoxBhv::arrow(Object *o) const
{
  return obj_prop(o, buttonId);
}
Object *OptionDropBoxBhv::selectedCopy(Object *o) const
{
  return obj_prop(o, selectedId);
}

Object *OptionDropBoxBhv::list(Object *o) const
{
  // The shape is fixed by the link order in showListBox: the billet holds area, arrow and copy,
  // and the area holds cancel, accept, header and list. Hence the counts 3 and 4 and the index 3.
  // Adding or reordering helpers there means changing this lookup too.
  Object *b = billet(o);
  if (!b || b->child.size() != 3) return nullptr;
  Object *area = b->child[0];
  return area->child.size() == 4 ? area->child[3] : nullptr;
}

void OptionDropBoxBhv::report(Object *o, int event, void *data, InitializerType init)
{
  if (ObjScene::IUserEventNotify *h = o->scene->getUserEventHandler()) h->onGuiEvent(event, o, data, init);
}

void OptionDropBoxBhv::selectOption(Object *o, int index)
{
  // The index must be a valid child index; callers check it. The box owns the clone through
  // selectedId and frees the previous one here, so repeated selections do not pile up copies. If
  // cloning fails, the index stays recorded but no copy is shown.
  ObjScene &s = *o->scene;
  o->stProps.setProp(PROPID_ITEM_SEL, index);
  Object *copy = s.cloneObject(o->child[index], o, CLONE_FLAGS);
  if (Object *old = selectedCopy(o)) s.objectPool.delEntity(old);
  if (!copy)
  {
    o->stProps.delProp(selectedId);
    return;
  }
  o->stProps.setProp(selectedId, (long)copy);
  s.objectPool.addEntity(copy);
  // The option may carry a selected mark and a display value that hides it in the closed box. The
  // clone has to shed both to be drawn as plain content.
  copy->props.setProp(PROPID_SELECTED, (const char *)nullptr);
  copy->props.setProp(PROPID_DISPLAY, (const char *)nullptr);
  // The copy knows the box as its parent for styling and layout, but is not put into the child
  // list, where it would count as an option.
  copy->parent = o;
  copy->props.setProp(PROPID_TEXT_ALIGN, o->finalProps.getProp(PROPID_TEXT_ALIGN));
  // Styled now, so that the layout pass finds nothing new to style.
  copy->applyCss(true, false);
}

int OptionDropBoxBhv::onAttach(Object *o)
{
  ObjScene &s = *o->scene;
  s.errorMessage(ObjScene::MSG_NOTE, "attached ComboBox");
  // Opens a property level that onDetach pops again, so what is written from here on does not
  // outlive the behaviour. Each option gets the same treatment in the loop below.
  o->pushProps();
  o->stProps.pathBits |= ATTACHED;
  const char *font = o->finalProps.getProp(PROPID_FONT), *color = o->finalProps.getProp(PROPID_COLOR);
  if (!o->finalProps.getProp(PROPID_OPTION_ALIGN)) set2(o, PROPID_TEXT_ALIGN, "left");
  o->props.setProp(PROPID_FLOW, "vertical");
  o->stProps.pathBits |= MARKED;
  if (o->finalProps.getProp(PROPID_EDITABLE))
  {
    o->stProps.pathBits |= EDITABLE;
    o->props.setProp(PROPID_NOTIFY, "#");
  }
  else
    o->stProps.pathBits &= ~EDITABLE;

  int sel = -1;
  for (int i = o->child.size() - 1; i >= 0; i--)
  {
    Object *c = o->child[i];
    c->pushProps();
    // The loop runs from the end, so the last marked option wins: with options 1 and 3 both
    // marked, 3 is kept and the mark on 1 is removed.
    if (c->props.getProp(PROPID_SELECTED))
    {
      if (sel < 0)
        sel = i;
      else
        c->props.setProp(PROPID_SELECTED, (const char *)nullptr);
    }
    give_value(c);
    c->props.setProp(PROPID_DISPLAY, "none");
    changed(c);
  }
  if (sel >= 0)
    selectOption(o, sel);
  else
  {
    // Nothing is marked, so an index or a copy left in stProps from before must not survive as the
    // selection.
    o->stProps.delProp(PROPID_ITEM_SEL);
    if (Object *old = selectedCopy(o)) s.objectPool.delEntity(old);
    o->stProps.delProp(selectedId);
  }

  Object *btn = s.createObject(o, -1, -1);
  // The arrow is registered with the pool but not added to the box's children, so it never shifts
  // the option indices. onDetach deletes it.
  s.objectPool.addEntity(btn);
  btn->stProps.setProp(btnTypeId, BTN_ARROW);
  btn->props.setProp(PROPID_RE_TYPE, "9rect");
  btn->props.setProp(PROPID_TAG, "button");
  btn->props.setProp(PROPID_POSITION, "absolute");
  btn->props.setProp(PROPID_FONT, font);
  btn->props.setProp(PROPID_COLOR, color);
  btn->props.setProp(PROPID_RIGHT, "0");
  btn->props.setProp(PROPID_WIDTH, "ph");
  btn->props.setProp(PROPID_HEIGHT, "ph");
  // Matches the rule in showListBox that a list needs at least two options. onInsert and onRemove
  // switch the arrow when the count crosses that limit.
  if (o->child.size() < 2) set_enable(btn, false);
  btn->stProps.bits |= ObjStProps::BIT_NOT_LISTED | ObjStProps::BIT_OBJ_CHANGED;
  o->stProps.setProp(buttonId, (long)btn);
  btn->applyCss(true, false);

  o->applyCss(true, false);
  changed(o);
  return 6;
}

bool OptionDropBoxBhv::showListBox(Object *o)
{
  // Returns true only when this call opened the list. Callers rely on that to tell a fresh opening
  // from a box that was already open or has too few options.
  if (billet(o) || o->child.size() < 2) return false;
  ObjScene &s = *o->scene;
  Object *bil = s.createObject(o, -1, -1);
  Object *area = s.createObject(bil, -1, -1);
  // The order of the link calls is a contract with list(), which finds the list by position. Only
  // the billet is added to the pool here, and close deletes just that one object.
  link(bil, area);
  Object *cancel = s.createObject(area, -1, -1);
  link(area, cancel);
  Object *acc = s.createObject(area, -1, -1);
  link(area, acc);
  Object *header = s.createObject(area, -1, -1);
  link(area, header);
  Object *lst = s.createObject(area, -1, -1);
  link(area, lst);
  s.objectPool.addEntity(bil);

  // The billet shows its own copy of the selected copy, because the box stops drawing its one
  // while open. With no selection an empty object takes the place, so that the billet still has
  // the three children list() expects.
  Object *copy = selectedCopy(o) ? s.cloneObject(selectedCopy(o), bil, CLONE_FLAGS) : nullptr;
  if (!copy) copy = s.createObject(bil, -1, -1);
  Object *arr = s.createObject(bil, -1, -1);
  link(bil, arr);
  link(bil, copy);

  bil->props.setProp(PROPID_TAG, "fadePlane");
  area->props.setProp(PROPID_TAG, "area");
  area->props.setProp(PROPID_POSITION, "root");
  area->props.setProp(PROPID_LEFT, "p.p.pos.x+p.p.w");
  area->props.setProp(PROPID_TOP, "p.pos.y+p.padding.top");
  area->props.setProp(PROPID_WIDTH, "pw+p.pos.x-(p.p.pos.x+p.p.w)-p.padding.right");
  area->props.setProp(PROPID_HEIGHT, "ph+p.pos.y-(p.pos.y+p.padding.top)-p.padding.bottom");
  struct
  {
    Object *btn;
    const char *name, *left;
    int type;
  } const buttons[] = {{cancel, "cancel", "p.padding.left+w+50", BTN_CANCEL}, {acc, "accept", "p.padding.left", BTN_ACCEPT}};
  for (const auto &b : buttons)
  {
    b.btn->props.setProp(PROPID_TAG, "button");
    b.btn->props.setProp(PROPID_TEXT, b.name);
    b.btn->props.setProp(PROPID_ID, b.name);
    b.btn->props.setProp(PROPID_NOTIFY, "!#");
    b.btn->stProps.setProp(PROPID_NOTIFY, 2);
    b.btn->props.setProp(PROPID_POSITION, "absolute");
    b.btn->props.setProp(PROPID_LEFT, b.left);
    b.btn->props.setProp(PROPID_BOTTOM, "p.padding.top");
    // The type tells receiveEvent which button an event came from. The pointer to the box in
    // thisId links the button back to its owner.
    b.btn->stProps.setProp(btnTypeId, b.type);
    b.btn->stProps.setProp(thisId, (long)o);
  }
  header->props.setProp(PROPID_TAG, "header");
  header->props.setProp(PROPID_TEXT, o->finalProps.getProp(PROPID_TEXT));

  lst->props.setSingleBehaviour("listbox+slide");
  lst->props.setProp(PROPID_TAG, "SlideListBox");
  lst->props.setProp(PROPID_FLOW, "vertical");
  lst->props.setProp(PROPID_NOTIFY, "~");
  lst->stProps.setProp(PROPID_NOTIFY, 2);
  lst->props.setProp(PROPID_POSITION, "absolute");
  lst->props.setProp(PROPID_POS, "p.padding.left,p.padding.top");
  lst->props.setProp(PROPID_HEIGHT, "ph-p.padding.y-60");
  lst->props.setProp(quickFirstRunId, "yes");
  lst->props.setProp(PROPID_FOCUS, "yes");
  lst->props.setProp(shortcutActivateId, "");
  const char *align = o->finalProps.getProp(PROPID_OPTION_ALIGN);
  lst->props.setProp(PROPID_TEXT_ALIGN, align ? align : "left");
  set2(lst, PROPID_ORDER_POPUP, "yes");
  lst->stProps.bits |= ObjStProps::BIT_POPUP;

  // Two ints of up to 11 characters each, a comma and the terminator need 24 bytes, so the text is
  // not cut off.
  char buf[32];
  Object *btn = arrow(o);
  arr->props.setProp(PROPID_TAG, "arrow");
  arr->props.setProp(PROPID_POSITION, "root");
  // If the arrow has already been placed, the popup's arrow is pinned to the same spot, for
  // example "310,42". An x of -777 does not count as a place, and the relative expression is used
  // instead. The selected copy below follows the same rule.
  if (btn && btn->re && btn->re->pos.x != -777)
  {
    snprintf(buf, sizeof(buf), "%d,%d", btn->re->pos.x, btn->re->pos.y);
    arr->props.setProp(PROPID_POS, buf);
  }
  else
    arr->props.setProp(PROPID_POS, "p.p.pos.x+p.p.w,p.p.pos.y");
  arr->props.setProp(PROPID_TEXT_ALIGN, o->finalProps.getProp(PROPID_TEXT_ALIGN));
  Object *src = selectedCopy(o);
  copy->props.setProp(PROPID_TAG, "selectedObject");
  copy->props.setProp(PROPID_POSITION, "root");
  if (src && src->re && src->re->pos.x != -777)
  {
    snprintf(buf, sizeof(buf), "%d,%d", src->re->pos.x, src->re->pos.y);
    copy->props.setProp(PROPID_POS, buf);
  }
  else
    copy->props.setProp(PROPID_POS, "p.p.pos.x,p.p.pos.y");
  copy->props.setProp(PROPID_SELECTED, (const char *)nullptr);
  copy->props.setProp(PROPID_DISPLAY, (const char *)nullptr);
  copy->props.setProp(PROPID_TEXT_ALIGN, o->finalProps.getProp(PROPID_TEXT_ALIGN));

  // The marks are set before the options get their extra property level below, so they belong to
  // the level that close returns to.
  mark_selected(o, (int)o->stProps.getProp(PROPID_ITEM_SEL, -1));

  for (Object *c : o->child)
  {
    // The options are lent, not moved: box and list hold the same pointers in the same order, so
    // an index in one is valid in the other. Just the parent link changes, and close sets it back.
    lst->child.push_back(c);
    c->parent = lst;
    c->pushProps();
    c->props.setProp(PROPID_DISPLAY, (const char *)nullptr);
    changed(c);
  }
  lst->invalidateLayout();
  changed(lst);

  // This step on the root and the doModal call are undone in close by decModalDisable and
  // delModal. A path that dropped the billet without close would leave the scene blocked.
  if (is_yes(o->finalProps, rootModalId) && s.getRoot()) s.getRoot()->incModalDisable();
  s.doModal(o, nullptr);

  o->stProps.pathBits |= OPEN;
  // From here on billet() reports the box as open. The click event goes out last, so its receivers
  // meet a finished, open list.
  o->stProps.setProp(billetId, (long)bil);
  bil->applyCss(true, false);
  s.markChanged();
  o->applyCss(true, false);
  o->autoSendEvent(EVENT_CLICK, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 7, -1);
  return true;
}

void OptionDropBoxBhv::hide(Object *o)
{
  close(o, true);
}

void OptionDropBoxBhv::close(Object *o, bool give_focus)
{
  Object *bil = billet(o);
  // Closing a closed box does nothing, so onDetach can call this without checking first.
  if (!bil) return;
  ObjScene &s = *o->scene;
  // The list is looked up before billetId is deleted, because list() goes through that property.
  Object *lst = list(o);
  o->stProps.delProp(billetId);
  if (lst)
  {
    // The list must let go of the options before the billet is deleted, or they would be reached
    // through the dying tree while the box still holds them.
    lst->child.clear();
    lst->invalidateLayout();
  }
  s.objectPool.delEntity(bil);
  for (int i = o->child.size() - 1; i >= 0; i--)
  {
    Object *c = o->child[i];
    // Drops the property level added on opening, then hides the option again. The parent link goes
    // back to the box because the list it pointed to is gone.
    c->popProps();
    c->parent = o;
    c->props.setProp(PROPID_DISPLAY, "hide");
    changed(c);
  }
  s.delModal(o);
  if (is_yes(o->finalProps, rootModalId) && s.getRoot()) s.getRoot()->decModalDisable();
  // The focus returns to the box after a normal close; onDetach passes false, since the box is
  // then losing its behaviour.
  if (give_focus) s.selectTrg(o, true, true);
  o->stProps.pathBits &= ~OPEN;
  changed(o);
}

void OptionDropBoxBhv::onDetach(Object *o)
{
  ObjScene &s = *o->scene;
  clearHotKeys(o);
  if (Object *btn = arrow(o)) s.objectPool.delEntity(btn);
  o->stProps.delProp(buttonId);
  // An open list closes in full: its modal state and the root's step end with it.
  close(o, false);
  if (Object *copy = selectedCopy(o)) s.objectPool.delEntity(copy);
  o->stProps.delProp(selectedId);
  // Ends the property level that attaching opened. It must come after close, which first pops the
  // level added for the open list.
  for (int i = o->child.size() - 1; i >= 0; i--) o->child[i]->popProps();
  o->popProps();
}

void OptionDropBoxBhv::afterRecalc(Object *o, int reason)
{
  if (!o->re) return;
  // The helpers are not children, so the normal layout pass does not place them; this hook does,
  // starting from the box's own position.
  const IPoint2 at = o->re->pos;
  if (reason == BHV_EV_AFTER_POS)
  {
    if (Object *bil = billet(o))
    {
      bil->applyCss(true, false);
      // The panel's size reads the billet's place, which only the placing
      // below sets: a billet placed anew (just opened, or the box moved) is
      // laid out once more from where it now stands.
      const IPoint2 was = bil->re ? bil->re->pos : IPoint2{-777, -777};
      for (int pass = 0; pass < 2; pass++)
      {
        bil->recalcSize(false);
        bil->recalcPos(at, -1, -1, false);
        // A billet that stays where it was needs one pass. One that went from no place to 100,50,
        // say, gets a second pass, now sized from its new position.
        if (!bil->re || bil->re->pos == was) break;
      }
    }
    // The mark is removed at once, so the change of the options' display from "none" to "hide"
    // happens in a single layout.
    const bool first = o->stProps.getProp(firstRecalcId, 0) == 1;
    if (first)
    {
      o->stProps.delProp(firstRecalcId);
      o->scene->markChanged();
    }
    // An axis without a given size takes the largest option plus padding. Options of 80x20 and
    // 120x18 with 5 of padding on each side give 120 + 10 = 130 wide and 20 + 10 = 30 high. If no
    // option has been measured, the maximum stays 0 and nothing is written.
    int mw = 0, mh = 0;
    for (Object *c : o->child)
    {
      if (first && c->stProps.testBits(ObjStProps::BIT_NONE))
      {
        c->props.setProp(PROPID_DISPLAY, "hide");
        changed(c);
      }
      if (!c->re) continue;
      mw = c->re->size.x > mw ? c->re->size.x : mw;
      mh = c->re->size.y > mh ? c->re->size.y : mh;
    }
    const IRenderElem::Indentions &pad = o->re->padding;
    if (!(o->re->flags & IRenderElem::FLAG_WIDTH_GIVEN) && mw) o->stProps.setProp(PROPID_WIDTH, mw + pad.left + pad.right);
    if (!(o->re->flags & IRenderElem::FLAG_HEIGHT_GIVEN) && mh) o->stProps.setProp(PROPID_HEIGHT, mh + pad.top + pad.bottom);
  }
  else if (reason == BHV_EV_BEFORE_POS)
  {
    if (Object *btn = arrow(o))
    {
      btn->applyCss(true, false);
      btn->recalcSize(false);
      btn->recalcPos(at, -1, -1, false);
    }
    if (Object *copy = selectedCopy(o))
    {
      copy->applyCss(true, false);
      copy->recalcSize(false);
      // The arrow is placed from the box's outer corner, the copy from inside the padding: a box
      // at 100,40 with left 8 and top 4 puts the copy at 108,44.
      copy->recalcPos(IPoint2{at.x + o->re->padding.left, at.y + o->re->padding.top}, -1, -1, false);
    }
    if (Object *lst = list(o))
    {
      // The open list is told the height of the box's vertical middle: for a box at y 40 that is
      // 30 high, 55.
      int mid = at.y + o->re->getBoxSize().y / 2;
      send_cmd_to_bhv(lst, 21, CMDTYPE_INT, &mid, -2);
    }
  }
}

// Closed, past its first layout and with its size given, the box's hooks
// only lay out the arrow and the selected copy again; its flow filter then
// answers from the copy and the options' elements, which change only with
// writes that clear the marks. The answer reads only numeric properties and
// the element, so it may be kept.
int OptionDropBoxBhv::layoutHooksIdle(Object *o, LayoutHelper *out, int max) const
{
  // A result of -1 means the hooks have real work and must run. That holds while the list is open,
  // before the first layout is done, and when afterRecalc would still derive a size from the
  // options.
  if (!o->re || billet(o) || o->stProps.getProp(firstRecalcId, 0) == 1) return -1;
  const uint32_t given = IRenderElem::FLAG_WIDTH_GIVEN | IRenderElem::FLAG_HEIGHT_GIVEN;
  if ((o->re->flags & given) != given) return -1;
  // These positions repeat those afterRecalc uses for the arrow and the copy; the two places must
  // change together. If `out` is too small the answer is -1 rather than a partial list.
  const IPoint2 at = o->re->pos;
  int n = 0;
  if (Object *btn = arrow(o))
  {
    if (n >= max) return -1;
    out[n++] = LayoutHelper{btn, at.x, at.y};
  }
  if (Object *copy = selectedCopy(o))
  {
    if (n >= max) return -1;
    out[n++] = LayoutHelper{copy, at.x + o->re->padding.left, at.y + o->re->padding.top};
  }
  return n;
}

bool OptionDropBoxBhv::render(Object *o, int alpha, Tab<Object *> &popups)
{
  Object *btn = arrow(o);
  // False means nothing was drawn here, which is the case without an arrow, so before onAttach and
  // after onDetach.
  if (!btn || !o->re) return false;
  IRenderElem *re = o->re;
  re->renderBg(alpha);
  re->setViewPort();
  if (re->testViewPort())
  {
    re->renderText(alpha);
    Object *copy = selectedCopy(o);
    // While open, the billet shows its own copy, so the box leaves this one out.
    if (copy && !billet(o))
    {
      // The bit is raised just for this draw and cleared again only if it was clear before, so a
      // copy that already had it keeps it.
      const bool listed = !copy->stProps.testBits(ObjStProps::BIT_NOT_LISTED);
      copy->stProps.bits |= ObjStProps::BIT_NOT_LISTED;
      copy->render(popups, 0);
      if (listed) copy->stProps.bits &= ~ObjStProps::BIT_NOT_LISTED;
    }
    btn->render(popups, 0);
  }
  re->restoreViewPort();
  re->renderFg(alpha);
  // The open list is not drawn here but handed to the caller through popups, after the box's
  // viewport has been restored.
  if (Object *bil = billet(o)) popups.push_back(bil);
  return true;
}

int OptionDropBoxBhv::onInsert(Object *o, Object *c, int pos)
{
  c->pushProps();
  link(o, c, pos);
  c->props.setProp(PROPID_DISPLAY, billet(o) ? "hide" : "none");
  give_value(c);
  // An insertion at or before the selected option pushes it along: with 2 selected, inserting at 1
  // or 2 makes it 3, inserting at 3 changes nothing. An append with a negative position never
  // shifts it.
  if (pos >= 0 && o->stProps.getProp(PROPID_ITEM_SEL, -1) >= pos) o->stProps.incProp(PROPID_ITEM_SEL, 1);
  // A new option that arrives marked takes over the selection. Both property sets are checked,
  // since a mark in the option's own set may not have reached the computed one yet.
  if (c->finalProps.getProp(PROPID_SELECTED) || c->props.getProp(PROPID_SELECTED))
  {
    // The child is already linked, so the size includes it, and every appended option resolves to
    // the last index.
    int index = pos < 0 || pos >= o->child.size() ? o->child.size() - 1 : pos;
    mark_selected(o, index);
    selectOption(o, index);
  }
  if (o->child.size() >= 2)
    if (Object *btn = arrow(o)) set_enable(btn, true);
  return 1;
}

int OptionDropBoxBhv::onRemove(Object *o, int index)
{
  ObjScene &s = *o->scene;
  // An index of -1 removes all options. The selection and its copy go first, as no index will
  // remain for them to refer to.
  if (index == -1)
  {
    if (Object *copy = selectedCopy(o)) s.objectPool.delEntity(copy);
    o->stProps.delProp(selectedId);
    o->stProps.delProp(PROPID_ITEM_SEL);
    while (o->child.size()) s.delObject(o, o->child.back(), true);
  }
  else if (index < 0 || index >= o->child.size())
  {
    s.errorMessage(ObjScene::MSG_WARNING, "behaviour: '%s' error in removing children index", getBhvNameSlow());
    return 1;
  }
  else
  {
    // Removing the selected option leaves the box with no selection instead of choosing a
    // neighbour. Removing an earlier one moves the index down: with 3 selected, removing 1 gives
    // 2.
    const long sel = o->stProps.getProp(PROPID_ITEM_SEL, -1);
    if (index == sel)
    {
      o->stProps.delProp(PROPID_ITEM_SEL);
      if (Object *copy = selectedCopy(o)) s.objectPool.delEntity(copy);
      o->stProps.delProp(selectedId);
    }
    else if (index < sel)
      o->stProps.setProp(PROPID_ITEM_SEL, sel - 1);
    // The pointer is kept so the option can be taken out of the open list before delObject runs;
    // the list would otherwise hold a deleted object.
    Object *c = o->child[index];
    // Open: the list holds the option too.
    if (Object *lst = list(o))
      for (int i = lst->child.size() - 1; i >= 0; i--)
        if (lst->child[i] == c)
        {
          lst->child.erase(i);
          lst->invalidateLayout();
        }
    s.delObject(o, c, true);
  }
  if (o->child.size() < 2)
    if (Object *btn = arrow(o)) set_enable(btn, false);
  return 1;
}

int OptionDropBoxBhv::forwardMouse(Object *o, short x, short y, int kind, int btn, int state, bool release)
{
  ObjScene &s = *o->scene;
  // Handlers reached through the billet may delete the box. The uid is taken beforehand, and `o`
  // is not touched again unless the checker still knows it. The results of billet and arrow are
  // combined bit by bit.
  const int uid = o->uid;
  int res = 0;
  char taken = 0;
  if (Object *bil = billet(o)) res |= s.eventMouse(x, y, kind, btn, state, release, bil, taken);
  if (get_object_checker().isDeleted(uid)) return res;
  if (Object *b = arrow(o))
  {
    taken |= 0x8;
    res |= s.eventMouse(x, y, kind, btn, state, release, b, taken);
  }
  return res;
}

int OptionDropBoxBhv::mouseLBtn(Object *o, short x, short y, bool release, int state)
{
  if (lbtn_guard) return 0;
  int res;
  {
    // The inner block releases the guard before showListBox runs, so the click event sent on
    // opening does not find left clicks blocked.
    Guard g(lbtn_guard);
    const int uid = o->uid;
    res = forwardMouse(o, x, y, 1, 0, state, release);
    if (get_object_checker().isDeleted(uid)) return res;
  }
  // Opening happens on release, over the uncovered box, and only if the list is closed once the
  // helpers have had the event.
  if (release && !(state & COVERED_OR_OUTSIDE) && !billet(o) && showListBox(o)) res += 6;
  return res;
}

int OptionDropBoxBhv::mouseExtBtn(Object *o, short x, short y, int btn, bool release, int state)
{
  if (extbtn_guard) return 0;
  Guard g(extbtn_guard);
  return forwardMouse(o, x, y, 2, btn, state, release);
}

int OptionDropBoxBhv::mouseWheel(Object *o, short x, short y, bool up, int state)
{
  // The wheel direction travels in the button argument, 1 for up and -1 for down.
  return forwardMouse(o, x, y, 8, up ? 1 : -1, state, false);
}

int OptionDropBoxBhv::mouseMove(Object *o, short x, short y, int state)
{
  return forwardMouse(o, x, y, 4, 0, state, false);
}

void OptionDropBoxBhv::regHotKeys(Object *o)
{
  const char *text = o->finalProps.getProp(shortcutActivateId);
  // Without a shortcut in the markup, Enter opens the list.
  o->stProps.setProp(shortcutActivateId, o->scene->regShortcut(text ? text : "Enter"));
}

void OptionDropBoxBhv::clearHotKeys(Object *o)
{
  o->stProps.delProp(shortcutActivateId);
}

int OptionDropBoxBhv::processShortcut(Object *o, int combo, bool pressed)
{
  if (shortcut_guard) return 0;
  // A press opens the list, or returns 0 if it is already open or too short. The release is
  // consumed either way, so it goes no further as a key of its own. Other combos are passed on to
  // the list, and only while it is open.
  if (ObjScene::isShortcutInGroup((int)o->stProps.getProp(shortcutActivateId, -1), combo))
    return !pressed || showListBox(o) ? RES_STOP : 0;
  Object *lst = list(o);
  if (!lst) return 0;
  Guard g(shortcut_guard);
  int res = 0;
  o->scene->sendShortcutToBhv(lst, combo, pressed, &res);
  return res;
}

int OptionDropBoxBhv::processAccessKeys(Object *o, int combo, bool pressed)
{
  if (accesskey_guard) return 0;
  // Access keys are offered to the whole billet, so its buttons can react too, not just the list.
  // A closed box ignores them here.
  Object *bil = billet(o);
  if (!bil) return 0;
  Guard g(accesskey_guard);
  int res = 0;
  o->scene->sendAccessKeyToBhvUp(bil, combo, pressed, &res);
  return res;
}

int OptionDropBoxBhv::onAccessKey(Object *o, bool released)
{
  // The press only shows the arrow as pressed; the list opens on release. A box without an arrow
  // still opens, just with no visual feedback.
  if (Object *btn = arrow(o))
  {
    if (released)
      btn->stProps.pathBits &= ~PRESSED;
    else
      btn->stProps.pathBits |= PRESSED;
    changed(btn);
    btn->applyCss(true, false);
    if (!released) return RES_STOP;
  }
  else if (!released)
    return RES_STOP;
  if (!billet(o) && showListBox(o)) changed(o);
  return RES_STOP;
}

int OptionDropBoxBhv::accept(Object *o, InitializerType init)
{
  Object *lst = list(o);
  // The string literal is always true; it merely adds a word to the assertion's text. With no open
  // list the result is 0.
  ZAR_ASSERT_RETURN(lst && "listBox", 0);
  int index = 0;
  get_value_int(lst, index);
  // A bad index or a disabled option is refused: the list stays open, the selection is unchanged
  // and the box sends EVENT_R_CLICK.
  if (index < 0 || index >= lst->child.size() || !lst->child[index] ||
      lst->child[index]->stProps.testBits(ObjStProps::BIT_DISABLED))
  {
    o->autoSendEvent(EVENT_R_CLICK, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 7, -1);
    return RES_STOP;
  }
  // The pointer is taken before hide empties the list. Choosing the current option again skips the
  // new clone but still closes the list and reports EVENT_SELECT.
  Object *chosen = lst->child[index];
  if (index != o->stProps.getProp(PROPID_ITEM_SEL, -1)) selectOption(o, index);
  hide(o);
  changed(o);
  // Reported last, so the host sees a closed box with the new selection already in place.
  report(o, EVENT_SELECT, chosen, init);
  return RES_STOP;
}

int OptionDropBoxBhv::receiveEvent(Object *o, int event, Object *from, void *, InitializerType init)
{
  // The type exists only on the arrow, cancel and accept buttons, so -1 marks any other sender.
  // Clicks from those are left alone, including the click the box itself sends on opening.
  const long type = from ? from->stProps.getProp(btnTypeId, -1) : -1;
  const bool own = from && from != o && type >= 0;
  switch (event)
  {
    case EVENT_CLICK:
      if (!own) return 0;
      if (type == BTN_CANCEL)
      {
        if (!billet(o)) return 0;
        hide(o);
        report(o, EVENT_CANCEL_EDIT, nullptr, init);
        return BHV_RES_HANDLED;
      }
      if (type == BTN_ACCEPT) return billet(o) ? accept(o, init) : 0;
      if (type == BTN_ARROW)
      {
        if (showListBox(o)) changed(o);
        return BHV_RES_HANDLED;
      }
      return 0;
    // Intermediate button events from the box's own buttons are swallowed, so they do not travel
    // on as if the box had sent them.
    case EVENT_CLICK_REPEAT:
    case EVENT_PUSHED:
      return own ? RES_STOP : 0;
    // Counts as an accept only when it comes from this box's open list; the same events from
    // elsewhere are left to others.
    case EVENT_CHANGE_VALUE:
    case EVENT_DBL_CLICK:
      return billet(o) && from == list(o) ? accept(o, init) : 0;
    case EVENT_CANCEL_EDIT:
    case EVENT_FIXED_CANCEL:
      if (billet(o)) hide(o);
      return BHV_RES_HANDLED;
    default:
      return 0;
  }
}

bool OptionDropBoxBhv::onCmd(Object *o, int cmd, int type, void *data)
{
  ObjScene &s = *o->scene;
  // These commands are declined quietly, before they can reach the warning at the end.
  if (cmd >= 6 && cmd <= 18) return false;
  const int n = o->child.size();
  if (cmd == BHVCMD_SET_VALUE && data)
  {
    int index = -1;
    if (type == CMDTYPE_INT)
    {
      index = *(const int *)data;
      if (index < 0 || index >= n)
      {
        s.errorMessage(ObjScene::MSG_WARNING, "behaviour: '%s' error in index of children", getBhvNameSlow());
        return false;
      }
    }
    else if (type == CMDTYPE_STR)
    {
      // The comparison ignores case and the loop does not stop at a match, so among options with
      // equal values the last is chosen. A text that matches nothing leaves the selection alone
      // and still returns true.
      for (int i = 0; i < n; i++)
      {
        const char *v = o->child[i]->finalProps.getProp(PROPID_VALUE);
        if (!v) v = o->child[i]->props.getProp(PROPID_VALUE);
        if (v && zd_stricmp(v, (const char *)data) == 0) index = i;
      }
      if (index < 0) return true;
    }
    else if (type == CMDTYPE_BOOL)
    {
      // A bool drives the list rather than the selection: true opens it, false closes it and
      // reports a cancel, as the cancel button would.
      if (*(const bool *)data)
      {
        if (!billet(o) && showListBox(o)) changed(o);
      }
      else if (billet(o))
      {
        hide(o);
        report(o, EVENT_CANCEL_EDIT, nullptr, INITIALIZER_INTERNAL_EVENT);
      }
      return true;
    }
    // An index below 0 here means a value type not handled above; it falls through to the warning
    // at the end.
    if (index >= 0)
    {
      mark_selected(o, index);
      selectOption(o, index);
      report(o, EVENT_SELECT, o->child[index], INITIALIZER_INTERNAL_EVENT);
      return true;
    }
  }
  else if (cmd == BHVCMD_GET_VALUE && data && (type == CMDTYPE_INT || type == CMDTYPE_STR))
  {
    const int index = (int)o->stProps.getProp(PROPID_ITEM_SEL, 0);
    // In an empty box index 0 already fails this test, and the call returns false without a
    // warning.
    if (index >= n)
    {
      if (n) s.errorMessage(ObjScene::MSG_WARNING, "behaviour: '%s' error in index of children", getBhvNameSlow());
      return false;
    }
    // As text, an editable box answers with its own current text, any other box with the value of
    // the selected option.
    if (type == CMDTYPE_INT)
      *(int *)data = index;
    else if (o->stProps.pathBits & EDITABLE)
      *(const char **)data = o->finalProps.getProp(PROPID_TEXT);
    else
      *(const char **)data = index >= 0 ? o->child[index]->props.getProp(PROPID_VALUE) : nullptr;
    return true;
  }
  else if (cmd == BHVCMD_MARK_CHANGED && type == CMDTYPE_BOOL && data)
  {
    // The helpers are not in the child list, so a walk over the box's children misses them and the
    // command has to be passed on by hand. The same goes for the modal count below.
    for (Object *h : {billet(o), selectedCopy(o), arrow(o)})
      if (h) h->markFullChanged();
    // The caller's flag is an answer as well: closed, it is set to false; open, it keeps the value
    // it came with.
    if (!billet(o)) *(bool *)data = false;
    return true;
  }
  else if (cmd == BHVCMD_MODAL_DISABLE && type == CMDTYPE_INT && data)
  {
    // A value of 1 raises the helpers' count and any other value lowers it, so calls have to come
    // in pairs.
    const bool on = *(const int *)data == 1;
    for (Object *h : {billet(o), selectedCopy(o), arrow(o)})
      if (h) on ? h->incModalDisable() : h->decModalDisable();
    return false;
  }
  else if (cmd == BHVCMD_GET_CLONED && data)
  {
    *(Object **)data = selectedCopy(o);
    return true;
  }
  else if (cmd == BHVCMD_CHILD_LAYOUT)
  {
    Object *c = (Object *)data;
    // While the box is closed its copy is always accepted. Any other object is accepted only as
    // long as it has no render element yet.
    if (!billet(o) && c == selectedCopy(o)) return true;
    return c && !c->re;
  }
  else if (cmd == BHVCMD_HIT_AREA && data)
  {
    Object *bil = billet(o);
    // The data is two ints, x and then y. They are tested against the open billet, which can lie
    // outside the box; a closed box answers false.
    const int *pt = (const int *)data;
    return bil && bil->hitTest(pt[0], pt[1]);
  }
  // Known commands end up here too when their data is null or their type does not fit, because the
  // conditions above then fail.
  s.errorMessage(ObjScene::MSG_WARNING, "behaviour: '%s' unsupported cmd: %d, type: %d", getBhvNameSlow(), cmd, type);
  return false;
}
} // namespace zagui
