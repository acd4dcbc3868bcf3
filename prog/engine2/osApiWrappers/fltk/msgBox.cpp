// Modal message boxes: the button sets and their results, shown through FLTK.
#include <osApiWrappers/msgBox.h>
#include <kernel/log.h>

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/x.H>

namespace
{
struct ButtonSet
{
  const char *button[3];
  int result[3]; // per button index; 0 for an absent button
};

// Indexed by flags & 0xF; sets 7..15 fall back to the single "OK".
const ButtonSet button_sets[7] = {
    {{"OK", nullptr, nullptr}, {GUI_MB_BUTTON_1, 0, 0}},
    {{"Cancel", "OK", nullptr}, {GUI_MB_BUTTON_2, GUI_MB_BUTTON_1, 0}},
    {{"No", "Yes", nullptr}, {GUI_MB_BUTTON_2, GUI_MB_BUTTON_1, 0}},
    {{"Cancel", "Retry", nullptr}, {GUI_MB_BUTTON_2, GUI_MB_BUTTON_1, 0}},
    {{"Retry", "Abort", "Ignore"}, {GUI_MB_BUTTON_2, GUI_MB_BUTTON_1, GUI_MB_BUTTON_3}},
    {{"No", "Yes", "Cancel"}, {GUI_MB_BUTTON_2, GUI_MB_BUTTON_1, GUI_MB_BUTTON_3}},
    {{"Try", "Cancel", "Continue"}, {GUI_MB_BUTTON_2, GUI_MB_BUTTON_1, GUI_MB_BUTTON_3}},
};

// What a dialog answers when it has no display to show on.
const int NO_DISPLAY = -2;

// FLTK ends the process when its display does not open: a box without one
// fails instead, and its caller still says what it had to say elsewhere.
bool display_opens()
{
  if (fl_display) return true;
  Display *d = XOpenDisplay(nullptr);
  if (!d) return false;
  fl_open_display(d);
  return true;
}

int fltk_dialog(const char *text, const char *caption, const char *b0, const char *b1, const char *b2)
{
  if (!display_opens()) return NO_DISPLAY;
  fl_message_title(caption);
  // The text is an argument, never the format: a '%' in it is shown as is.
  int idx = fl_choice("%s", b0, b1, b2, text);
  Fl::flush();
  return idx;
}

os_message_box_dialog_t dialog = &fltk_dialog;
} // namespace

os_message_box_dialog_t os_message_box_set_dialog(os_message_box_dialog_t dlg)
{
  os_message_box_dialog_t prev = dialog;
  dialog = dlg ? dlg : &fltk_dialog;
  return prev;
}

extern "C" int os_message_box(const char *text, const char *caption, int flags)
{
  debug("%s(%s, %s, %d)", "os_message_box", text, caption, flags);
  if (!text || !caption)
  {
    debug("%s no text or caption", "os_message_box");
    return GUI_MB_FAIL;
  }
  unsigned set = (unsigned)flags & 0xF;
  const ButtonSet &bs = button_sets[set < 7 ? set : 0];
  int idx = dialog(text, caption, bs.button[0], bs.button[1], bs.button[2]);
  if (idx == NO_DISPLAY)
  {
    debug("%s: no display to show it on", "os_message_box");
    return GUI_MB_FAIL;
  }
  // A single-button box answers OK whatever closed it.
  if (!bs.button[1]) return GUI_MB_BUTTON_1;
  if (idx < 0 || idx > 2 || !bs.result[idx]) return bs.result[0];
  return bs.result[idx];
}
