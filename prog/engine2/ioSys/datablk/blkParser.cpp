// BLK text parser. Statements are read straight from the loader's buffer;
// an include replaces its own statement by the included file's bytes and a
// NUL marker, so that the included statements land in the enclosing block
// and the marker tells skipWhite where that file ends.
//
// Contents
//   1. hooks and the root resolver     4. statements
//   2. blanks, comments, errors        5. directives
//   3. identifiers and values          6. includes
#include "blkParser.h"
#include "blkImpl.h"

#include <osApiWrappers/files.h>
#include <osApiWrappers/localConv.h>

#include <stdlib.h>
#include <string.h>

// --- 1. hooks and the root resolver -------------------------------------------

namespace
{
// Reads text with one cursor and adds what it finds to the DataBlock at once, without building a
// syntax tree. parseBlock() loops over statements, recurses for sub-blocks, and chooses the method
// that continues mainly by the character after the name; names starting with '@' lead to the
// directive methods, which edit existing content. The methods share the cursor, the line position
// and the name and value buffers, so a buffer must be used before the next read overwrites it. An
// error returns false up the call chain and ends the parse. An include changes the text itself,
// after which rebase() must renew the pointers.
struct GenericRootIncludeFileResolver : DataBlock::IIncludeFileResolver
{
  String root;
  // With root "data", "#ui/a.blk" becomes "data/ui/a.blk". Names without '#' are declined, and
  // parseInclude() then tries the including file's directory.
  bool resolveIncludeFile(String &name) override
  {
    if (name.empty() || name.str()[0] != '#') return false;
    String r(0, "%s/%s", root.str(), name.str() + 1);
    name = r;
    return true;
  }
};

// Made on first use: the allocators are not up during static construction.
GenericRootIncludeFileResolver &root_resolver()
{
  static GenericRootIncludeFileResolver r;
  return r;
}

// Process-wide and not owned: the object set here must outlive its use by parsers. Null means that
// includes are resolved by directory alone.
DataBlock::IIncludeFileResolver *include_resolver = nullptr;
} // namespace

// Told the name of a file by load() and by parseInclude(). It is not owned, and null turns
// notification off.
DataBlock::IFileNotify *blk_file_notify = nullptr;

void DataBlock::setIncludeResolver(IIncludeFileResolver *r)
{
  include_resolver = r;
}
void DataBlock::setFileNotify(IFileNotify *n)
{
  blk_file_notify = n;
}
// A null or empty root means the current directory. The one shared resolver is installed in place
// of whatever was set before.
void DataBlock::setRootIncludeResolver(const char *root)
{
  root_resolver().root = root && *root ? root : ".";
  include_resolver = &root_resolver();
}

// The text must already end in two NULs. The stack starts with the main text's own name, so its
// bottom entry is not an include and back() is valid from here on.
DataBlockParser::DataBlockParser(Tab<char> &t, const char *fname, bool silent_) : text(t), silent(silent_)
{
  includeStack.push_back(String(fname ? fname : "", tmpmem));
  fileName = includeStack.back().str();
  rebase(0);
}

// Must be called after the text grows or shrinks, since its storage may move. Positions that have
// to survive such a change are kept as offsets.
void DataBlockParser::rebase(int cur_ofs)
{
  start = text.data();
  end = start + text.size() - 2; // on the NUL padding
  cur = start + cur_ofs;
}

// --- 2. blanks, comments, errors ------------------------------------------------

void DataBlockParser::popInclude()
{
  // Finished names stay alive: a statement being parsed may still point at one.
  finishedNames.push_back(static_cast<String &&>(includeStack.back()));
  includeStack.pop_back();
  // fileName points into the top entry of the stack, so it has to follow a pop.
  fileName = includeStack.back().str();
}

