// The main window procedure: the component chain, then activation.
#include <startup/mainWndProc.h>

#include <startup/globals.h>

#include <kernel/log.h>
#include <osApiWrappers/wndProc.h>

namespace workcycle_internal
{
intptr_t main_window_proc(void *wnd, unsigned msg, uintptr_t w, intptr_t l)
{
  intptr_t result = 0;
  if (perform_wnd_proc_components(wnd, msg, w, l, result)) return result;
  if (msg != WM_ACTIVATE) return 0;
  if (w == 1 || w == 2)
  {
    acquire_all_inpdev();
    if (!window_initing && !application_active)
    {
      application_active = zgs_app_active = true;
      debug("activate");
    }
  }
  else if (w == 0)
  {
    reset_all_inpdev(true);
    if (!window_initing && application_active)
    {
      application_active = zgs_app_active = false;
      debug("activate-");
    }
  }
  else
    acquire_all_inpdev();
  return 0;
}
} // namespace workcycle_internal
