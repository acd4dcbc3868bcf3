// What the launcher's services hand to the GUI host: element properties set
// from any thread (the host applies them on the main thread, in its frame)
// and the flag that a modal message box is open.
#pragma once

#include <atomic>
#include <string>

namespace gui
{
// Set while an OS-layer message box is open: the host drops mouse and
// keyboard input meanwhile.
extern std::atomic<bool> is_modal_window_active;

// Records a text property of the element with that id, marked changed. Safe
// from any thread: the GUI host takes the changes on its own thread.
void setElementProperty(const char *element, const char *property, const char *value);
// The last value recorded, and whether there is one.
bool getElementProperty(const char *element, const char *property, std::string &value);
// Hands every change recorded since the last call to `apply`, in order.
void takeElementPropertyChanges(void (*apply)(const char *element, const char *property, const char *value, void *ctx),
                                void *ctx);
} // namespace gui