// Returns true with the cursor on the next significant character, at the end of the text, or on a
// line break if those are not allowed. False means an unclosed comment, which has been reported.
bool DataBlockParser::skipWhite(bool allow_crlf)
{
  for (;;)
  {
    if (cur >= end) return true;
    char c = *cur;
    if (c == ' ' || c == '\t' || c == 0x1A)
      cur++;
    else if (c == '\n')
    {
      if (!allow_crlf) return true;
      cur++;
      newLine();
    }
    else if (c == '\r')
    {
      // A lone CR is skipped as a blank and does not count as a line; CR LF counts once.
      if (cur[1] != '\n')
        cur++;
      else if (!allow_crlf)
        return true;
      else
      {
        cur += 2;
        newLine();
      }
    }
    else if (c == '/' && cur[1] == '/')
    {
      while (cur < end && *cur != '\r' && *cur != '\n') cur++;
      // The line break is eaten with the comment, but still counted.
      if (cur < end && *cur++ == '\n') newLine();
    }
    else if (c == '/' && cur[1] == '*')
    {
      int open_line = curLine, open_line_start = curLineStart;
      cur += 2;
      for (int depth = 1; depth;)
      {
        if (cur >= end)
        {
          // Reported where the comment opens: the end of the text says nothing.
          curLine = open_line, curLineStart = open_line_start;
          syntaxError("unexpected EOF inside comment");
          return false;
        }
        if (cur[0] == '/' && cur[1] == '*')
          depth++, cur += 2;
        else if (cur[0] == '*' && cur[1] == '/')
          depth--, cur += 2;
        else if (*cur++ == '\n')
          newLine();
      }
    }
    else if (c == 0)
    {
      // A NUL before the end marks where an included file stops. The bottom entry, the main text,
      // is not popped.
      cur++;
      if (includeStack.size() > 1) popInclude();
    }
    else
      return true;
  }
}

// Reports only; the caller must return false itself. The line's LF is overwritten with NUL to
// print that line alone, so parsing cannot go on with this buffer afterwards.
void DataBlockParser::syntaxError(const char *msg)
{
  if (curLineStart < 0 || curLineStart > int(end - start))
  {
    curLineStart = 0;
    curLine = 1;
  }
  char *line = start + curLineStart;
  if (char *lf = (char *)memchr(line, '\n', size_t(end - line))) *lf = 0;
  if (silent) return;
  const char *fn = fileName ? fileName : "<unknown>";
  const char *lt = *line ? line : "unknown";
  if (DataBlock::fatalOnLoadFailed)
    ZAR_FATAL("BLK error '%s',%d: %s:\n\n%s\n", fn, curLine, msg, lt);
  else
    logerr("BLK error '%s',%d: %s:\n\n%s\n", fn, curLine, msg, lt);
}

// --- 3. identifiers and values ----------------------------------------------------

static inline bool is_ident_char(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '~';
}
static inline bool is_quote(char c)
{
  return c == '"' || c == '\'';
}
// The escape character is '~': ~n, ~r and ~t are control characters, and another character stands
// for itself, so ~~ gives '~' and ~" gives a quote.
static inline char unescape(char e)
{
  return e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
}

// A quoted name can hold characters that a bare one cannot, such as blanks, '@' or ':'. When no
// identifier is found, false comes back without a report and the caller supplies the message.
bool DataBlockParser::getIdent(String &name)
{
  if (!skipWhite(true)) return false;
  if (cur >= end) return false;
  if (is_quote(*cur)) return getValue(name);
  char *s = cur;
  while (cur < end && is_ident_char(*cur)) cur++;
  if (cur == s) return false;
  name.setStr(s, int(cur - s));
  return true;
}

bool DataBlockParser::getValue(String &value)
{
  bool ok;
  // Tested before the single quote, because a triple quote begins with one and would be read as an
  // empty string.
  if (is_quote(*cur) && DataBlock::allowMultiLineStr && cur[1] == cur[0] && cur[2] == cur[0])
    ok = getTripleQuoted(value);
  else if (is_quote(*cur))
    ok = getQuoted(value);
  else
    return getUnquoted(value);
  // Looking for the optional ';' can cross line breaks and even the end markers of included files.
  // parseInclude() has to make up for that.
  if (!ok || !skipWhite(true)) return false;
  if (cur < end && *cur == ';') cur++;
  return true;
}

