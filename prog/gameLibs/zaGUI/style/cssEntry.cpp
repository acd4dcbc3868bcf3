// Style rules: ownership of their conditions, matching, the BLK form of a
// rule, re-interning after a pool rebuild; and the constant records.
#include "cssEntry.h"

#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>

#include <new>
#include <string.h>

namespace zagui
{
// Conditions are placed by hand in memory from uimem, so they are destroyed and freed in two
// steps.
static void free_condition(CssEntry::Condition *c)
{
  c->~Condition();
  memfree_anywhere(c);
}

// The two lists together own all the conditions. The linkedCssCond pointers own nothing, so a
// chain must not be freed through them as well.
CssEntry::~CssEntry()
{
  for (Condition *c : cond) free_condition(c);
  for (Condition *c : linked) free_condition(c);
  if (name) memfree_anywhere(name);
}

CssEntry::Condition *CssEntry::addCondition()
{
  // The condition shares the rule's string table, which the comparison of texts by address depends
  // on.
  Condition *c = new (uimem->alloc(sizeof(Condition))) Condition(props.getStrTable());
  cond.push_back(c);
  return c;
}

CssEntry::Condition *CssEntry::addLinkedCondition(Condition *to)
{
  Condition *c = new (uimem->alloc(sizeof(Condition))) Condition(props.getStrTable());
  // Links are kept apart from cond, because each entry of cond is an alternative that can match on
  // its own, while a link counts only as part of its chain.
  linked.push_back(c);
  to->linkedCssCond = c;
  return c;
}

void CssEntry::setName(const char *text)
{
  // The old name is freed before the new one is copied, so text must not point into it. Null
  // leaves the rule without a name.
  if (name) memfree_anywhere(name);
  name = text ? str_dup(text, strmem) : nullptr;
}

// --- constants ----------------------------------------------------------------------------

CssConst CssConst::emptyStr = {0, {0, 0}};

// For the name "red" and the value "#f00" the record takes 1 + 3 + 1 + 4 + 1 = 10 bytes. The
// length has a single byte, so a name of 256 characters or more is refused with null. The caller
// owns the record and gives it back through release.
CssConst *CssConst::set(const char *name, const char *value)
{
  size_t len = strlen(name), vl = strlen(value);
  ZAR_ASSERTF_RETURN(len < 256, nullptr, "len < 256");
  char *p = (char *)strmem->alloc(1 + len + 1 + vl + 1);
  p[0] = (char)(unsigned char)len;
  memcpy(p + 1, name, len + 1);
  memcpy(p + 1 + len + 1, value, vl + 1);
  return reinterpret_cast<CssConst *>(p);
}

void CssConst::release(CssConst *c)
{
  if (c && c != &emptyStr) memfree_anywhere(c);
}

// --- matching --------------------------------------------------------------------------------

static bool shows_states(uint32_t m, const Object *o)
{
  uint32_t bits = o->stProps.bits, path = o->stProps.pathBits;
  bool selected = o->finalProps.getProp(PROPID_SELECTED) != nullptr;
  // A two-bit field: 1 is collapsed, 2 and 3 are expanded, and 0 satisfies neither modifier.
  int expand = (path >> 20) & 3;
  struct
  {
    uint32_t modif;
    bool shown;
  } tests[] = {
      {CssEntry::MODIF_HOVER, (path & 0x80000000u) != 0},
      {CssEntry::MODIF_PUSHED, (path & 0x40000000u) != 0},
      {CssEntry::MODIF_DRAG, (path & 0x20000000u) != 0},
      {CssEntry::MODIF_FOCUS, (bits & ObjStProps::BIT_FOCUSED) != 0},
      {CssEntry::MODIF_DISABLED, (bits & (ObjStProps::BIT_DISABLED | ObjStProps::BIT_PARENT_DISABLED)) != 0},
      {CssEntry::MODIF_CHECKED, (path & 0x10000000u) != 0},
      {CssEntry::MODIF_FOCUSABLE, (bits & ObjStProps::BIT_TAB_STOP) != 0},
      {CssEntry::MODIF_POPUP, (bits & ObjStProps::BIT_POPUP) != 0},
      {CssEntry::MODIF_CURRENT, selected},
      {CssEntry::MODIF_EXPANDED, expand >= 2},
      {CssEntry::MODIF_COLLAPSED, expand == 1},
      {CssEntry::MODIF_CHILD_FOCUS, (path & 0x80000u) != 0},
      {CssEntry::MODIF_CHILD_HOVER, (path & 0x20000u) != 0},
      {CssEntry::MODIF_UNDER_MOUSE, (path & 0x40000u) != 0},
      {CssEntry::MODIF_NOT_CURRENT, !selected},
  };
  // All requested states must be shown at once; one missing state fails the condition.
  for (const auto &t : tests)
    if ((m & t.modif) && !t.shown) return false;
  return true;
}

// Texts are pooled, so a required text matches by address alone.
static bool meets(const CssEntry::Condition *c, const Object *o, const char *any)
{
  if (c->modif && !shows_states(c->modif, o)) return false;
  for (int i = 0; i < c->props.count(); i++)
  {
    const ObjDynProps::Entry &e = c->props.entry(i);
    const char *have = o->finalProps.getProp(e.id);
    // The property must exist in any case. A text that is the wildcard pointer itself then accepts
    // whatever value it has, so callers must pass the pooled wildcard and not merely an equal
    // string.
    if (!have || (e.text != any && have != e.text)) return false;
  }
  return true;
}

// No backtracking: a condition that matched is not tried higher up when a
// later link fails.
bool CssEntry::Condition::compare(Object *obj, const char *any) const
{
  // Walks the chain upwards from obj: c is the condition being tested, o the object it is tested
  // on, and link the flags that decide whether a failure may move on to the next ancestor. For a
  // condition B linked to A with LINK_PARENT_EXT, B is tested on obj, then A on its parent, its
  // grandparent and so on until one matches or the root fails.
  const Condition *c = this;
  uint32_t link = linkFlags;
  for (Object *o = obj;;)
  {
    if (!meets(c, o, any))
    {
      if ((link & LINK_PARENT_EXT) && o->parent)
      {
        o = o->parent;
        continue;
      }
      return false;
    }
    if (!c->linkedCssCond) return true;
    Object *p = o->parent;
    // A further link needs a parent, for siblings as well as for ancestors, so a chained condition
    // cannot match on the root.
    if (!p) return false;
    const Condition *l = c->linkedCssCond;
    if (l->linkFlags & LINK_BROTHER)
    {
      // The rest of the chain is tested on each child of the parent by recursion. The object
      // itself is among those children and may satisfy the link too.
      for (int i = p->child.size() - 1; i >= 0; i--)
        if (l->compare(p->child[i], any)) return true;
      return false;
    }
    c = l;
    link = l->linkFlags;
    o = p;
  }
}

// --- BLK form ----------------------------------------------------------------------------------

// Parameters are applied from the last to the first, so the first of two
// equal names wins. An entry of the wrong kind is reported and skipped.
bool CssEntry::load(const DataBlock &blk, ObjScene *report_to)
{
  bool ok = true;
  for (int i = blk.paramCount() - 1; i >= 0; i--)
  {
    if (blk.getParamType(i) != DataBlock::TYPE_STRING)
    {
      if (report_to) report_to->errorMessage(ObjScene::MSG_ERROR, "not supported parametr type ('%s')", blk.getParamName(i));
      ok = false;
      continue;
    }
    props.setAnyProp(add_prop_name_id(blk.getParamName(i)), blk.getStr(i));
  }
  cond.reserve(blk.blockCount());
  for (int b = 0; b < blk.blockCount(); b++)
  {
    const DataBlock &sub = *blk.getBlock(b);
    if (zd_stricmp(sub.getBlockName(), "condition") != 0)
    {
      if (report_to) report_to->errorMessage(ObjScene::MSG_ERROR, "not supported block name in CSS");
      ok = false;
      continue;
    }
    // Each "condition" block becomes an alternative of its own with property tests only; modifiers
    // and links stay at zero in this form.
    Condition *c = addCondition();
    for (int i = sub.paramCount() - 1; i >= 0; i--)
    {
      if (sub.getParamType(i) != DataBlock::TYPE_STRING)
      {
        if (report_to) report_to->errorMessage(ObjScene::MSG_ERROR, "not supported parametr type in 'condition'");
        ok = false;
        continue;
      }
      c->props.setProp(add_prop_name_id(sub.getParamName(i)), sub.getStr(i));
    }
  }
  return ok;
}

// Linked conditions are reached through the chains that start in cond. It stops at the first
// failure, so after a false some texts have moved to the new pool and others have not.
bool CssEntry::regatherStrTable()
{
  if (!props.changeStrTable()) return false;
  for (Condition *c : cond)
    for (Condition *x = c; x; x = x->linkedCssCond)
      if (!x->props.changeStrTable()) return false;
  return true;
}
} // namespace zagui
