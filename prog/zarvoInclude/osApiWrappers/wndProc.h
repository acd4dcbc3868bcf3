// The chain of window-message handlers that the input drivers plug into. The
// table is written during device set-up and walked by the main window
// procedure, both on the main thread; it is not locked.
#pragma once

#include <stdint.h>

class IWndProcComponent
{
public:
  enum RetCode
  {
    PASS_ON = 0,        // let the next component see the message
    STOP_UNHANDLED = 1, // stop the walk; the message is not handled here
    STOP_HANDLED = 2,   // stop the walk; the message is handled
  };

  virtual RetCode process(void *window, unsigned message, uintptr_t wparam, intptr_t lparam, intptr_t &result) = 0;

protected:
  ~IWndProcComponent() = default;
};

enum
{
  WND_PROC_COMPONENT_SLOTS = 32
};

// Takes the lowest empty slot; nothing when already present or all slots are taken.
void add_wnd_proc_component(IWndProcComponent *c);
void del_wnd_proc_component(IWndProcComponent *c);
// Walks the slots in order; true when one handled the message.
bool perform_wnd_proc_components(void *window, unsigned message, uintptr_t wparam, intptr_t lparam, intptr_t &result);