bool DataBlockParser::getQuoted(String &value)
{
  char q = *cur++;
  char *s = cur;
  // The common case, no escapes: one copy of the run.
  while (cur < end && *cur != q && *cur != '~' && *cur != '\r' && *cur != '\n' && *cur != 0) cur++;
  if (cur < end && *cur == q)
  {
    value.setStr(s, int(cur - s));
    cur++;
    return true;
  }
  scratch.clear();
  scratch.append(int(cur - s), s);
  for (;;)
  {
    if (cur >= end)
    {
      syntaxError("unexpected EOF");
      return false;
    }
    char c = *cur;
    if (c == q)
    {
      cur++;
      break;
    }
    // A quoted string cannot span lines; a line break in the value is written as ~n.
    if (c == '\r' || c == '\n' || c == 0 || (c == '~' && cur + 1 >= end))
    {
      syntaxError("unclosed string");
      return false;
    }
    if (c == '~')
    {
      char e = unescape(cur[1]);
      scratch.append(1, &e);
      cur += 2;
    }
    else
      scratch.append(1, cur++);
  }
  value.setStr(scratch.data(), scratch.size());
  return true;
}

bool DataBlockParser::getTripleQuoted(String &value)
{
  char q = *cur;
  cur += 3;
  char *p = cur;
  while (*p == ' ' || *p == '\t' || *p == '\r') p++;
  // Blanks and the line break right after the opening quotes are not part of the value. If other
  // text stands on that line, the cursor has not moved and the blanks are kept.
  if (*p == '\n')
  {
    cur = p + 1;
    newLine();
  }
  scratch.clear();
  for (;;)
  {
    if (cur >= end)
    {
      syntaxError("unexpected EOF");
      return false;
    }
    char c = *cur;
    if (c == q && cur[1] == q && cur[2] == q)
    {
      cur += 3;
      break;
    }
    if (c == 0 || (c == '~' && cur + 1 >= end))
    {
      syntaxError("unclosed string");
      return false;
    }
    if (c == '~')
    {
      char e = unescape(cur[1]);
      scratch.append(1, &e);
      cur += 2;
      continue;
    }
    if (c == '\n')
    {
      scratch.append(1, cur++);
      newLine();
      continue;
    }
    // CR is dropped, so files with CR LF and with LF give the same value.
    if (c != '\r') scratch.append(1, cur);
    cur++;
  }
  int n = scratch.size();
  // One line feed before the closing quotes is dropped, so they can stand on their own line. A
  // value that is a single line feed keeps it.
  if (n >= 2 && scratch[n - 1] == '\n') n--;
  value.setStr(scratch.data(), n);
  return true;
}

bool DataBlockParser::getUnquoted(String &value)
{
  scratch.clear();
  char *s = cur;
  for (;;)
  {
    char c = *cur;
    if (cur >= end || c == '\r' || c == '\n' || c == 0 || (c == '/' && cur[1] == '/')) break;
    if (c == ';')
    {
      scratch.append(int(cur - s), s);
      cur++;
      s = cur;
      break;
    }
    if (c == '/' && cur[1] == '*')
    {
      scratch.append(int(cur - s), s);
      cur += 2;
      bool line_break = false;
      for (int depth = 1; depth;)
      {
        if (cur >= end)
        {
          syntaxError("unexpected EOF");
          return false;
        }
        if (*cur == 0)
        {
          syntaxError("unclosed string");
          return false;
        }
        if (cur[0] == '/' && cur[1] == '*')
          depth++, cur += 2;
        else if (cur[0] == '*' && cur[1] == '/')
          depth--, cur += 2;
        else if (*cur++ == '\n')
          newLine(), line_break = true;
      }
      s = cur;
      // A comment that spans lines ends the value just as a plain line break would.
      if (line_break) break;
      continue;
    }
    cur++;
  }
  scratch.append(int(cur - s), s);
  int n = scratch.size();
  while (n > 0 && (scratch[n - 1] == ' ' || scratch[n - 1] == '\t')) n--;
  value.setStr(scratch.data(), n);
  return true;
}

// --- 4. statements ------------------------------------------------------------------

namespace
{
} // namespace

// A negative result from addParam() is treated as text that does not fit the type, and it ends the
// parse.
bool DataBlockParser::addParamOrFail(DataBlock &block, const char *name, int type, const char *value)
{
  if (block.addParam(name, type, value, curLine, fileName) >= 0) return true;
  logerr("DataBlockParser: invalid value '%s' at line %d of file '%s'", value, curLine, fileName);
  return false;
}

