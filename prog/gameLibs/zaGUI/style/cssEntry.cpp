// Style rules: ownership of their conditions and re-interning after a pool rebuild.
#include "cssEntry.h"

#include <memory/memAlloc.h>

#include <new>

namespace zagui
{
static void free_condition(CssEntry::Condition *c)
{
  c->~Condition();
  memfree_anywhere(c);
}

CssEntry::~CssEntry()
{
  for (Condition *c : cond) free_condition(c);
  for (Condition *c : linked) free_condition(c);
  if (name) memfree_anywhere(name);
}

CssEntry::Condition *CssEntry::addCondition()
{
  Condition *c = new (uimem->alloc(sizeof(Condition))) Condition(props.getStrTable());
  cond.push_back(c);
  return c;
}

CssEntry::Condition *CssEntry::addLinkedCondition(Condition *to)
{
  Condition *c = new (uimem->alloc(sizeof(Condition))) Condition(props.getStrTable());
  linked.push_back(c);
  to->linkedCssCond = c;
  return c;
}

void CssEntry::setName(const char *text)
{
  if (name) memfree_anywhere(name);
  name = text ? str_dup(text, strmem) : nullptr;
}

bool CssEntry::regatherStrTable()
{
  if (!props.changeStrTable()) return false;
  for (Condition *c : cond)
    for (Condition *x = c; x; x = x->linkedCssCond)
      if (!x->props.changeStrTable()) return false;
  return true;
}
} // namespace zagui
