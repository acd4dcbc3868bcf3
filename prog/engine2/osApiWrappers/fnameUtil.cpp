// Path text: in-place normalisation, splitting and comparison.
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>

#include <string.h>

namespace
{
// Rewrites path text inside the caller's buffer and answers questions about its parts. The
// functions that need a canonical form first copy the path into a bounded buffer, then run the
// simplifier on the copy, so their input stays unchanged. The simplifier works in passes whose
// order matters: blanks and quotes, slashes, "." segments, then "..", each relying on what the
// earlier ones removed. The plain name and extension look-ups skip all this and return pointers
// into the text they were given.
inline bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Removes n characters at i of a text of length len; returns the new length.
inline int cut(char *s, int len, int i, int n)
{
  // The extra byte moves the terminator too. Cutting 2 at 1 from "abcd" moves "d" and the zero,
  // giving "ad" and length 2.
  memmove(s + i, s + i + n, (size_t)(len - i - n + 1));
  return len - n;
}

// Copies at most size - 1 characters and terminates the result; size must be at least 1, or the
// subtraction wraps.
inline void copy_cut(char *dst, const char *src, size_t size)
{
  size_t l = strnlen(src, size - 1);
  memcpy(dst, src, l);
  dst[l] = 0;
}
} // namespace

extern "C" void zd_simplify_fname_c(char *s)
{
  if (!s) return;
  int len = (int)strlen(s);

  // Blanks around the name and pairs of quotes, until nothing changes.
  for (bool changed = true; changed;)
  {
    changed = false;
    int b = 0;
    while (b < len && is_blank(s[b])) b++;
    if (b) len = cut(s, len, 0, b), changed = true;
    while (len > 0 && is_blank(s[len - 1])) s[--len] = 0, changed = true;
    // Removing quotes can expose new blanks, as in "\" a \"", hence another round. A lone quote
    // stays and does not count as a change, so the loop ends.
    if (char *q1 = strchr(s, '"'))
      if (char *q2 = strchr(q1 + 1, '"'))
      {
        int i1 = int(q1 - s), i2 = int(q2 - s);
        // The later quote goes first, so that i1 still points at the earlier one.
        len = cut(s, len, i2, 1);
        len = cut(s, len, i1, 1);
        changed = true;
      }
  }
  if (len < 2) return;

  // Starts at 1, so a backslash in the first position stays.
  for (int i = 1; i < len; i++)
    if (s[i] == '\\') s[i] = '/';

  for (int i = 1; i < len;)
    if (s[i] == '/' && s[i - 1] == '/')
      len = cut(s, len, i, 1);
    else
      i++;
  if (len < 2) return;

  while (s[0] == '.' && s[1] == '/')
  {
    len = cut(s, len, 0, 2);
    if (len < 2) return;
  }

  // "a/./b" loses two characters and becomes "a/b"; a final "a/." loses only the dot and keeps its
  // slash.
  for (int i = 1; i < len;)
    if (s[i] == '.' && (s[i - 1] == '/' || s[i - 1] == ':') && (s[i + 1] == '/' || s[i + 1] == 0))
      len = cut(s, len, i, s[i + 1] ? 2 : 1);
    else
      i++;

  if (len < 3) return;
  // "seg/.." goes with its segment, unless the segment is empty or itself "..".
  for (int i = 1; i + 1 < len;)
  {
    if (!(s[i - 1] == '/' && s[i] == '.' && s[i + 1] == '.' && (s[i + 2] == '/' || s[i + 2] == 0)))
    {
      i++;
      continue;
    }
    int slash = i - 1, seg = slash;
    while (seg > 0 && s[seg - 1] != '/' && s[seg - 1] != ':') seg--;
    int seg_len = slash - seg;
    if (seg_len == 0 || (seg_len == 2 && s[seg] == '.' && s[seg + 1] == '.'))
    {
      i++;
      continue;
    }
    // For "a/b/../c" the dots start at 4 and the segment at 2, so 5 characters from 2 go and "a/c"
    // remains.
    int end = s[i + 2] == '/' ? i + 3 : i + 2;
    len = cut(s, len, seg, end - seg);
    // Resumes where the segment stood, since another ".." may now be there: "a/b/../../c" becomes
    // "a/../c", then "c". It never goes below 1 because the test reads s[i - 1].
    i = seg > 0 ? seg : 1;
  }
}

extern "C" bool zd_fname_equal(const char *a, const char *b)
{
  if (!a || !b) return a == b;
  char x[ZARVO_MAX_PATH], y[ZARVO_MAX_PATH];
  copy_cut(x, a, sizeof(x));
  copy_cut(y, b, sizeof(y));
  zd_simplify_fname_c(x);
  zd_simplify_fname_c(y);
  return zd_stricmp(x, y) == 0;
}

// The buffer must have room for one more character. An empty path stays empty rather than turning
// into the root.
extern "C" void zd_append_slash_c(char *path)
{
  if (!path || !*path) return;
  size_t l = strlen(path);
  if (path[l - 1] == '/' || path[l - 1] == '\\') return;
  path[l] = '/';
  path[l + 1] = 0;
}

extern "C" const char *zd_get_fname(const char *path)
{
  if (!path || !*path) return nullptr;
  if (const char *b = strrchr(path, '\\')) path = b + 1;
  if (const char *f = strrchr(path, '/')) path = f + 1;
  return path;
}

// The dot is included in the result. Searching only the name keeps a dot in a directory from
// counting: "dir.d/name" gives null.
extern "C" const char *zd_get_fname_ext(const char *path)
{
  const char *f = zd_get_fname(path);
  return f ? strrchr(f, '.') : nullptr;
}

// buf must hold ZARVO_MAX_PATH bytes. The separator is kept: "a/b.txt" gives "a/", "c:b.txt" gives
// "c:", and a bare name gives an empty string.
extern "C" char *zd_get_fname_location(char *buf, const char *path)
{
  if (!buf) return buf;
  copy_cut(buf, path ? path : "", ZARVO_MAX_PATH);
  zd_simplify_fname_c(buf);
  if (char *f = strrchr(buf, '/'))
    f[1] = 0;
  else if (char *c = strchr(buf, ':'))
    c[1] = 0;
  else
    buf[0] = 0;
  return buf;
}

// The result points into buf, often past its start, and lives as long as buf does. Only the last
// extension goes: "dir/a.tar.gz" gives "a.tar".
extern "C" const char *zd_get_fname_without_path_and_ext(char *buf, int n, const char *path)
{
  if (!path || !*path || !buf || n < 1) return nullptr;
  copy_cut(buf, path, (size_t)n);
  zd_simplify_fname_c(buf);
  char *name = buf;
  if (char *f = strrchr(buf, '/'))
    name = f + 1;
  else if (char *b = strrchr(buf, '\\'))
    name = b + 1;
  if (char *dot = strrchr(name, '.')) *dot = 0;
  return name;
}