// Like skipWhite(), but the end of the text is an error, for use in the middle of a statement.
// With allow_crlf false it succeeds on a line break, and the caller must check for that.
bool DataBlockParser::skipToMore(bool allow_crlf)
{
  if (!skipWhite(allow_crlf)) return false;
  if (cur < end) return true;
  syntaxError("unexpected EOF");
  return false;
}

// The caller has already consumed the '{'. A top block ends with the text and a nested one at its
// '}'; the opposite case is an error. The depth limit bounds the recursion.
bool DataBlockParser::parseBlock(DataBlock &block, bool is_top, int depth)
{
  if (depth > MAX_BLOCK_DEPTH)
  {
    syntaxError("blocks nested too deeply");
    return false;
  }
  // Shared by all levels: a statement is done with it before it recurses.
  String &name = nameBuf;
  for (;;)
  {
    if (!skipWhite(true)) return false;
    if (cur >= end)
    {
      if (is_top) return true;
      syntaxError("unexpected EOF");
      return false;
    }
    if (*cur == '}')
    {
      if (is_top)
      {
        syntaxError("unexpected '}' in top block");
        return false;
      }
      cur++;
      return true;
    }

    // Taken before the statement is read, because reading its value may close the file it began
    // in. parseInclude() needs the place, the stack size and the file name as they were here.
    int stmt_start = int(cur - start), stmt_depth = includeStack.size();
    const char *stmt_file = fileName;
    if (!getIdent(name))
    {
      syntaxError("expected identifier");
      return false;
    }
    if (!skipToMore(true)) return false;
    char c = *cur;
    bool ok;
    if (c == '{')
      ok = parseSubBlock(block, name, depth);
    else if (c == ':')
      ok = parseTypedParam(block, name);
    else if (c == '=' && DataBlock::allowSimpleString)
      ok = parseSimpleParam(block, name);
    else if (zd_stricmp(name, "include") == 0)
      ok = parseInclude(block, stmt_start, stmt_depth, stmt_file);
    else
    {
      syntaxError("syntax error");
      ok = false;
    }
    if (!ok) return false;
  }
}

bool DataBlockParser::parseSubBlock(DataBlock &block, const String &name, int depth)
{
  cur++;
  // '@' is not an identifier character, so a directive's name has to be quoted: "@override:pos"
  // {...}.
  if (name.str()[0] == '@') return parseBlockDirective(block, name, depth);
  // The sub-block table grows by a fixed step; a text with many blocks side
  // by side would copy it over and over without this.
  BlkTab<DataBlock *> &kids = BlkImpl::blocks(block);
  if (kids.size() >= 64 && kids.size() == kids.capacity()) kids.reserve(kids.size() * 2);
  // addNewBlock() takes the name before the recursion reuses the shared buffer for the inner
  // statements.
  return parseBlock(*block.addNewBlock(name), false, depth + 1);
}

bool DataBlockParser::parseTypedParam(DataBlock &block, const String &name)
{
  String &type = typeBuf, &value = valueBuf;
  cur++;
  if (!getIdent(type))
  {
    syntaxError("expected type identifier");
    return false;
  }
  int t = blk_type_from_letters(type);
  if (t == DataBlock::TYPE_NONE)
  {
    syntaxError("unknown type");
    return false;
  }
  if (!skipToMore(true)) return false;
  if (*cur++ != '=')
  {
    syntaxError("expected '='");
    return false;
  }
  // The value must begin on the same line as '=', whereas line breaks are accepted before it.
  if (!skipToMore(false)) return false;
  if (*cur == '\r' || *cur == '\n' || *cur == 0)
  {
    syntaxError("unexpected CR/LF");
    return false;
  }
  if (!getValue(value)) return false;
  if (name.str()[0] == '@') return parseParamDirective(block, name, t, value, true);
  return addParamOrFail(block, name, t, value);
}

// The value is stored as a string whatever it looks like: a = 5 gives "5". Unlike the typed form,
// it may begin on the next line.
bool DataBlockParser::parseSimpleParam(DataBlock &block, const String &name)
{
  String &value = valueBuf;
  cur++;
  if (!skipToMore(true)) return false;
  if (!getValue(value)) return false;
  if (name.str()[0] == '@') return parseParamDirective(block, name, DataBlock::TYPE_STRING, value, false);
  return addParamOrFail(block, name, DataBlock::TYPE_STRING, value);
}

