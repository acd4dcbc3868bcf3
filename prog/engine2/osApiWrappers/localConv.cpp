// The engine's case tables and the comparisons built on them.
#include <osApiWrappers/localConv.h>

#include <ctype.h>

#include <array>

namespace
{
// The tables start out as the plain ASCII mapping, so comparisons made before
// start-up builds them (static initialisers, tests) are already right.
constexpr std::array<unsigned char, 256> ascii_case_table(bool upper)
{
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; c++)
  {
    if (upper && c >= 'a' && c <= 'z')
      t[c] = (unsigned char)(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z')
      t[c] = (unsigned char)(c - 'A' + 'a');
    else
      t[c] = (unsigned char)c;
  }
  return t;
}
} // namespace

// Built at compile time, so no static initialiser in another file can run before they are filled.
static constinit std::array<unsigned char, 256> upr_tab = ascii_case_table(true), lwr_tab = ascii_case_table(false);

extern "C" void zd_init_local_conv()
{
  // Zero must map to zero, and nothing else may: the comparisons take a mapped zero for the end of
  // text.
  upr_tab[0] = lwr_tab[0] = 0;
  // Only the ASCII half asks the C library. Bytes from 128 up map to themselves, so the bytes of
  // multibyte text are not altered.
  for (int c = 1; c < 128; c++)
  {
    upr_tab[c] = (unsigned char)toupper(c);
    lwr_tab[c] = (unsigned char)tolower(c);
  }
  for (int c = 128; c < 256; c++) upr_tab[c] = lwr_tab[c] = (unsigned char)c;
}

extern "C" int zd_charupr(int c)
{
  // The mask turns a negative char into a valid index: -1 becomes 255.
  return upr_tab[c & 0xFF];
}
extern "C" int zd_charlwr(int c)
{
  return lwr_tab[c & 0xFF];
}

extern "C" char *zd_strupr(char *s)
{
  if (s)
    for (unsigned char *p = (unsigned char *)s; *p; p++) *p = upr_tab[*p];
  return s;
}

extern "C" char *zd_strlwr(char *s)
{
  if (s)
    for (unsigned char *p = (unsigned char *)s; *p; p++) *p = lwr_tab[*p];
  return s;
}

// Orders by upper-case values, so '_' (95) sorts after 'a', which counts as 'A' (65). A shorter
// text sorts first: "ab" against "abc" gives 0 - 67. Neither pointer may be null.
extern "C" int zd_stricmp(const char *a, const char *b)
{
  const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
  for (;; x++, y++)
  {
    int cx = upr_tab[*x], cy = upr_tab[*y];
    if (cx != cy || !*x || !*y) return cx - cy;
  }
}

// Compares at most n characters and stops earlier at the end of either text; n of zero or less
// counts as equal.
extern "C" int zd_strnicmp(const char *a, const char *b, int n)
{
  const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
  for (; n > 0; n--, x++, y++)
  {
    int cx = upr_tab[*x], cy = upr_tab[*y];
    if (cx != cy || !*x || !*y) return cx - cy;
  }
  return 0;
}

// Unlike the text comparisons, it does not stop at a zero byte, so both blocks must hold n bytes.
extern "C" int zd_memicmp(const void *a, const void *b, int n)
{
  const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
  for (; n > 0; n--, x++, y++)
  {
    int cx = upr_tab[*x], cy = upr_tab[*y];
    if (cx != cy) return cx - cy;
  }
  return 0;
}

// Has the shape bsearch wants: the key is the text itself, while the table element is a pointer to
// text and needs one more dereference.
int zd_stricmp_text_entry(const void *text, const void *entry)
{
  return zd_stricmp((const char *)text, *(const char *const *)entry);
}

// For qsort over a table of text pointers. It orders as the look-up comparison above does, so a
// table sorted with it can be searched with that one.
int zd_stricmp_entries(const void *a, const void *b)
{
  return zd_stricmp(*(const char *const *)a, *(const char *const *)b);
}
