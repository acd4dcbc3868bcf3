// The X11 keyboard: a class driver with one device that translates the main
// window's key messages, and the restart procedure that creates and destroys it.
#pragma once

namespace HumanInput
{
class IGenKeyboardClassDrv;
// Builds the key tables and names, clears the global keyboard mirror and
// creates the driver and its device, enabled, with no client; null on failure.
IGenKeyboardClassDrv *createWinKeyboardClassDriver();
} // namespace HumanInput

// Registers the restart procedure "keyboard@WindMsg" (flags 5, priority 100)
// once: its start-up sets global_cls_drv_kbd to a new X11 keyboard driver
// (null when it fails), its shut-down destroys the driver and clears the global.
void zarvo_init_keyboard_win();
