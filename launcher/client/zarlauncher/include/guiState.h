// What the application layer hands to the GUI host without linking the GUI:
// element properties posted from any thread (applied on the main thread
// through the delayed-action queue) and the flag that a modal message box is
// open. Content changes are made on the main thread by the GUI module itself.
#pragma once

#include <atomic>

namespace gui
{
// Set while an OS-layer message box is open: the host drops mouse and
// keyboard input meanwhile.
extern std::atomic<bool> is_modal_window_active;

// The GUI's main-thread property helper, installed by the GUI set-up (null
// without a GUI: posted properties are then dropped).
extern void (*element_property_hook)(const char *element, const char *property, const char *value);
// Sets a text property of the element with that id from any thread: the
// call reaches the hook on the main thread, through the delayed-action queue.
void postElementProperty(const char *element, const char *property, const char *value);
} // namespace gui
