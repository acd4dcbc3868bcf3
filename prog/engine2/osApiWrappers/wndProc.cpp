// The window-message handler chain: 32 slots walked in slot order.
#include <osApiWrappers/wndProc.h>

static IWndProcComponent *components[WND_PROC_COMPONENT_SLOTS] = {};

void add_wnd_proc_component(IWndProcComponent *c)
{
  int freeSlot = -1;
  for (int i = 0; i < WND_PROC_COMPONENT_SLOTS; i++)
  {
    if (components[i] == c) return;
    if (!components[i] && freeSlot < 0) freeSlot = i;
  }
  if (freeSlot >= 0) components[freeSlot] = c;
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
  for (int i = 0; i < WND_PROC_COMPONENT_SLOTS; i++)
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