// --- 5. directives ------------------------------------------------------------------

namespace
{
// NAME or NAME[n] after a directive prefix; n is 1 without brackets and 0
// (never matching) for a bracket without a number.
void split_ordinal(const char *s, String &name, int &n)
{
  const char *b = strchr(s, '[');
  if (!b)
  {
    name = s;
    n = 1;
    return;
  }
  name.setStr(s, int(b - s));
  if (name.empty()) name = "";
  // "pos" gives pos and 1, "pos[2]" gives pos and 2, and "pos[x]" gives pos and 0.
  n = (b[1] >= '0' && b[1] <= '9') ? atoi(b + 1) : 0;
}

// Ordinals count from 1. Each findParam() call continues from the previous match, starting from
// -1. A name without an id cannot belong to a parameter, so the search is skipped.
int nth_param(const DataBlock &b, const char *name, int n)
{
  int id = b.getNameId(name), i = -1;
  if (id < 0 || n <= 0) return -1;
  while (n-- > 0 && (i = b.findParam(id, i)) >= 0)
  {
  }
  return i;
}

int nth_block(const DataBlock &b, const char *name, int n)
{
  int id = b.getNameId(name), i = -1;
  if (id < 0 || n <= 0) return -1;
  while (n-- > 0 && (i = b.findBlock(id, i)) >= 0)
  {
  }
  return i;
}

// On a match `rest` points into `s` without a copy, so it is valid only while that string is
// unchanged.
bool has_prefix(const char *s, const char *p, const char *&rest)
{
  size_t l = strlen(p);
  if (strncmp(s, p, l) != 0) return false;
  rest = s + l;
  return true;
}
} // namespace

// The body is checked for syntax, then thrown away.
bool DataBlockParser::parseIntoTemp(const DataBlock &like, int depth)
{
  // The body has to be read up to its '}', or its statements would be taken as belonging to the
  // enclosing block.
  DataBlock tmp(tmpmem, DataBlock::defaultHashBucketSizeExp);
  tmp.setSilent(like.isSilent());
  return parseBlock(tmp, false, depth + 1);
}

bool DataBlockParser::parseBlockDirective(DataBlock &block, const String &full, int depth)
{
  const char *rest;
  String name(tmpmem);
  int n = 1;
  if (has_prefix(full, "@clone-last:", rest))
  {
    DataBlock *last = block.blockCount() ? block.getBlock(block.blockCount() - 1) : nullptr;
    // The body is parsed on top of the copy. After a{x:i=1}, "@clone-last:b"{y:i=2} makes a block
    // b with both x and y. Without a previous sub-block this is a plain new block.
    DataBlock *nb = last ? block.addNewBlock(last, rest) : block.addNewBlock(rest);
    return parseBlock(*nb, false, depth + 1);
  }
  if (has_prefix(full, "@override:", rest))
  {
    split_ordinal(rest, name, n);
    int i = nth_block(block, name, n);
    // The found block is not cleared first, so the body adds to what it holds.
    if (i >= 0) return parseBlock(*block.getBlock(i), false, depth + 1);
    logwarn("cannot find block <%s> (ordinal %d) for override", name.str(), n);
  }
  else if (has_prefix(full, "@delete:", rest))
  {
    split_ordinal(rest, name, n);
    int i = nth_block(block, name, n);
    if (i >= 0)
      block.removeBlock(i);
    else
      logwarn("cannot find block %s (ordinal %d) for deletion", name.str(), n);
  }
  else if (has_prefix(full, "@delete-all:", rest))
    block.removeBlock(rest);
  // Deletions, an override without a target and unknown directives arrive here with their body
  // still unread.
  return parseIntoTemp(block, depth);
}

