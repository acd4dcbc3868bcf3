// Sectioned configuration reader. Each line is parsed in one fixed buffer;
// only names and values are copied out. Variables are sorted once per parse
// and found by bisection; sections are few and searched linearly.
#include <coreUtil/cfgReader.h>
#include <generic/zar_tabSorted.h>
#include <osApiWrappers/files.h>
#include <osApiWrappers/localConv.h>

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// Includes the terminator, so at most 511 characters of a line are kept.
constexpr int LINE_BUF = 512;

bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x1A;
}

// Orders variables by name without regard to case. Sorting and searching must share this
// comparison, or the bisection in CfgDiv::find() would miss entries.
int cmp_var(const void *a, const void *b)
{
  return zd_stricmp(((const CfgVar *)a)->name, ((const CfgVar *)b)->name);
}

CfgDiv *empty_div = nullptr;

// The whole file on strmem with a terminator; null when it cannot be opened,
// its length is unknown or it reads short.
char *load_file(const char *name)
{
  file_ptr_t fp = zf_open(name, ZF_READ);
  if (!fp) return nullptr;
  int len = zf_length(fp);
  // One byte more than the file, for the terminator. An empty file therefore gives an empty
  // string, not null. The caller frees the buffer with strmem.
  char *buf = len >= 0 ? (char *)strmem->alloc((size_t)len + 1) : nullptr;
  if (buf && zf_read(fp, buf, len) != len)
  {
    strmem->free(buf);
    buf = nullptr;
  }
  zf_close(fp);
  if (buf) buf[len] = 0;
  return buf;
}

float to_float(const char *s)
{
  return (float)strtod(s, nullptr);
}
int to_int(const char *s)
{
  // Base 0 lets the prefix choose the base: "0x10" is 16, and "010" is octal 8.
  return (int)strtol(s, nullptr, 0);
}

// Splits a comma-separated value into K components; false when there are fewer.
template<int K, typename T> bool parse_vec(const char *value, T (*conv)(const char *), T *out)
{
  // Works on a copy because the commas are overwritten with terminators.
  char *buf = str_dup(value, strmem), *p = buf;
  int j = 0;
  for (char *c; (c = strchr(p, ',')) != nullptr;)
  {
    *c = 0;
    out[j++] = conv(p);
    if (j == K) break; // text after the K-th comma is ignored
    p = c + 1;
  }
  // The last component has no comma after it. For K = 3, "1,2,3" takes two in the loop and the
  // third here; "1,2" ends with j == 2 and fails, though out is already partly written.
  if (j < K) out[j++] = conv(p);
  strmem->free(buf);
  return j == K;
}
} // namespace

// --- sections ---------------------------------------------------------------

CfgDiv::CfgDiv(char *id_) : id(id_), vars(tmpmem) {}

CfgDiv::~CfgDiv()
{
  clear();
  vars.reset();
  // The id is null in a section made without a name, such as the shared empty one.
  if (id) strmem->free(id);
}

// Names and values are owned copies on strmem, so they are freed before the records are dropped.
void CfgDiv::clear()
{
  for (CfgVar &v : vars)
  {
    strmem->free(v.name);
    strmem->free(v.value);
  }
  vars.clear();
}

// Bisection, valid only while vars is sorted by cmp_var; readtext() restores that order at the end
// of each parse.
const CfgVar *CfgDiv::find(const char *name) const
{
  if (!name) return nullptr;
  // The cast is harmless: the key's name is only compared, never written or freed.
  CfgVar key{(char *)name, nullptr};
  return (const CfgVar *)zar_bin_search(&key, vars.data(), vars.size(), sizeof(CfgVar), cmp_var);
}

// Returns the stored string itself, not a copy. It stays valid until the section is cleared or a
// later parse replaces the value.
const char *CfgDiv::getstr(const char *name, const char *def) const
{
  const CfgVar *v = find(name);
  return v ? v->value : def;
}

int CfgDiv::getbool(const char *name, int def) const
{
  const CfgVar *v = find(name);
  if (!v) return def;
  const char *s = v->value;
  if (!zd_stricmp(s, "on") || !zd_stricmp(s, "yes") || !zd_stricmp(s, "true")) return 1;
  if (!zd_stricmp(s, "off") || !zd_stricmp(s, "no") || !zd_stricmp(s, "false")) return 0;
  // Other text is read as a number: "2" gives 1, while "0" and words that are not numbers give 0.
  // The default is used only when the variable is absent.
  return strtol(s, nullptr, 0) != 0 ? 1 : 0;
}

int CfgDiv::getint(const char *name, int def) const
{
  const CfgVar *v = find(name);
  return v ? to_int(v->value) : def;
}

float CfgDiv::getreal(const char *name, float def) const
{
  const CfgVar *v = find(name);
  return v ? to_float(v->value) : def;
}

