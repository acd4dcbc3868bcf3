// The style text parser: comments, constants, includes, blocks of
// declarations under selector lists, inline style and selector lists. It
// works on one heap copy of a sheet and reports through the callbacks.
#include "cssParser.h"

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/files.h>

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace zagui
{
void CssErrorInformer::onCssError(MessageType type, const char *text)
{
  ObjScene::MessageType t = ObjScene::MSG_ERROR;
  if (type == MSG_INFO)
    t = ObjScene::MSG_NOTE;
  else if (type == MSG_WARNING)
    t = ObjScene::MSG_WARNING;
  else if (type == MSG_FATAL)
    t = ObjScene::MSG_FATAL;
  // Without a scene the message is dropped. The text is passed as an argument and not as the
  // format, so a percent sign in a style sheet does no harm.
  if (scene) scene->errorMessage(t, "[CSS] %s", text);
}

static bool is_ws(char c)
{
  // NUL is not white space here, so loops that skip white space stop at the end of the text.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Copies exactly n characters without looking for a terminator, so n must lie within the text. The
// copy is released with free_str.
static char *dup_n(const char *s, int n)
{
  char *d = (char *)strmem->alloc(n + 1);
  memcpy(d, s, n);
  d[n] = 0;
  return d;
}

static void free_str(char *s)
{
  if (s) memfree_anywhere(s);
}

static bool has_alnum(const char *s, int n)
{
  for (int i = 0; i < n; i++)
    if (isalnum((unsigned char)s[i])) return true;
  return false;
}

void CssParser::errorMessage(CssErrorHandler::MessageType type, const char *fmt, ...)
{
  if (!errorHandler) return;
  // Longer messages are cut to 255 characters and still terminated.
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  errorHandler->onCssError(type, buf);
}

// --- text utilities -----------------------------------------------------------------

int CssParser::getStringEnd(const char *text)
{
  // Gives the length when there is no ';', so a caller must look at the character at the result
  // before stepping over it. Quotes do not protect a ';'.
  const char *s = strchr(text, ';');
  return s ? int(s - text) : (int)strlen(text);
}

int CssParser::getBlockEnd(const char *text, const char *pattern, int pattern_len)
{
  ZAR_ASSERTF((int)strlen(pattern) == pattern_len, "((int)strlen(block_str) == block_str_len)");
  const char *s = strstr(text, pattern);
  // The result is the index just past the pattern, while the overloads that look for single
  // characters give the index of the match itself.
  return s ? int(s - text) + (int)strlen(pattern) : -1;
}

int CssParser::getBlockEnd(const char *text, char ch)
{
  if (!ch) return (int)strlen(text);
  const char *s = strchr(text, ch);
  return s ? int(s - text) : -1;
}

int CssParser::getBlockEnd(const char *text, int n, const char *chars)
{
  for (int i = 0;; i++)
  {
    // The set is compared before the end is tested, so a NUL listed in chars matches the end of
    // the text instead of giving -1.
    for (int k = 0; k < n; k++)
      if (text[i] == chars[k]) return i;
    if (!text[i]) return -1;
  }
}

int CssParser::getBlockStart(const char *text, int pos, char ch)
{
  // The character at pos itself is not examined; the search starts just before it.
  for (int i = pos - 1; i >= 0; i--)
    if (text[i] == ch) return i;
  return -1;
}

int CssParser::getBlockStart(const char *text, int pos, const char *chars, char &found)
{
  // strchr also finds the terminator of chars, so a NUL in the text has to be excluded separately.
  for (int i = pos - 1; i >= 0; i--)
    if (strchr(chars, text[i]) && text[i])
    {
      found = text[i];
      return i;
    }
  found = 0;
  return -1;
}

int CssParser::getFirstSmbInd(const char *text, int start)
{
  int n = 0;
  while (text[start + n] && (text[start + n] == ',' || is_ws(text[start + n]))) n++;
  // This is a count relative to start, not an index into text.
  return n;
}

int CssParser::getLastSmbInd(const char *text, int n)
{
  while (n > 0 && is_ws(text[n - 1])) n--;
  return n;
}

// Trimming removes commas and white space at the front but only white space at the back. The
// caller owns the copy.
char *CssParser::getStrTo(const char *text, int n, bool trim)
{
  int b = 0, e = n;
  if (trim)
  {
    while (b < e && (text[b] == ',' || is_ws(text[b]))) b++;
    while (e > b && is_ws(text[e - 1])) e--;
  }
  return dup_n(text + b, e - b);
}

// Returns a new string without the given range, which is first clamped to the text: "abcdef" with
// start 2 and count 3 gives "abf". The input stays as it is and remains the caller's.
char *CssParser::delBlock(const char *text, int start, int count, int text_len)
{
  ZAR_ASSERTF((int)strlen(text) == text_len, "((int)strlen(str) == str_len)");
  int len = (int)strlen(text);
  if (start < 0) start = 0;
  if (start > len) start = len;
  if (count < 0) count = 0;
  if (start + count > len) count = len - start;
  char *d = (char *)strmem->alloc(len - count + 1);
  memcpy(d, text, start);
  memcpy(d + start, text + start + count, len - start - count + 1);
  return d;
}

// --- declarations ----------------------------------------------------------------------

static bool is_sep(char c)
{
  return c == '\t' || c == '\n' || c == ' ' || c == ':' || c == '=';
}

static bool is_quote(char c)
{
  return c == '"' || c == '\'';
}

// Splits one declaration into heap copies of its name and value. For "color: red" the name ends at
// the colon, the blank after it moves the value's start on, and "red" is the value. False means
// the value is missing or not cleanly delimited, yet either copy may still be set, so the caller
// frees both whatever the result.
bool CssParser::splitString(const char *text, int len, char *&name, char *&value)
{
  name = value = nullptr;
  int b = 0, e = len;
  while (b < e && (text[b] == ',' || is_ws(text[b]))) b++;
  while (e > b && is_ws(text[e - 1])) e--;
  if (b >= e) return false;
  const char *s = text + b;
  int n = e - b;

  bool sepSeen = false, valBegun = false, result = true;
  int closeQuote = 0, valStart = 0;
  for (int i = 0; i < n; i++)
  {
    char c = s[i];
    if (is_sep(c))
    {
      if (!sepSeen) name = dup_n(s, i);
      if (valBegun)
      {
        sepSeen = true;
        // A separator inside an unquoted value, as in "size: 1 2", makes the result false, though
        // the value "1 2" is still returned. Blanks within quotes pass here too, but a closing
        // quote at the very end returns true regardless.
        if (!closeQuote) result = false;
      }
      else
      {
        valStart = i + 1;
        sepSeen = true;
      }
    }
    else if (is_quote(c) && sepSeen && !valBegun)
    {
      valStart = i + 1;
      sepSeen = valBegun = true;
    }
    else if (is_quote(c) && valBegun && !closeQuote && s[i - 1] != '\\')
      closeQuote = i;
    else
      valBegun = sepSeen;
  }
  // "name:" leaves with a name and a null value; a bare word without a separator leaves with both
  // null.
  if (!valBegun) return false;
  if (closeQuote && closeQuote == n - 1)
  {
    value = dup_n(s + valStart, closeQuote - valStart);
    return true;
  }
  // Text follows the closing quote, so the quotes are part of the value: stepping back one
  // character brings the opening quote in, and a: "b" c gives "b" c with its quotes.
  if (closeQuote) valStart--;
  value = dup_n(s + valStart, n - valStart);
  return result;
}

void CssParser::parseStyleString(const char *text)
{
  if (!text)
  {
    logmessage(LOGLEVEL_DEBUG, "CSS[!]: no text to parse");
    return;
  }
  for (const char *p = text;;)
  {
    int n = getStringEnd(p);
    char *name, *value;
    bool formatted = splitString(p, n, name, value);
    // A piece without a name ends the whole parse, be it the empty rest after a final ';' or an
    // empty piece in the middle.
    if (!name)
    {
      free_str(value);
      return;
    }
    newParam(name, value, formatted);
    free_str(name);
    free_str(value);
    // The piece ended at the terminator and not at a ';', so stepping past it would leave the
    // text.
    if (!p[n]) return;
    p += n + 1;
  }
}

// --- selectors ---------------------------------------------------------------------------

static bool is_word_char(char c)
{
  return isalnum((unsigned char)c) || c == '*';
}

static bool is_sel_delim(char c)
{
  return c == ':' || c == '.' || c == ',' || c == '[' || c == ']' || c == '+' || c == '>' || c == ' ' || c == '#' || c == '\t' ||
         c == '\n';
}

// Reads a selector list from right to left, so the object being styled comes before its ancestors.
// "list > item.big" gives newBlockCond, class "big", tag "item", blockNewCondParent(false) and tag
// "list"; a plain blank in place of '>' would pass true.
void CssParser::parseBlockName(const char *text, int len)
{
  int b = 0, e = len;
  while (b < e && (text[b] == ',' || is_ws(text[b]))) b++;
  while (e > b && is_ws(text[e - 1])) e--;
  bool newAlt = true, sibling = false, ancestor = false, ancestorArg = true;
  // Combinators are only noted while scanning and are sent when the next condition really begins.
  // A stray one at the edge of the list thus creates no empty condition.
  auto pending = [&]()
  {
    if (newAlt) newBlockCond();
    if (sibling) blockNewCondBrother();
    if (ancestor)
    {
      blockNewCondParent(ancestorArg);
      ancestorArg = true;
    }
    newAlt = sibling = ancestor = false;
  };

  for (int i = e - 1; i >= b;)
  {
    char c = text[i];
    if (is_word_char(c))
    {
      pending();
      // The word runs back to the nearest delimiter, and that delimiter decides both what kind of
      // test it is and how it joins whatever stands to its left.
      int j = i;
      while (j >= b && !is_sel_delim(text[j])) j--;
      int wb = j + 1, we = i + 1;
      while (wb < we && is_ws(text[wb])) wb++;
      while (we > wb && is_ws(text[we - 1])) we--;
      char *word = dup_n(text + wb, we - wb);
      char d = j >= b ? text[j] : 0;
      switch (d)
      {
        case '#':
          blockNewCond("id", word);
          break;
        case '.':
          blockNewCond("class", word);
          break;
        case ':':
          blockNewCond("modif", word);
          break;
        case '[':
          break;
        default:
          blockNewCond("tag", word);
          break;
      }
      if (d == ' ')
        ancestor = true;
      else if (d == '>')
        ancestor = true, ancestorArg = false;
      else if (d == '+')
        sibling = true;
      else if (d == ',')
        newAlt = true, ancestorArg = true;
      free_str(word);
      // A ']' is left in place so that the bracket branch handles it on the next turn; other
      // delimiters have been dealt with and are skipped.
      i = d == ']' ? j : j - 1;
    }
    else if (c == ']')
    {
      pending();
      int k = i - 1;
      while (k >= b && text[k] != '[') k--;
      // The items within the brackets are read from left to right: "[a=1, b]" requires a to be "1"
      // and b to be present with any value, through the "*" text.
      for (int at = k + 1; at < i;)
      {
        int end = at;
        while (end < i && text[end] != ',' && text[end] != ']') end++;
        char *name, *value;
        bool formatted = splitString(text + at, end - at, name, value);
        if (formatted && name)
          blockNewCond(name, value);
        else
        {
          // What does not split cleanly into a name and a value is trimmed and used whole as a
          // property name.
          int ib = at, ie = end;
          while (ib < ie && is_ws(text[ib])) ib++;
          while (ie > ib && is_ws(text[ie - 1])) ie--;
          if (ie > ib)
          {
            char *item = dup_n(text + ib, ie - ib);
            blockNewCond(item, "*");
            free_str(item);
          }
        }
        free_str(name);
        free_str(value);
        at = end + 1;
      }
      i = k - 1;
    }
    else
    {
      // Blanks around another combinator must not count as an ancestor link. In "a + b" the blank
      // before b sets ancestor, the '+' clears it, and the next blank leaves it clear because
      // sibling is set.
      if (c == ',')
        newAlt = true, ancestorArg = true, ancestor = false;
      else if (c == '>')
        ancestor = true, ancestorArg = false, newAlt = false;
      else if (c == ' ')
        ancestor = !sibling && !newAlt;
      else if (c == '+')
        sibling = true, newAlt = false, ancestor = false;
      i--;
    }
  }
}

// --- sheets --------------------------------------------------------------------------------

// Strips comments in place: "//" to the line end (through a "/*" ... "*/"
// that opens inside it), "/*" through "*/"; quotes give no protection.
static int strip_comments(char *t, int len)
{
  for (int pos = 0; pos < len;)
  {
    if (t[pos] != '/')
    {
      pos++;
      continue;
    }
    int end = -1;
    if (t[pos + 1] == '/')
    {
      const char *lf = (const char *)memchr(t + pos + 2, '\n', len - pos - 2);
      int lineEnd = lf ? int(lf - t) : len;
      // The line end goes with the comment.
      end = lf ? lineEnd + 1 : len;
      const char *bs = strstr(t + pos + 2, "/*");
      if (bs && bs - t < lineEnd)
        if (const char *ce = strstr(bs + 2, "*/"))
          if (ce + 2 - t > end) end = int(ce + 2 - t);
    }
    else if (t[pos + 1] == '*')
    {
      const char *ce = strstr(t + pos + 2, "*/");
      // Without a closing mark only the slash is removed and the text after it stays.
      end = ce ? int(ce + 2 - t) : pos + 1;
    }
    else
    {
      pos++;
      continue;
    }
    // The extra byte carries the terminator along. The position does not advance, so the text that
    // moved up is itself checked for a comment.
    memmove(t + pos, t + end, len - end + 1);
    len -= end - pos;
  }
  return len;
}

// A text for a message: line ends shown escaped, cut, empty as "<empty>".
static void show_text(char *out, int cap, const char *s)
{
  if (!s || !*s)
  {
    snprintf(out, cap, "<empty>");
    return;
  }
  int o = 0;
  // Keeps room for a two-character escape and the terminator on every turn.
  for (int i = 0; s[i] && i < 2048 && o + 3 < cap; i++)
  {
    if (s[i] == '\n' || s[i] == '\r')
    {
      out[o++] = '\\';
      out[o++] = s[i] == '\n' ? 'n' : 'r';
    }
    else
      out[o++] = s[i];
  }
  out[o] = 0;
}

// Looks for signs of a forgotten ';', such as the two colons in "a: 1 b: 2" or an odd number of
// quotes. Colons within quotes are not counted.
static bool suspicious(const char *s, int n)
{
  int colons = 0, singles = 0, doubles = 0;
  char inQuote = 0;
  for (int i = 0; i < n; i++)
  {
    char c = s[i];
    if (c == '\'') singles++;
    if (c == '"') doubles++;
    if (inQuote)
    {
      if (c == inQuote) inQuote = 0;
    }
    else if (is_quote(c))
      inQuote = c;
    else if (c == ':')
      colons++;
  }
  return colons > 1 || (singles & 1) || (doubles & 1);
}

void CssParser::parseBlockBody(const char *sel, int sel_len, const char *body, int body_len, const char *file_name)
{
  for (int q = 0; q < body_len;)
  {
    // A declaration counts only when a ';' ends it. A remainder holding a letter or digit is
    // reported and dropped, while blank or purely punctuation remainders are ignored.
    const char *semi = (const char *)memchr(body + q, ';', body_len - q);
    if (!semi)
    {
      if (has_alnum(body + q, body_len - q))
        errorMessage(CssErrorHandler::MSG_ERROR, "parse error in block '%.*s' in file '%s'", sel_len, sel, file_name);
      return;
    }
    int n = int(semi - body) - q;
    const char *seg = body + q;
    q += n + 1;
    if (!has_alnum(seg, n))
    {
      errorMessage(CssErrorHandler::MSG_WARNING, "block '%.*s' in file '%s' with empty parametrs", sel_len, sel, file_name);
      continue;
    }
    char *name, *value;
    bool formatted = splitString(seg, n, name, value);
    if (suspicious(seg, n))
    {
      char shownName[256], shownValue[256];
      show_text(shownName, sizeof(shownName), name);
      show_text(shownValue, sizeof(shownValue), value);
      errorMessage(CssErrorHandler::MSG_WARNING, "possible in block '%.*s' in file '%s' are missed ';'. Data(%s): '%s'='%s'",
                   sel_len, sel, file_name, formatted ? "formatted" : "not formatted", shownName, shownValue);
    }
    // The warning above does not hold the declaration back. An override of newParam must accept
    // nulls: "foo;" arrives with neither name nor value and formatted false.
    newParam(name, value, formatted);
    free_str(name);
    free_str(value);
  }
}

void CssParser::parseCss(const char *text, const char *base_folder, const char *file_name)
{
  if (!text) return;
  if (!file_name) file_name = "";
  int len = (int)strlen(text);
  // Comments are stripped in place, so the work is done on a copy and the caller's text stays
  // untouched.
  char *t = dup_n(text, len);
  len = strip_comments(t, len);
  const char *end = t + len;

  // Start of the selector text gathered so far, or -1 when there is none.
  int tokenStart = -1;
  for (int p = 0; p < len;)
  {
    ZAR_ASSERTF(t + p <= end, "css_text <= css_tex_end");
    char c = t[p];
    if (c == '@')
    {
      tokenStart = -1;
      if (strncmp(t + p + 1, "const", 5) == 0 && is_ws(t[p + 6]))
      {
        int start = p + 6;
        int n = getStringEnd(t + start);
        char *name, *value;
        // The result is ignored on purpose of the test below: a constant such as "pad 1 2" is
        // accepted with the value "1 2", as long as both parts exist.
        splitString(t + start, n, name, value);
        if (name && value)
          newConst(name, value);
        else
          errorMessage(CssErrorHandler::MSG_ERROR, "constant without a name or a value in file '%s'", file_name);
        free_str(name);
        free_str(value);
        // Steps over the ';' but not over the terminator when the constant ends the text.
        p = start + n + (t[start + n] ? 1 : 0);
        continue;
      }
      if (strncmp(t + p + 1, "import", 6) == 0 && is_ws(t[p + 7]))
      {
        int start = p + 7;
        const char *lf = strchr(t + start, '\n');
        int lineEnd = lf ? int(lf - t) : len;
        int qe = -1, qs = -1;
        // The file name lies between the last two quotes on the line, found by searching backwards
        // from its end.
        for (int i = lineEnd - 1; i >= start && qe < 0; i--)
          if (is_quote(t[i])) qe = i;
        for (int i = qe - 1; i >= start && qs < 0; i--)
          if (is_quote(t[i])) qs = i;
        if (qe < 0 || qs < 0)
          errorMessage(CssErrorHandler::MSG_ERROR, "include without a quoted file name in file '%s'", file_name);
        else
        {
          char *name = getStrTo(t + qs + 1, qe - qs - 1, true);
          // The included sheet is parsed completely here, so its constants and blocks reach the
          // callbacks before anything that follows the include.
          parseCssFile(name, base_folder);
          free_str(name);
        }
        p = lf ? lineEnd + 1 : len;
        continue;
      }
      int lineEnd = p + 1;
      while (lineEnd < len && t[lineEnd] != '\n' && t[lineEnd] != '\r') lineEnd++;
      errorMessage(CssErrorHandler::MSG_ERROR, "unsupported string '%.*s'", lineEnd - p - 1, t + p + 1);
      p = lineEnd;
      continue;
    }
    if (c == '{')
    {
      int tb = tokenStart < 0 ? p : tokenStart, te = p;
      while (tb < te && (t[tb] == ',' || is_ws(t[tb]))) tb++;
      while (te > tb && is_ws(t[te - 1])) te--;
      // The callbacks run in a fixed order: the block, its conditions, then its declarations. The
      // two pointers lead into the working copy, which is freed at the end of this method, so
      // newBlock must copy what it wants to keep.
      newBlock(t + tb, t + te);
      parseBlockName(t + tb, te - tb);
      tokenStart = -1;
      const char *close = strchr(t + p + 1, '}');
      if (!close)
      {
        // With no closing brace only the '{' is skipped, and the body is scanned as ordinary sheet
        // text.
        p++;
        continue;
      }
      parseBlockBody(t + tb, te - tb, t + p + 1, int(close - t) - p - 1, file_name);
      p = int(close - t) + 1;
      continue;
    }
    if (c == '}') errorMessage(CssErrorHandler::MSG_ERROR, "syntax mistake: no opened quote in file: '%s'", file_name);
    if (tokenStart < 0 && is_ws(c))
    {
      p++;
      continue;
    }
    if (tokenStart < 0) tokenStart = p;
    p++;
  }
  free_str(t);
}

// Tries base_folder followed by file_name, then file_name alone. The two are joined without a
// separator, so the folder must end with one.
void CssParser::parseCssFile(const char *file_name, const char *base_folder)
{
  if (!file_name) return;
  errorMessage(CssErrorHandler::MSG_INFO, "try to include CSS file: '%s'", file_name);
  char path[MAX_PATH_LEN];
  const char *use = file_name;
  if (base_folder && *base_folder)
  {
    const size_t base_len = strlen(base_folder), name_len = strlen(file_name);
    if (name_len + 1 + base_len > MAX_PATH_LEN)
    {
      errorMessage(CssErrorHandler::MSG_ERROR, "include path too long: '%s'", file_name);
      return;
    }
    memcpy(path, base_folder, base_len);
    memcpy(path + base_len, file_name, name_len + 1);
    if (zd_file_exist(path))
      use = path;
    else
      errorMessage(CssErrorHandler::MSG_WARNING, "couldn't find file: '%s' | try to open file: '%s'", path, file_name);
  }
  // Names are compared as they were opened, so another spelling of the same path is not recognised
  // here; the depth limit below ends such a loop.
  for (int i = 0; i < includeDepth; i++)
    if (strcmp(includeStack[i], use) == 0)
    {
      errorMessage(CssErrorHandler::MSG_ERROR, "file includes itself: '%s'", use);
      return;
    }
  if (includeDepth >= MAX_INCLUDE_DEPTH)
  {
    errorMessage(CssErrorHandler::MSG_ERROR, "includes nested too deep at file: '%s'", use);
    return;
  }

  file_ptr_t h = zf_open(use, ZF_READ | ZF_IGNORE_MISSING);
  if (!h)
  {
    errorMessage(CssErrorHandler::MSG_ERROR, "couldn't open file: '%s'", use);
    return;
  }
  int len = zf_length(h);
  if (len < 0) len = 0;
  char *content = (char *)strmem->alloc(len + 1);
  int got = len ? zf_read(h, content, len) : 0;
  zf_close(h);
  if (got != len)
  {
    free_str(content);
    errorMessage(CssErrorHandler::MSG_ERROR, "couldn't open file: '%s'", use);
    return;
  }
  content[len] = 0;
  // A NUL inside the file ends its text.
  char folder[MAX_PATH_LEN];
  folder[0] = 0;
  int useLen = (int)strlen(use);
  // The folder keeps its final slash, as the join above needs: "ui/css/a.css" gives "ui/css/".
  // Includes inside the file are looked up there first.
  for (int i = useLen - 2; i >= 0; i--)
    if (use[i] == '/' || use[i] == '\\')
    {
      snprintf(folder, sizeof(folder), "%.*s", i + 1, use);
      break;
    }
  char *kept = dup_n(use, useLen);
  includeStack[includeDepth++] = kept;
  parseCss(content, folder[0] ? folder : nullptr, file_name);
  includeDepth--;
  free_str(kept);
  free_str(content);
  // Reached only when the file was opened and read in full. Files it includes are reported before
  // it.
  onFileLoaded(file_name);
}

// Expects count arguments of type char ** and sets each to a heap copy, which the caller frees, or
// to null once the text runs out. With three slots, 'a b', c gives "a b", "c" and null; tokens
// beyond count are ignored.
void CssParser::splitParam(const char *file_name, const char *text, int count, ...)
{
  va_list ap;
  va_start(ap, count);
  const char *p = text ? text : "";
  bool failed = false;
  for (int i = 0; i < count; i++)
  {
    char **slot = va_arg(ap, char **);
    while (*p == ',' || *p == ';' || *p == ' ') p++;
    if (!*p || failed)
    {
      *slot = nullptr;
      continue;
    }
    if (is_quote(*p))
    {
      // Either kind of quote closes the token, and an empty pair gives an empty string rather than
      // null.
      const char *q = p + 1;
      while (*q && !is_quote(*q)) q++;
      if (!*q)
      {
        // The rest of the text is no token: the slots stay empty.
        errorMessage(CssErrorHandler::MSG_FATAL, "syntax mistake: no closed quote in file: '%s'", file_name ? file_name : "");
        failed = true;
        *slot = nullptr;
        continue;
      }
      *slot = dup_n(p + 1, int(q - p - 1));
      p = q + 1;
      continue;
    }
    const char *q = p;
    while (*q && *q != ',' && *q != ';' && *q != ' ') q++;
    *slot = dup_n(p, int(q - p));
    p = q;
  }
  va_end(ap);
}
} // namespace zagui