// The typed form (name:T = value) and the untyped one (name = value, a
// string) share this; the untyped form knows only "@override:" and "@delete:",
// and its override takes only a string parameter, exchanging the slots.
bool DataBlockParser::parseParamDirective(DataBlock &block, const String &full, int type, const String &value, bool typed)
{
  const char *rest;
  String name(tmpmem);
  int n = 1;
  if (has_prefix(full, "@override:", rest))
  {
    split_ordinal(rest, name, n);
    int found = nth_param(block, name, n);
    if (found < 0)
    {
      logwarn("cannot find param <%s> (ordinal %d) for override", name.str(), n);
      // A missing target is a warning, and the parse goes on.
      return true;
    }
    DataBlock::ParamsTab &p = BlkImpl::params(block);
    int old_type = p[found].getType();
    int words = BlkImpl::complexWords(type);
    if (old_type == type && !typed)
    {
      // The new value is appended as an ordinary parameter, the two records trade places, and the
      // old one is removed from the end. The parameter thus keeps its position.
      int ni = block.addParam(name, type, value, curLine, fileName);
      if (ni < 0)
      {
        logerr("DataBlockParser: invalid value '%s' at line %d of file '%s'", value.str(), curLine, fileName);
        return false;
      }
      DataBlock::Param t = p[found];
      p[found] = p[ni];
      p[ni] = t;
      block.removeParam(ni);
      return true;
    }
    if (old_type == type)
    {
      int ni = block.addParam(name, type, value, curLine, fileName);
      if (ni < 0) return true; // addParam has reported it; the old value stays
      // Types with a nonzero word count keep their value in the block's separate table, and the
      // record holds an index. The words are copied over the old ones, so the old index stays
      // right; other types have the value in the record.
      if (words)
      {
        BlkTab<int> &c = BlkImpl::complex(block);
        int from = p[ni].value.i, to = p[found].value.i;
        memcpy(&c[to], &c[from], size_t(words) * 4);
        c.erase(from, words); // the appended words are the last ones
      }
      else
        p[found].value = p[ni].value;
      p.removeAt(ni);
      return true;
    }
    // Changing the type needs both the typed form and allowVarTypeChange. Otherwise the old
    // parameter stays and parsing continues.
    if (!typed || !DataBlock::allowVarTypeChange)
    {
      logerr("different types (%d != %d) of param <%s> (ordinal %d) for override", type, old_type, name.str(), n);
      return true;
    }
    int id = p[found].getNameId();
    // Parameters of this name from the found one onward are removed, back to front so that the
    // remaining indexes stay valid. Earlier ones are kept.
    for (int i = p.count() - 1; i >= found; i--)
      if (p[i].getNameId() == id) block.removeParam(i);
    // These types do not keep their position; the new parameter goes to the end.
    if (words) return addParamOrFail(block, name, type, value);
    // Narrow values keep the old position: a placeholder slot without a name
    // takes the new record.
    int slot = p.insertOneAt(found, BlkImpl::growStep(block));
    p[slot].set(-1, DataBlock::TYPE_NONE);
    p[slot].value.i = 0;
    int ni = block.addParam(name, type, value, curLine, fileName);
    if (ni < 0)
    {
      p.removeAt(slot);
      return true;
    }
    // Overriding b in a, b, c goes through a, c, then a, _, c, then a, _, c, b, then a, b, c, b,
    // and ends as a, b, c once the appended record is removed.
    p[slot] = p[ni];
    p.removeAt(ni);
    return true;
  }
  if (has_prefix(full, "@delete:", rest))
  {
    split_ordinal(rest, name, n);
    int found = nth_param(block, name, n);
    if (found >= 0)
      block.removeParam(found);
    else
      logwarn("cannot find param %s (ordinal %d) for deletion", name.str(), n);
    return true;
  }
  if (!typed) return true;
  if (has_prefix(full, "@delete-all:", rest))
  {
    block.removeParam(rest);
    return true;
  }
  // These two are stored under their full names as normal parameters; "@include" is also what
  // parseInclude() stores when includes are kept as parameters. Other unknown directives are
  // ignored.
  if (strcmp(full, "@include") == 0 || has_prefix(full, "@comment", rest)) return addParamOrFail(block, full, type, value);
  return true;
}

// --- 6. includes ------------------------------------------------------------------------