// Builds one vector getter. A missing or empty value, or one with fewer than K components, gives
// the default as a whole, never a partly filled vector.
#define CFG_VEC_GETTER(Type, Fn, K, Elem, Conv)                                                                                  \
  Type CfgDiv::Fn(const char *name, const Type &def) const                                                                       \
  {                                                                                                                              \
    const CfgVar *v = find(name);                                                                                                \
    if (!v || !*v->value) return def;                                                                                            \
    Elem c[K];                                                                                                                   \
    if (!parse_vec<K, Elem>(v->value, Conv, c)) return def;                                                                      \
    Type r;                                                                                                                      \
    memcpy(&r, c, sizeof(r));                                                                                                    \
    return r;                                                                                                                    \
  }
// The getters copy K elements over the result as raw bytes, so these types must be packed without
// padding.
static_assert(sizeof(Point2) == 2 * sizeof(float) && sizeof(Point4) == 4 * sizeof(float) && sizeof(IPoint3) == 3 * sizeof(int));
CFG_VEC_GETTER(Point2, getpoint2, 2, float, to_float)
CFG_VEC_GETTER(Point3, getpoint3, 3, float, to_float)
CFG_VEC_GETTER(Point4, getpoint4, 4, float, to_float)
CFG_VEC_GETTER(IPoint2, getipoint2, 2, int, to_int)
CFG_VEC_GETTER(IPoint3, getipoint3, 3, int, to_int)
CFG_VEC_GETTER(Color3, getcolor3, 3, float, to_float)
CFG_VEC_GETTER(Color4, getcolor4, 4, float, to_float)
#undef CFG_VEC_GETTER

E3DCOLOR CfgDiv::gete3dcolor(const char *name, E3DCOLOR def) const
{
  const CfgVar *v = find(name);
  if (!v) return def;
  int c[4] = {0, 0, 0, 255};
  // Three numbers leave alpha at 255. Any count other than three or four gives the default.
  int n = sscanf(v->value, " %i , %i , %i , %i", &c[0], &c[1], &c[2], &c[3]);
  if (n != 3 && n != 4) return def;
  for (int &x : c) x = x < 0 ? 0 : x > 255 ? 255 : x;
  // Packed as alpha, red, green, blue from the top byte. "300,-5,16" is clamped to 255, 0, 16 and
  // becomes 0xFFFF0010.
  return E3DCOLOR{(uint32_t)c[3] << 24 | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | (uint32_t)c[2]};
}

// --- reader -----------------------------------------------------------------

CfgReader::CfgReader() : divs(tmpmem), lastFile(strmem), includedFiles(tmpmem) {}

CfgReader::CfgReader(const char *file_name, const char *div_name) : CfgReader()
{
  getdiv(file_name, div_name);
}

CfgReader::~CfgReader()
{
  clear();
}

// Back to the state of a new reader. Forgetting lastFile also makes the next readfile() of that
// file read it again.
void CfgReader::clear()
{
  curDiv = -1;
  includeCount = 0;
  divs.reset();
  lastFile.reset();
  for (char *f : includedFiles) strmem->free(f);
  includedFiles.reset();
}

int CfgReader::findDiv(const char *name) const
{
  for (int i = 0; i < divs.size(); i++)
    if (zd_stricmp(divs[i].id ? divs[i].id : "", name) == 0) return i;
  return -1;
}

