// The engine object base: class identity, the list of live objects and its
// lost-object report, and the (empty) fatal-error context stack.
#include <util/zObject.h>
#include <generic/zar_tab.h>
#include <kernel/log.h>

constinit const ZClassID ZObjectCID(1);

Tab<ZObject *> zobjects_list(inimem);

void check_lost_zobjects()
{
  if (zobjects_list.size() == 0) return;
  int total = 0;
  for (int i = 0; i < zobjects_list.size(); i++) total += zobjects_list[i] != nullptr;
  if (total == 0) return;
  debug("\n%d lost object%s!", total, total == 1 ? "" : "s");
  int n = 0;
  for (int i = 0; i < zobjects_list.size(); i++)
    if (ZObject *o = zobjects_list[i])
      debug("%5d/%d: %s %p rc=%d", ++n, total, o->class_name(), (const void *)o, o->getRefCount());
}

void _core_fatal_context_push(const char *) {}
void _core_fatal_context_pop() {}
void _core_fatal_set_context_stack_depth(int) {}