bool DataBlockParser::parseInclude(DataBlock &block, int stmt_start, int stmt_depth, const char *including)
{
  String fname(tmpmem);
  if (!getValue(fname)) return false;
  if (DataBlock::parseIncludesAsParams) return addParamOrFail(block, "@include", DataBlock::TYPE_STRING, fname);

  // The statement may have run over the end markers of the files it ends
  // (an include as a file's last statement). Those files are reopened on the
  // stack and get their markers back behind the included text, so that the
  // stack always holds the whole chain of includes: cycles stay visible.
  int reopened = stmt_depth - includeStack.size();
  for (int i = 0; i < reopened; i++) includeStack.push_back(finishedNames[finishedNames.size() - 1 - i]);
  if (reopened > 0) fileName = includeStack.back().str();

  bool resolved = include_resolver && include_resolver->resolveIncludeFile(fname);
  // If the resolver declines, a relative name is taken from the including file's directory:
  // "x.blk" in "cfg/main.blk" becomes "cfg/x.blk". A name that starts with a slash or backslash is
  // left alone.
  if (!resolved && !fname.empty() && including && *including && fname.str()[0] != '/' && fname.str()[0] != '\\')
  {
    const char *dir_end = nullptr;
    for (const char *p = including; *p; p++)
      if (*p == '/' || *p == '\\' || *p == ':') dir_end = p + 1;
    if (dir_end) fname.insert(0, including, int(dir_end - including));
  }
  if (blk_file_notify) blk_file_notify->onFileLoaded(fname);

  // Every cycle nests: the included file's end marker is not reached before
  // it includes again. Exact repeats are named; any other path runs into the
  // depth limit.
  for (const String &s : includeStack)
    if (strcmp(s, fname) == 0)
    {
      logerr("include cycle: '%s' includes itself through '%s'", fname.str(), including ? including : "");
      syntaxError("include cycle");
      return false;
    }
  // The main text's entry is not counted: with a limit of 2, main may include a and a may include
  // b, but an include in b fails.
  if (includeStack.size() > MAX_INCLUDE_DEPTH)
  {
    logerr("includes nested deeper than %d at '%s'", MAX_INCLUDE_DEPTH, fname.str());
    syntaxError("includes nested too deeply");
    return false;
  }

  // Pushed before the file is opened, so that the errors below name the included file.
  includeStack.push_back(fname);
  fileName = includeStack.back().str();

  file_ptr_t fp = zf_open(fname, ZF_READ | (silent ? ZF_IGNORE_MISSING : 0));
  if (!fp)
  {
    logerr("can't open include file '%s' for '%s'", fname.str(), including ? including : "");
    syntaxError("can't open include file");
    return false;
  }
  int len = zf_length(fp);
  Tab<char> data(tmpmem);
  if (len > 0) data.append(len);
  // An empty file is a legal include; a negative length or a short read is an error.
  if (len < 0 || (len > 0 && zf_read(fp, data.data(), len) != len))
  {
    zf_close(fp);
    syntaxError("error loading include file");
    return false;
  }
  zf_close(fp);

  static const unsigned char bin_sig[4] = {0x00, 0x42, 0x42, 0x46}, bom[3] = {0xEF, 0xBB, 0xBF};
  if (len >= 4 && memcmp(data.data(), bin_sig, 4) == 0)
  {
    logerr("can't include binary file '%s'", fname.str());
    syntaxError("can't include binary file");
    return false;
  }
  int skip = len >= 3 && memcmp(data.data(), bom, 3) == 0 ? 3 : 0;
  // A NUL inside the file would be taken for its end marker, so it becomes a blank. The binary
  // check has to come first, as it looks for a zero byte.
  for (int i = skip; i < len; i++)
    if (!data[i]) data[i] = ' ';

  // The statement gives way to the file's bytes, CR LF and the end marker.
  int stmt_end = int(cur - start);
  text.erase(stmt_start, stmt_end - stmt_start);
  int n = len - skip;
  // The room is for the bytes, CR LF, the file's own marker and one more for each reopened file:
  // 10 bytes with one reopened file need 14. The line break ends a last line that has none, so it
  // cannot run on into the text behind it.
  int at = text.insert(stmt_start, n + 3 + reopened, nullptr, 4096);
  if (n > 0) memcpy(text.data() + at, data.data() + skip, size_t(n));
  memcpy(text.data() + at + n, "\r\n", 3); // with the NUL marker
  memset(text.data() + at + n + 3, 0, size_t(reopened));
  // The cursor goes to the first included byte, so the loop in parseBlock() reads it as the next
  // statement of the same block.
  rebase(stmt_start);
  // Reading the file name may have moved the line start past the statement, to a place that now
  // holds other text.
  if (curLineStart > stmt_start) curLineStart = stmt_start;
  return true;
}
