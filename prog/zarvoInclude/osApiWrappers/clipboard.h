// The text clipboard over X11 selections. Runs on the main thread: reading
// another owner's text pumps the main window's event loop.
#pragma once

namespace clipboard
{
// Makes the main window the owner of CLIPBOARD and PRIMARY with a copy of
// `text`, kept in process memory until both selections are lost or the
// window closes.
bool set_clipboard_utf8_text(const char *text);
// At most size - 1 bytes and a terminator; false when there is no text or the
// owner did not answer within 1000 ms (the selection is then left alone).
bool get_clipboard_utf8_text(char *buf, int size);
bool get_clipboard_ansi_text(char *buf, int size);
bool set_clipboard_ansi_text(const char *text);
bool set_clipboard_bmp_image(const void *pixels, int width, int height, int pitch);
} // namespace clipboard

namespace clipboard_private
{
// Called by the event loop when a selection conversion has been delivered.
void set_selection_ready();
// The text we own as the given selection (an X atom), with its length in
// bytes; null when we own no text there.
const char *owned_utf8_text(unsigned long selection, int &len);
// The event loop lost the given selection to another client; the text is
// freed once neither selection is ours.
void selection_lost(unsigned long selection);
// Frees the text and forgets both selections (the window is going).
void release_owned_text();
} // namespace clipboard_private
