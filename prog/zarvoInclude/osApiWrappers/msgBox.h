// Native modal message boxes, drawn by FLTK on the calling thread.
#pragma once

enum
{
  // Button sets: the low four bits of the flags; other bits are ignored.
  GUI_MB_OK = 0,
  GUI_MB_OK_CANCEL = 1,
  GUI_MB_YES_NO = 2,
  GUI_MB_RETRY_CANCEL = 3,
  GUI_MB_ABORT_RETRY_IGNORE = 4,
  GUI_MB_YES_NO_CANCEL = 5,
  GUI_MB_CANCEL_TRY_CONTINUE = 6,

  // Results.
  GUI_MB_FAIL = -1,    // null text or caption
  GUI_MB_BUTTON_1 = 1, // OK, Yes, Retry (set 3), Abort, Cancel (set 6)
  GUI_MB_BUTTON_2 = 2, // Cancel, No, Retry (set 4), Try
  GUI_MB_BUTTON_3 = 3, // Ignore, Cancel (set 5), Continue
};

extern "C" int os_message_box(const char *text, const char *caption, int flags);

// The dialog behind os_message_box: shows the text literally with up to three
// buttons (null for an absent one) and returns the index of the one pressed.
using os_message_box_dialog_t = int (*)(const char *text, const char *caption, const char *b0, const char *b1, const char *b2);
// Installs another dialog (null restores the FLTK one); returns the previous.
// Lets tests check the button mapping without a display.
os_message_box_dialog_t os_message_box_set_dialog(os_message_box_dialog_t dlg);
