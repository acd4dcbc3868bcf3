// The window-message handler chain: 32 slots walked in slot order.
#include <osApiWrappers/wndProc.h>

static IWndProcComponent *components[WND_PROC_COMPONENT_SLOTS] = {};
// One past the highest slot ever taken: every window message walks the
// table, and most programs fill only its first few slots.
static int slots_used = 0;

void add_wnd_proc_component(IWndProcComponent *c)
{
  int freeSlot = -1;
  for (int i = 0; i < WND_PROC_COMPONENT_SLOTS; i++)
  {
    if (components[i] == c) return;
    if (!components[i] && freeSlot < 0) freeSlot = i;
  }
  if (freeSlot < 0) return;
  components[freeSlot] = c;
  if (freeSlot >= slots_used) slots_used = freeSlot + 1;
}

void del_wnd_proc_component(IWndProcComponent *c)
{
  for (int i = 0; i < WND_PROC_COMPONENT_SLOTS; i++)
    if (components[i] == c)
    {
      components[i] = nullptr;
      return;
    }
}

bool perform_wnd_proc_components(void *window, unsigned message, uintptr_t wparam, intptr_t lparam, intptr_t &result)
{
  for (int i = 0; i < slots_used; i++)
  {
    IWndProcComponent *c = components[i];
    if (!c) continue;
    switch (c->process(window, message, wparam, lparam, result))
    {
      case IWndProcComponent::PASS_ON:
        break;
      case IWndProcComponent::STOP_UNHANDLED:
        return false;
      case IWndProcComponent::STOP_HANDLED:
        return true;
    }
  }
  return false;
}