// Parses text into sections. With clear_first false it adds to the existing ones: known sections
// are continued and repeated variables take the new value. The text itself is not changed.
bool CfgReader::readtext(char *text, bool clear_first)
{
  if (clear_first) clear();
  if (!text) return false;

  char line[LINE_BUF];
  // Index of the section being filled, or -1 when there is none; variables are then skipped.
  int filling = -1;
  for (const char *p = text; *p;)
  {
    int n = 0;
    for (; *p && *p != '\n' && *p != '\r'; p++)
      if (n < LINE_BUF - 1) line[n++] = *p; // the tail of an over-long line is dropped
    // CR LF therefore yields an extra empty line, which is skipped below.
    if (*p) p++;                            // each CR or LF ends one line
    line[n] = 0;

    char *s = line;
    while (*s && is_blank(*s)) s++;
    // The test for an empty line must come first, because strchr() also finds the terminator and
    // would match it.
    if (!*s || strchr("#'/;", *s)) continue;

    if (*s == '[')
    {
      s++;
      while (*s && is_blank(*s)) s++;
      if (!*s)
      {
        filling = -1;
        continue;
      }
      char *e = strchr(s, ']');
      // A missing bracket is tolerated: the name then runs to the end of the line.
      if (!e) e = s + strlen(s);
      while (e > s && is_blank(e[-1])) e--;
      *e = 0;
      // A section name seen before continues that section, so no name appears twice.
      filling = findDiv(s);
      if (filling < 0)
      {
        divs.emplace_back(str_dup(s, strmem));
        filling = divs.size() - 1;
      }
      continue;
    }
    if (filling < 0) continue;

    char *ne = s + 1;
    while (*ne && !is_blank(*ne) && *ne != '=') ne++;
    // A name with nothing after it is ignored, but "name=" is kept with an empty value.
    if (!*ne) continue;
    // Skips blanks and equal signs together, so "a = 1", "a=1" and "a 1" all mean the same. The
    // name is terminated only further down, since a terminator at ne would stop this scan.
    char *v = ne;
    while (*v && (is_blank(*v) || *v == '=')) v++;
    char quote = 0;
    if (*v == '"' || *v == '\'') quote = *v++;
    char *ve = v + strlen(v);
    while (ve > v && is_blank(ve[-1])) ve--;
    // Blanks outside the quotes were trimmed before this, so those inside survive: "' x '" keeps
    // both of its spaces.
    if (quote && ve > v && ve[-1] == quote) ve--;
    *ve = 0;
    *ne = 0;

    CfgDiv &div = divs[filling];
    if (strcmp(s, "INCLUDE") == 0)
    {
      // Each INCLUDE line gets its own numbered name, otherwise a second one would replace the
      // first. The counter runs on over added texts, so two lines become INCLUDE0 and INCLUDE1 and
      // an included file starts at 2.
      String name(0, "INCLUDE%d", includeCount++);
      div.vars.push_back(CfgVar{str_dup(name.str(), strmem), str_dup(v, strmem)});
      continue;
    }
    bool merged = false;
    // A linear search, because the variables are not sorted until the whole text is parsed.
    for (CfgVar &var : div.vars)
      if (zd_stricmp(var.name, s) == 0)
      {
        strmem->free(var.value);
        var.value = str_dup(v, strmem);
        merged = true;
        break;
      }
    if (!merged) div.vars.push_back(CfgVar{str_dup(s, strmem), str_dup(v, strmem)});
  }

  for (CfgDiv &d : divs) tab_sort(d.vars, cmp_var);
  return true;
}

bool CfgReader::readfile(const char *file_name, bool clear_first)
{
  if (!file_name) file_name = "";
  // The file read last is not loaded again; only the section selection is dropped.
  if (zd_stricmp(lastFile.str(), file_name) == 0)
  {
    curDiv = -1;
    return true;
  }
  if (clear_first) clear();
  char *buf = load_file(file_name);
  // When clear_first is set, the old sections are already gone if the file cannot be loaded.
  if (!buf) return false;
  bool ok = readtext(buf, clear_first);
  // Set after readtext(), whose clearing would wipe it.
  lastFile = file_name;
  strmem->free(buf);
  return ok;
}

bool CfgReader::getdiv_text(char *text, const char *div_name)
{
  if (!readtext(text, true)) return false;
  return getdiv(div_name);
}

// A null or unknown name leaves no section selected, and getcurdiv() then gives the empty one.
bool CfgReader::getdiv(const char *div_name)
{
  curDiv = div_name ? findDiv(div_name) : -1;
  return curDiv >= 0;
}

bool CfgReader::getdiv(const char *file_name, const char *div_name)
{
  if (!readfile(file_name, true))
  {
    curDiv = -1;
    return false;
  }
  return getdiv(div_name);
}

CfgDiv &CfgReader::getcurdiv() const
{
  if (curDiv >= 0 && curDiv < divs.size()) return const_cast<CfgDiv &>(divs[curDiv]);
  if (!empty_div) empty_div = new (inimem->alloc(sizeof(CfgDiv))) CfgDiv();
  // Cleared on each call, so that nothing left in the shared section by one caller reaches the
  // next.
  empty_div->clear();
  return *empty_div;
}

// Reads the files named by INCLUDE lines into the same sections. includedFiles remembers every
// name tried, which ends circular includes.
void CfgReader::resolve_includes()
{
  auto seen = [this](const char *f)
  {
    for (const char *g : includedFiles)
      if (zd_stricmp(g, f) == 0) return true;
    return false;
  };
  if (lastFile.str()[0] && !seen(lastFile.str())) includedFiles.push_back(str_dup(lastFile.str(), strmem));

  // includeCount grows while included files are parsed, so this loop also reaches the includes
  // they bring in.
  for (int k = 0; k < includeCount; k++)
  {
    String name(0, "INCLUDE%d", k);
    for (int d = 0; d < divs.size(); d++)
    {
      const CfgVar *v = divs[d].find(name.str());
      if (!v) continue;
      if (zd_stricmp(lastFile.str(), v->value) == 0)
      {
        curDiv = -1;
        continue;
      }
      if (seen(v->value)) continue; // a file read before: reading it again would not end
      char *f = str_dup(v->value, strmem);
      // Noted before loading, so a file that cannot be opened is tried only once. The list owns
      // the copy, and clear() frees it.
      includedFiles.push_back(f);
      if (char *buf = load_file(f))
      {
        readtext(buf, false);
        lastFile = f;
        strmem->free(buf);
      }
    }
  }
}
