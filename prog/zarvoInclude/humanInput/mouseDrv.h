// The X11 mouse: a class driver with one device that follows the pointer of
// the main window, and the restart procedure that creates and destroys it.
#pragma once

namespace HumanInput
{
class IGenMouseClassDrv;
// Clears the global mouse mirror and creates the driver and its device,
// enabled, with no client. Needs the main window's display to be open.
IGenMouseClassDrv *createWinMouseClassDriver();
} // namespace HumanInput

// Registers the restart procedure "mouse@Windows" (flags 5, priority 100)
// once: its start-up sets global_cls_drv_mouse to a new X11 mouse driver, its
// shut-down destroys the driver and clears the global.
void zarvo_init_mouse_win();
