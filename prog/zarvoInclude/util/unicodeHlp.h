// Text conversions into growable tables, between the engine's UTF-8 texts
// and wide (32-bit wchar_t) texts. Lengths count UTF-8 bytes or wide
// characters; a negative length means up to the terminating zero. Every
// result is zero-terminated inside its table.
#pragma once

#include <util/unicodeConv.h>

#include <wchar.h>

template<typename T> class Tab;

// The same as convert_utf8_to_u16_buf into one table shared by the main
// thread, valid until the next call; off the main thread the text "???".
const wchar_t *convert_utf8_to_u16(const char *utf8, int len);
// A path as wide text; an empty path gives an empty text, never null. The
// table's count is the number of characters converted.
wchar_t *convert_path_to_u16(Tab<wchar_t> &out, const char *path, int len);
// Into a caller's buffer of `size` characters: the buffer, or null when
// nothing was converted.
wchar_t *convert_path_to_u16_c(wchar_t *buf, int size, const char *path, int len);
// Wide text to UTF-8; null when the text cannot be converted.
char *convert_to_utf8(Tab<char> &out, const wchar_t *text, int len);
// The system code page is UTF-8 here: a copy of the text.
char *acp_to_utf8(const char *text, Tab<char> &out, int code_page = 0);
