// RegExp: the pattern compiler, the first-character test, the backtracking
// matcher and the replacement helpers.
//
// Contents:
//   1. RegBuffer and Range
//   2. compile: attributes, sequences and alternatives, pieces, atoms,
//      literals, escapes, character classes
//   3. optimize and startchars: the OP_FIRST_SET in front of a program
//   4. test and trymatch
//   5. replace, replace2, replace3, replace4
#include <util/regExp.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <ctype.h>
#include <string.h>

namespace
{
// Operands follow one-byte opcodes and so land on odd addresses, which is why they are put
// together byte by byte, lowest first. wr32 and wr16 must keep the same order, or lengths and
// limits in a compiled program are read back wrong.
uint32_t rd32(const uint8_t *p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t rd16(const uint8_t *p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
void wr32(uint8_t *p, uint32_t v)
{
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
void wr16(uint8_t *p, uint32_t v)
{
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The C library's classification in the default locale, read once at start
// so that matching looks bytes up instead of calling out for each.
struct CharTable
{
  // These are bits that combine in one entry: 'a' has ALPHA, WORD and LOWER, 11 in all, while '_'
  // has WORD alone.
  enum : uint8_t
  {
    ALPHA = 1,
    WORD = 2,
    SPACE = 4,
    LOWER = 8,
  };
  uint8_t flags[256];
  uint8_t upper[256];
  CharTable()
  {
    for (int c = 0; c < 256; c++)
    {
      flags[c] = uint8_t((isalpha(c) ? ALPHA : 0) | (isalnum(c) || c == '_' ? WORD : 0) | (isspace(c) ? SPACE : 0) |
                         (islower(c) ? LOWER : 0));
      upper[c] = uint8_t(toupper(c));
    }
  }
};
const CharTable chars;

bool is_word(unsigned c)
{
  // The bound keeps a code past 255 from indexing outside the table; such a code belongs to no
  // class.
  return c < 256 && chars.flags[c] & CharTable::WORD;
}
bool is_letter(unsigned c)
{
  return c < 256 && chars.flags[c] & CharTable::ALPHA;
}
bool is_space(unsigned c)
{
  return c < 256 && chars.flags[c] & CharTable::SPACE;
}
unsigned up(unsigned c)
{
  return c < 256 ? chars.upper[c] : c;
}
// Returns the digit's value, or -1 for anything else. The terminating zero also gives -1, so the
// loop and the checks in escape() stop at the end of the pattern without a length test.
int hex_value(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool is_octal(char c)
{
  return c >= '0' && c <= '7';
}

// The bytes that end a literal run; the quantifier starters among them give
// the run's last byte back to the quantifier.
bool ends_run(char c)
{
  return c == 0 || strchr("$().[\\]^|}*+?{", c) != nullptr;
}
bool is_quantifier(char c)
{
  return c == '*' || c == '+' || c == '?' || c == '{';
}

// startchars answers: no usable set, every path starts with a byte of the
// set, or some path may reach pc_end without consuming (the caller then
// takes in what follows).
enum
{
  SC_NONE = 0,
  SC_SURE = 1,
  SC_OPEN = 2,
};

// Stored as the maximum of a repetition for "*", "+" and "{n,}". The matcher needs no special case
// for it, as its loops just run while count is below m.
constexpr uint32_t NO_LIMIT = 0xFFFFFFFFu;
// The largest maxCode a first-character set can reach: adds stop at 127 + 1.
constexpr uint32_t SET_WIDEST = 128;
// Counted in entries of matches, the whole match included, so a program with up to 7 groups saves
// them on the stack and a larger one allocates.
constexpr int INLINE_SAVE = 8;
} // namespace

// ---- 1. RegBuffer and Range ----------------------------------------------------

RegExp::RegBuffer::~RegBuffer()
{
  memfree_anywhere(data);
}

// Makes room for n more bytes without changing `used`. The callers pass about twice the need, so a
// long pattern costs few reallocations. Since data may move here, the compiler remembers places in
// the program as offsets and forms a pointer only right before using it.
void RegExp::RegBuffer::grow(uint32_t n, uint32_t capacityWanted)
{
  if (used + n <= capacity) return;
  capacity = capacityWanted;
  data = static_cast<uint8_t *>(strmem->realloc(data, capacity));
}

void RegExp::RegBuffer::reserve(uint32_t n)
{
  grow(n, (used + n) * 2);
}

void RegExp::RegBuffer::write(const void *bytes, uint32_t n)
{
  if (!n) return;
  grow(n, (used + n) * 2);
  memcpy(data + used, bytes, n);
  used += n;
}

void RegExp::RegBuffer::write(const RegBuffer *other)
{
  if (other) write(other->data, other->used);
}

void RegExp::RegBuffer::writeByte(unsigned b)
{
  grow(1, used * 2 + 2);
  data[used++] = uint8_t(b);
}

void RegExp::RegBuffer::writeword(unsigned w)
{
  grow(2, used * 2 + 4);
  wr16(data + used, w);
  used += 2;
}

void RegExp::RegBuffer::write4(uint32_t w)
{
  grow(4, used * 2 + 8);
  wr32(data + used, w);
  used += 4;
}

void RegExp::RegBuffer::fill0(uint32_t n)
{
  if (!n) return;
  grow(n, (used + n) * 2);
  memset(data + used, 0, n);
  used += n;
}

// Opens a gap of n bytes at pos, for an instruction that turns out to be needed in front of code
// already written. The gap still holds old bytes, so the caller must fill it all. Lengths inside
// the moved code stay right because they count from their own instruction, not from the start of
// the program.
void RegExp::RegBuffer::spread(uint32_t pos, uint32_t n)
{
  grow(n, (used + n) * 2);
  memmove(data + pos + n, data + pos, used - pos);
  used += n;
}

void RegExp::Range::growTo(uint32_t code)
{
  if (maxCode >= code) return;
  maxCode = code;
  // One bit for each code from 0 to `code` inclusive: code 98 needs 98 / 8 + 1 = 13 bytes.
  const uint32_t bytes = code / 8 + 1;
  if (bytes > mapBytes)
  {
    // The bitmap grows by appending to the buffer, so nothing else may be written to that buffer
    // until the set is complete.
    buf->fill0(bytes - mapBytes);
    mapBytes = bytes;
  }
}

void RegExp::Range::add(uint32_t c)
{
  // The bound goes one past the code, unlike in the two-argument form: adding 97 leaves maxCode at
  // 98.
  growTo(c + 1);
  setBit(c);
}

void RegExp::Range::add(uint32_t from, uint32_t to)
{
  // Both ends belong to the range, and the bitmap is grown once before the bits are set.
  growTo(to);
  for (uint32_t c = from; c <= to; c++) setBit(c);
}

// ---- 2. compile ---------------------------------------------------------------

RegExp::RegExp()
{
  matches = &inlineMatch;
}

void RegExp::reset()
{
  // A borrowed pattern belongs to the caller and is left alone. Likewise `matches` is freed only
  // when it is not the entry built into the object.
  if (!patternBorrowed) memfree_anywhere(const_cast<char *>(pattern));
  if (matches != &inlineMatch) memfree_anywhere(matches);
  memfree_anywhere(program);
  delete buf;
  groupCount = 0;
  // This goes together with groupCount = 0: compile() compares the new group count with the old
  // one to decide whether the array must be allocated, so the two have to agree.
  matches = &inlineMatch;
  src = matchStart = parsePos = input = nullptr;
  inlineMatch = {0, 0};
  patternBorrowed = 0;
  pattern = nullptr;
  memset(attributeText, 0, sizeof(attributeText));
  errors = attributes = 0;
  program = nullptr;
  programSize = 0;
  buf = nullptr;
}

void RegExp::error(const char *message)
{
  // Jumping to the end makes the parsing loops see the end of the pattern and unwind without a
  // check after each call. A caller may then report an error of its own: "(*" logs the misplaced
  // star and afterwards the missing ')'.
  parsePos = patternEnd;
  debug_("RegExp.compile() error: %s\n", message);
  errors++;
}

// Returns 1 on success and 0 on failure. The parser fills buf with instructions, optimize() may
// put a first-character test in front, buildStartMap() prepares the search, and only then does the
// buffer become the program.
int RegExp::compile(const char *pattern_text, const char *attribute_letters, int borrow)
{
  if (!pattern_text) return 0;
  if (attribute_letters)
  {
    attributes = 0;
    for (const char *a = attribute_letters; *a; a++)
    {
      const uint32_t bit = *a == 'g' ? ATTR_GLOBAL : *a == 'i' ? ATTR_IGNORE_CASE : *a == 'm' ? ATTR_MULTILINE : 0u;
      // A repeated letter is refused just like an unknown one, so "gg" fails as "x" does.
      if (!bit || (attributes & bit)) return 0;
      attributes |= bit;
    }
  }
  else
    attributes = 0;

  if (!patternBorrowed) memfree_anywhere(const_cast<char *>(pattern));
  // With `borrow` set only the pointer is kept, so the caller's text has to outlive this object's
  // use of it: test() still prints it when a search is given up.
  patternBorrowed = borrow ? 1 : 0;
  pattern = borrow ? pattern_text : str_dup(pattern_text, strmem);
  memset(attributeText, 0, sizeof(attributeText));
  if (attribute_letters) strncpy(attributeText, attribute_letters, sizeof(attributeText) - 1);
  // The match array is enlarged only when the count rises above this one. A pattern with fewer
  // groups keeps the larger array.
  const uint32_t oldGroups = groupCount;
  groupCount = 0;
  errors = 0;
  patternEnd = pattern + strlen(pattern);
  buf = new RegBuffer;
  buf->reserve(uint32_t(patternEnd - pattern) * 8);

  parsePos = pattern;
  nesting = 0;
  parseRegexp();
  // The outermost parseRegexp() stops at a ')' it did not open, so text left over here means there
  // was one too many. After any other error parsePos is already at the end.
  if (parsePos < patternEnd) error("unmatched ')'");
  // The order matters: buildStartMap() has to see the first-character test that optimize() may
  // insert, and both work on buf before its bytes are handed over.
  optimize();
  buildStartMap();

  memfree_anywhere(program);
  // Ownership of the bytes moves from buf to program. Clearing buf->data keeps the delete below
  // from freeing them.
  program = buf->data;
  programSize = buf->used;
  buf->data = nullptr;
  delete buf;
  buf = nullptr;
  if (groupCount > oldGroups)
  {
    const size_t bytes = sizeof(Match) * (groupCount + 1);
    matches = static_cast<Match *>(matches == &inlineMatch ? strmem->alloc(bytes) : strmem->realloc(matches, bytes));
  }
  matches[0] = {0, 0};
  return errors == 0;
}

// Compiles one sequence with its alternatives, up to a ')' that is left for the caller or to the
// end of the pattern, where it writes OP_END. It calls itself for the right side of each '|', so
// "a|b|c" becomes a choice between "a" and the choice "b|c".
void RegExp::parseRegexp()
{
  // Both groups and alternatives recurse through here, so both count towards the limit that bounds
  // the parser's stack.
  if (nesting >= MAX_NESTING)
  {
    error("pattern nested too deeply");
    return;
  }
  struct NestingGuard
  {
    uint32_t &n;
    explicit NestingGuard(uint32_t &v) : n(v) { n++; }
    ~NestingGuard() { n--; }
  } nestingGuard(nesting);
  // Where this sequence began: a '|' found later has to put OP_ALT in front of everything written
  // since.
  const uint32_t s = buf->used;
  for (;;)
  {
    if (*parsePos == ')') return;
    if (parsePos >= patternEnd)
    {
      buf->writeByte(OP_END);
      return;
    }
    if (*parsePos == '|')
    {
      parsePos++;
      // Layout: OP_ALT, the left side, OP_JUMP over the right side, the right side. For "a|b" the
      // left side takes bytes 0 and 1, so j is 2. After the 5-byte gap the jump sits at 7 and the
      // right side starts at 12. OP_ALT's operand is 2 + 5 - 0 = 7, counted from the end of its
      // own 5 bytes, which leads to 12.
      const uint32_t j = buf->used;
      buf->writeByte(OP_JUMP);
      buf->write4(0);
      buf->spread(s, 5);
      buf->data[s] = OP_ALT;
      wr32(buf->data + s + 1, j + 5 - s);
      const uint32_t jump = j + 5; // moved up by the gap
      const uint32_t right = buf->used;
      parseRegexp();
      // The length can be filled in only after the right side is compiled. The jump lands just
      // past it, on whatever the enclosing sequence writes next, or on the end of the enclosing
      // group.
      wr32(buf->data + jump + 1, buf->used - right);
      continue;
    }
    parsePiece();
  }
}

void RegExp::parsePiece()
{
  // Compiles one atom and the quantifier behind it. The atom is written first, as its quantifier
  // is not known yet, and the repetition header is then inserted in front of it.
  const uint32_t atom = buf->used;
  parseAtom();
  uint32_t n, m;
  switch (*parsePos)
  {
    case '*':
      n = 0, m = NO_LIMIT;
      parsePos++;
      break;
    case '+':
      n = 1, m = NO_LIMIT;
      parsePos++;
      break;
    case '?':
      n = 0, m = 1;
      parsePos++;
      break;
    case '{':
    {
      const char *p = parsePos + 1;
      if (!isdigit((unsigned char)*p))
      {
        error("badly formed {n,m}");
        return;
      }
      n = 0;
      for (; isdigit((unsigned char)*p); p++) n = n * 10 + uint32_t(*p - '0');
      if (*p == '}')
        m = n;
      else if (*p == ',')
      {
        p++;
        if (*p == '}')
          m = NO_LIMIT;
        else if (isdigit((unsigned char)*p))
        {
          m = 0;
          for (; isdigit((unsigned char)*p); p++) m = m * 10 + uint32_t(*p - '0');
          if (*p != '}')
          {
            error("badly formed {n,m}");
            return;
          }
        }
        else
        {
          error("badly formed {n,m}");
          return;
        }
      }
      else
      {
        error("badly formed {n,m}");
        return;
      }
      // p was a look-ahead; the pattern position moves past the '}' only once the whole form
      // proved valid.
      parsePos = p + 1;
      break;
    }
    default:
      return;
  }
  bool lazy = false;
  if (*parsePos == '?')
  {
    lazy = true;
    parsePos++;
  }
  const uint32_t len = buf->used - atom;
  // A plain ".*" shrinks to a single opcode with its own loop in trymatch(). ".*?", ".+" and
  // ".{0,5}" take the general form below.
  if (!lazy && n == 0 && m == NO_LIMIT && len == 1 && buf->data[atom] == OP_ANY)
  {
    buf->data[atom] = OP_ANY_STAR;
    return;
  }
  // The 13 bytes are the opcode, the body's length, the minimum and the maximum. "a{2,5}" gives a
  // body of 2 bytes with n = 2 and m = 5, 15 bytes in all. The matcher steps over the header with
  // this same 13, so the two must change together.
  buf->spread(atom, 13);
  buf->data[atom] = lazy ? OP_REPEAT_LAZY : OP_REPEAT;
  wr32(buf->data + atom + 1, len);
  wr32(buf->data + atom + 5, n);
  wr32(buf->data + atom + 9, m);
}

void RegExp::parseAtom()
{
  const char c = *parsePos;
  if (parsePos >= patternEnd) return;
  switch (c)
  {
    case '(':
    {
      parsePos++;
      const uint32_t at = buf->used;
      buf->writeByte(OP_GROUP);
      buf->write4(0);
      // The number is taken before the inside is parsed, so groups count by their opening
      // parenthesis: in "((a)b)" the outer one is 0 and the inner one 1. Group k is reported in
      // matches[k + 1].
      buf->write4(groupCount++);
      const uint32_t inside = buf->used;
      parseRegexp();
      wr32(buf->data + at + 1, buf->used - inside);
      if (*parsePos == ')')
        parsePos++;
      else
        error("')' expected");
      return;
    }
    case '[':
      parseRange();
      return;
    case '.':
      parsePos++;
      buf->writeByte(OP_ANY);
      return;
    case '^':
      parsePos++;
      buf->writeByte(OP_LINE_START);
      return;
    case '$':
      parsePos++;
      buf->writeByte(OP_LINE_END);
      return;
    case '*':
    case '+':
    case '?':
      // Reached when a quantifier has nothing to repeat: at the start of a sequence, or after
      // another complete quantifier as in "a**".
      error("*+? not allowed in atom");
      return;
    case '\\':
    {
      // This may be the terminating zero, when the backslash is the pattern's last byte; the check
      // further down reports that.
      const char e = parsePos[1];
      uint8_t op = 0;
      switch (e)
      {
        case 'b':
          op = OP_WORD_EDGE;
          break;
        case 'B':
          op = OP_NOT_WORD_EDGE;
          break;
        case 'd':
          op = OP_DIGIT;
          break;
        case 'D':
          op = OP_NOT_DIGIT;
          break;
        case 's':
          op = OP_SPACE;
          break;
        case 'S':
          op = OP_NOT_SPACE;
          break;
        case 'w':
          op = OP_WORD_CHAR;
          break;
        case 'W':
          op = OP_NOT_WORD_CHAR;
          break;
        default:
          break;
      }
      if (op)
      {
        parsePos += 2;
        buf->writeByte(op);
        return;
      }
      if (e >= '1' && e <= '9')
      {
        const uint32_t d = uint32_t(e - '0');
        // groupCount holds the groups opened so far, so a reference forward is an error, while one
        // to a group that is still open compiles.
        if (d > groupCount)
        {
          error("no matching back reference");
          return;
        }
        parsePos += 2;
        buf->writeByte(OP_BACKREF);
        // Stored from zero, like the group's own operand; the matcher adds the 1 back when it
        // looks into matches.
        buf->writeByte(d - 1);
        return;
      }
      if (!e)
      {
        error("no character past '\\'");
        return;
      }
      parsePos++;
      // Letters and digits with a meaning go through escape(); any other byte stands for itself,
      // so "\." is a plain dot. 'b' is not in this list because outside a class it has already
      // become OP_WORD_EDGE.
      if (strchr("0cfnrtuvx", e))
        literal(escape());
      else
      {
        parsePos++;
        literal((unsigned char)e);
      }
      return;
    }
    default:
      parsePos++;
      literal((unsigned char)c);
      return;
  }
}

// One literal code whose source has just been consumed; under the rules of
// runs it may take the bytes that follow with it.
void RegExp::literal(uint32_t c)
{
  if (c > 255)
  {
    // Subjects are compared byte by byte, so this instruction can match nothing. It is still
    // emitted, which lets the other branches of an alternative work as usual.
    buf->writeByte(OP_WIDE);
    buf->writeword(c);
    return;
  }
  const bool nocase = attributes & ATTR_IGNORE_CASE;
  if (nocase && is_letter(c))
  {
    // The operand is stored in upper case, and the matcher relies on that: it compares the
    // subject's byte directly or, when that is lower case, its upper form. A letter gets an
    // instruction of its own here and starts no run.
    buf->writeByte(OP_CHAR_NOCASE);
    buf->writeByte(up(c));
    return;
  }
  const char *run = parsePos;
  while (!ends_run(*parsePos)) parsePos++;
  // A quantifier binds to one byte only. In "abc*" the run after 'a' is "bc"; 'c' is given back,
  // "ab" becomes a string, and 'c' is parsed next as an atom with its star. In "ab*" nothing is
  // left of the run and 'a' becomes a single OP_CHAR.
  if (parsePos > run && is_quantifier(*parsePos)) parsePos--;
  const uint32_t extra = uint32_t(parsePos - run);
  if (!extra)
  {
    buf->writeByte(OP_CHAR);
    buf->writeByte(c);
    return;
  }
  // The length counts c as well, so it is at least 2 here. The bytes are kept in the pattern's own
  // case, and the matcher folds both sides when it compares.
  buf->writeByte(nocase ? OP_STR_NOCASE : OP_STR);
  buf->write4(extra + 1);
  buf->writeByte(c);
  buf->write(run, extra);
}

// Decodes the escape whose letter or digit is at parsePos and consumes it.
uint32_t RegExp::escape()
{
  const char e = *parsePos;
  if (!e) return 0; // nothing to consume at the end of the pattern
  parsePos++;
  switch (e)
  {
    case 'b':
      // Backspace. Only a character class gets here, since parseAtom() takes "\b" as a word edge.
      return 8;
    case 'c':
    {
      const char x = *parsePos;
      if (!is_letter((unsigned char)x))
      {
        error("letter expected following \\c");
        return 0;
      }
      parsePos++;
      // The low five bits number the letter in either case: "\cA" and "\ca" both give 1.
      return uint32_t((unsigned char)x & 0x1F);
    }
    case 'f':
      return 12;
    case 'n':
      return 10;
    case 'r':
      return 13;
    case 't':
      return 9;
    case 'v':
      return 11;
    case 'u':
    {
      uint32_t v = 0;
      for (int i = 0; i < 4; i++)
      {
        const int h = hex_value(parsePos[i]);
        // Fewer than four hex digits make this a plain 'u'. parsePos has not moved past the
        // digits, so they stay in the pattern as ordinary text.
        if (h < 0) return 'u';
        v = v * 16 + uint32_t(h);
      }
      parsePos += 4;
      return v;
    }
    case 'x':
    {
      const int h1 = hex_value(parsePos[0]);
      if (h1 < 0) return 'x';
      parsePos++;
      const int h2 = hex_value(parsePos[0]);
      // One digit is enough: "\x4g" gives code 4, followed by the letter 'g'.
      if (h2 < 0) return uint32_t(h1);
      parsePos++;
      return uint32_t(h1 * 16 + h2);
    }
    default:
      if (is_octal(e))
      {
        uint32_t v = uint32_t(e - '0');
        if (is_octal(*parsePos))
        {
          v = v * 8 + uint32_t(*parsePos++ - '0');
          // A third digit is taken only while the value stays within 254. "\101" gives 8 * 8 + 1 =
          // 65, but in "[\377]" the third digit would make 255, so the escape ends at 31 and '7'
          // is a member of its own.
          if (is_octal(*parsePos) && v * 8 + uint32_t(*parsePos - '0') <= 254) v = v * 8 + uint32_t(*parsePos++ - '0');
        }
        return v;
      }
      return (unsigned char)e;
  }
}

void RegExp::parseRange()
{
  parsePos++; // "["
  const uint32_t at = buf->used;
  const bool negated = *parsePos == '^';
  if (negated) parsePos++;
  buf->writeByte(negated ? OP_NOT_SET : OP_SET);
  // Room for maxCode and the bitmap's length, which are known only when the class is complete. The
  // bitmap follows directly, and matching finds it at pc + 5.
  buf->writeword(0);
  buf->writeword(0);
  Range r;
  r.buf = buf;
  r.base = buf->used;
  // The header is written on every way out, so that even the program of a
  // pattern with errors steps over the bitmap.
  struct Header
  {
    // The buffer's address can change while the class is parsed, so the header's place is kept as
    // an offset and the range as a reference.
    RegBuffer *b;
    uint32_t at;
    Range &r;
    ~Header()
    {
      // Only bytes are matched: a class holding a wider code answers up to 0xFFFF.
      wr16(b->data + at + 1, r.maxCode > 0xFFFF ? 0xFFFF : r.maxCode);
      wr16(b->data + at + 3, r.mapBytes);
    }
  } header{buf, at, r};
  // The bits of a negated class are the excluded codes. Excluding 0 keeps the subject's
  // terminating byte out of the class, and so out of the start set worked out from it.
  if (negated) r.add(0);

  enum
  {
    // No code is held.
    START,
    // `held` has a code that may still turn out to be the lower end of a range.
    PENDING,
    // A '-' followed the held code, so the next code closes the range. For "[a-cx]": 'a' is held,
    // '-' leads here, 'c' adds 97 to 99 and returns to START, 'x' is held, and ']' adds it.
    DASH
  } state = START;
  uint32_t held = 0;
  // In first place, or right after '^', these two are ordinary members: "[]a]" holds ']' and 'a'.
  if (*parsePos == '-' || *parsePos == ']') r.add((unsigned char)*parsePos++);
  for (;;)
  {
    const char c = *parsePos;
    if (parsePos >= patternEnd)
    {
      error("']' expected");
      return;
    }
    if (c == ']')
    {
      // A '-' right before the ']' closes no range, so "[a-]" holds 'a' and '-'.
      if (state == DASH) r.add('-');
      if (state != START) r.add(held);
      parsePos++;
      break;
    }
    if (c == '-')
    {
      parsePos++;
      if (state == START)
        held = '-', state = PENDING;
      else if (state == PENDING)
        state = DASH;
      else
      {
        // A second '-' in a row ends the attempt at a range: both the held code and a '-' become
        // members.
        r.add(held);
        r.add('-');
        state = START;
      }
      continue;
    }
    uint32_t b;
    if (c == '\\')
    {
      if (r.maxCode < 127) r.growTo(127);
      const char e = parsePos[1];
      if (e && strchr("dDsSwW", e))
      {
        // Inside a class these shorthands add codes up to 127 only, and the negated ones leave out
        // 0 as well.
        parsePos += 2;
        switch (e)
        {
          case 'd':
            r.add('0', '9');
            break;
          case 'D':
            r.add(1, 47);
            r.add(58, 127);
            break;
          default:
            for (uint32_t k = 0; k <= 127; k++)
            {
              const bool member = e == 's'   ? is_space(k)
                                  : e == 'S' ? k && !is_space(k)
                                  : e == 'w' ? is_word(k)
                                             : k && !is_word(k);
              if (member) r.add(k);
            }
            break;
        }
        // A shorthand cannot close a range: "[a-\d]" holds 'a', '-' and the digits.
        if (state == DASH) r.add('-');
        if (state != START) r.add(held);
        state = START;
        continue;
      }
      parsePos++;
      b = escape();
      if (errors) return;
    }
    else
    {
      b = (unsigned char)c;
      parsePos++;
    }
    if (state == START)
      held = b, state = PENDING;
    else if (state == PENDING)
      r.add(held), held = b;
    else
    {
      // "[z-a]" is refused, while equal ends as in "[a-a]" give one code.
      if (held > b)
      {
        error("inverted range in character class");
        return;
      }
      r.add(held, b);
      state = START;
    }
  }
  if (attributes & ATTR_IGNORE_CASE)
  {
    if (r.mapBytes < 16) r.growTo(127);
    for (uint32_t k = 'a'; k <= 'z'; k++)
      if (r.testBit(k))
        r.setBit(k - 32);
      else if (r.testBit(k - 32))
        r.setBit(k);
  }
}

// ---- 3. optimize and startchars ------------------------------------------------

void RegExp::optimize()
{
  // The test goes behind any leading '^', as each of those takes one byte of program and consumes
  // nothing. At a position where the line test fails, the set is not looked at.
  uint32_t at = 0;
  while (at < buf->used && buf->data[at] == OP_LINE_START) at++;
  if (at >= buf->used) return;
  const uint8_t op = buf->data[at];
  // Only compound instructions gain from the test. A simple leading instruction rejects a wrong
  // byte just as quickly by itself.
  if (op != OP_ALT && op != OP_REPEAT && op != OP_REPEAT_LAZY && op != OP_GROUP && op != OP_JUMP) return;
  RegBuffer setBuf;
  Range set;
  set.buf = &setBuf;
  // Any other answer means a match could begin in a way the set does not describe, and the test
  // would then reject valid positions.
  if (startchars(&set, buf->data + at, nullptr) != SC_SURE) return;
  // For "(a|b)c" the set holds 97 and 98, maxCode is 99 and the bitmap 13 bytes, so 18 bytes go in
  // front of the group.
  const uint32_t len = 5 + set.mapBytes;
  buf->spread(at, len);
  buf->data[at] = OP_FIRST_SET;
  wr16(buf->data + at + 1, set.maxCode);
  wr16(buf->data + at + 3, set.mapBytes);
  if (set.mapBytes) memcpy(buf->data + at + 5, setBuf.data, set.mapBytes);
}

// Follows the program from pc along every path a match can begin with, adding bytes to the set. It
// recurses into alternatives, bodies and groups, and moves on in its own loop when one of them can
// be passed without consuming. A null pc_end means the end of the program, where OP_END gives the
// answer.
int RegExp::startchars(Range *set, const uint8_t *pc, const uint8_t *pc_end)
{
  // In exact mode (the start map) bytes above 127 are added as well, and the
  // negated classes are taken to 255: the set then holds every start byte.
  const uint32_t top = exactStart ? 255 : 127, widest = exactStart ? 255 : SET_WIDEST;
  for (;;)
  {
    if (pc == pc_end) return SC_OPEN;
    switch (*pc)
    {
      case OP_CHAR:
        if (pc[1] <= top) set->add(pc[1]);
        return SC_SURE;
      case OP_STR:
      case OP_STR_NOCASE:
        ZAR_ASSERT_RETURN(rd32(pc + 1) != 0, SC_NONE);
        if (pc[5] <= top) set->add(pc[5]);
        return SC_SURE;
      case OP_CHAR_NOCASE:
        if (pc[1] <= top)
        {
          // The operand is in upper case, so the lower-case form has to be added beside it.
          set->add(pc[1]);
          set->add(uint32_t(tolower(pc[1])));
        }
        return SC_SURE;
      case OP_WIDE:
      case OP_WIDE_NOCASE:
        // No byte can match here, so this path adds nothing, and "sure" still holds for it.
        return SC_SURE;
      case OP_FIRST_SET:
      case OP_SET:
      case OP_NOT_SET:
      {
        const uint32_t maxCode = rd16(pc + 1), bytes = rd16(pc + 3);
        if (*pc != OP_NOT_SET && maxCode <= 127 && !exactStart)
        {
          set->growTo(maxCode);
          const uint32_t k = bytes < set->mapBytes ? bytes : set->mapBytes;
          for (uint32_t i = 0; i < k; i++) set->map()[i] |= pc[5 + i];
          return SC_SURE;
        }
        // A negated or wide class accepts bytes past any bound the set may
        // grow to later: the set is taken to its widest (128, no later add
        // goes past it) so that it stays a superset whatever comes next.
        set->growTo(widest);
        for (uint32_t c = 0; c <= widest; c++)
        {
          const bool bit = c <= maxCode && c >> 3 < bytes && (pc[5 + (c >> 3)] >> (c & 7)) & 1;
          // A first-character test lets every byte past its maxCode through.
          const bool in = *pc == OP_NOT_SET ? !bit : bit || (*pc == OP_FIRST_SET && c > maxCode);
          if (in) set->setBit(c);
        }
        return SC_SURE;
      }
      case OP_ALT:
      {
        // The left side ends in a jump, which this walk follows too, so an empty left side takes
        // in what comes after the whole alternative.
        const uint8_t *left = pc + 5, *right = left + rd32(pc + 1);
        const int l = startchars(set, left, pc_end);
        if (l == SC_NONE) return SC_NONE;
        const int r = startchars(set, right, pc_end);
        if (r == SC_NONE) return SC_NONE;
        return l == SC_OPEN || r == SC_OPEN ? SC_OPEN : SC_SURE;
      }
      case OP_REPEAT:
      case OP_REPEAT_LAZY:
      {
        const uint8_t *body = pc + 13, *bodyEnd = body + rd32(pc + 1);
        const int b = startchars(set, body, bodyEnd);
        if (b == SC_NONE) return SC_NONE;
        // A body that may match nothing lets what follows start the match.
        if (rd32(pc + 5) > 0 && b == SC_SURE) return SC_SURE;
        // The body may be skipped, so both it and what follows can begin the match: "a*b" yields
        // 'a' and 'b', while "a+b" has already returned with 'a' alone.
        pc = bodyEnd;
        continue;
      }
      case OP_GROUP:
      {
        const uint8_t *inside = pc + 9, *groupEnd = inside + rd32(pc + 1);
        const int g = startchars(set, inside, groupEnd);
        // SC_SURE and SC_NONE settle the question for the whole path; only a group that can be
        // empty needs the code behind it.
        if (g != SC_OPEN) return g;
        pc = groupEnd;
        continue;
      }
      case OP_JUMP:
        pc += 5 + rd32(pc + 1);
        continue;
      case OP_DIGIT:
        set->growTo(57);
        set->add('0', '9');
        return SC_SURE;
      case OP_NOT_DIGIT:
        set->growTo(widest);
        for (uint32_t k = 0; k <= set->maxCode; k++)
          if (k < '0' || k > '9') set->setBit(k);
        return SC_SURE;
      case OP_SPACE:
      case OP_NOT_SPACE:
      case OP_WORD_CHAR:
      case OP_NOT_WORD_CHAR:
      {
        set->growTo(*pc == OP_SPACE || *pc == OP_WORD_CHAR ? 127 : widest);
        const uint8_t op = *pc;
        for (uint32_t k = 0; k <= set->maxCode; k++)
        {
          const bool in = op == OP_SPACE       ? is_space(k)
                          : op == OP_NOT_SPACE ? !(is_space(k))
                          : op == OP_WORD_CHAR ? is_word(k)
                                               : !is_word(k);
          if (in && k >> 3 < set->mapBytes) set->setBit(k);
        }
        return SC_SURE;
      }
      case OP_END:
      case OP_ANY:
      case OP_ANY_STAR:
      case OP_LINE_START:
      case OP_LINE_END:
      case OP_WORD_EDGE:
      case OP_NOT_WORD_EDGE:
      case OP_BACKREF:
        // These can begin with almost any byte, consume nothing, or depend on text known only
        // while matching, so no set is made for them.
        return SC_NONE;
      default:
        ZAR_ASSERT_FAIL("unknown instruction");
        return SC_NONE;
    }
  }
}

// Fills a table with one answer per byte, which lets test() skip positions where no match can
// begin. Where startchars() cannot be sure the table stays off, and attempts are made at each
// position.
void RegExp::buildStartMap()
{
  useStartMap = false;
  const uint8_t op = buf->data[0];
  if (op == OP_LINE_START || op == OP_ANY_STAR || op == OP_CHAR) return; // attempted once, or scanned for
  RegBuffer setBuf;
  Range set;
  set.buf = &setBuf;
  // What follows a leading first-character test is more precise than the test.
  const uint8_t *from = op == OP_FIRST_SET ? buf->data + 5 + rd16(buf->data + 3) : buf->data;
  // The flag changes how startchars() treats bytes above 127, and must be off again before the
  // next compile reaches optimize().
  exactStart = true;
  const int sure = startchars(&set, from, nullptr);
  exactStart = false;
  if (sure != SC_SURE) return;
  for (uint32_t c = 0; c < 256; c++) startMap[c] = set.testBit(c);
  // The end byte stops the scan; whether a match may start there is kept apart.
  endStarts = startMap[0];
  // A sentinel: the scan in test() has no check for the end of the subject and relies on stopping
  // at the zero byte.
  startMap[0] = 1;
  useStartMap = true;
}

// ---- 4. test and trymatch ------------------------------------------------------

static int one_byte_size(const uint8_t *pc);

// Searches from start_index for the first position where the program matches, and returns 1 with
// matches filled in. The offsets count from the start of the subject, not from start_index.
int RegExp::test(const char *subject, int start_index)
{
  matches[0] = {0, 0};
  input = subject;
  if (!program || !subject) return 0;
  // strnlen reads at most start_index bytes, so an index past the end is refused without touching
  // memory behind the subject. An index equal to the length is accepted, since an empty match is
  // possible there.
  if (start_index < 0 || strnlen(subject, size_t(start_index)) < size_t(start_index)) return 0;
  const bool multiline = attributes & ATTR_MULTILINE;
  // When the program begins with one literal byte, strchr finds the candidate positions; -1 means
  // it does not.
  const int scan = program[0] == OP_CHAR ? program[1] : -1;
  const bool once = program[0] == OP_LINE_START || program[0] == OP_ANY_STAR;
  // Reset once per call and not per position, so the step limit bounds the whole search.
  depth = steps = 0;
  gaveUp = false;
  const char *pos = subject + start_index;
  // The start map already holds the leading first-character test's answer.
  const uint8_t *entryPc = program;
  if (useStartMap && program[0] == OP_FIRST_SET) entryPc += 5 + rd16(program + 3);
  // A leading greedy, unbounded repetition of one byte, without groups: an
  // attempt that starts inside the run a failed attempt went through reaches
  // one of the states that attempt passed, stops where it stopped and fails
  // the same way, so the search goes on past them.
  leadRepeat = !groupCount && *entryPc == OP_REPEAT && rd32(entryPc + 9) == NO_LIMIT &&
                       one_byte_size(entryPc + 13) == int(rd32(entryPc + 1))
                   ? entryPc
                   : nullptr;
  const uint32_t leadMin = leadRepeat ? rd32(entryPc + 5) : 0;
  for (;;)
  {
    if (scan >= 0 && (unsigned char)*pos != scan)
    {
      // At the terminating zero the search must not start one byte further, as that would be
      // outside the subject.
      pos = strchr(pos + (*pos ? 1 : 0), scan);
      if (!pos) return 0;
    }
    else if (useStartMap)
    {
      while (!startMap[(unsigned char)*pos]) pos++;
      if (!*pos && !endStarts) return 0;
    }
    // -1 marks a group that has taken no part. Entries from a failed attempt must not survive,
    // because back references and replacements read them.
    for (uint32_t i = 0; i <= groupCount; i++) matches[i] = {-1, -1};
    matchStart = src = pos;
    // repeat() sets this only when the leading repetition reached its minimum, so null means there
    // is nothing to skip.
    leadStop = nullptr;
    if (trymatch(entryPc, nullptr))
    {
      matches[0] = {int(matchStart - input), int(src - input)};
      return 1;
    }
    if (gaveUp)
    {
      logwarn("RegExp.test() gave up on '%s': the search is too deep or too long", pattern ? pattern : "");
      for (uint32_t i = 0; i <= groupCount; i++) matches[i] = {-1, -1};
      return 0;
    }
    // For "\d+x" on "12345y" the failed attempt at 0 stops the repetition at 5. With a minimum of
    // 1, pos becomes 4 and the increment below makes it 5, so 1 to 4 are not tried.
    if (leadStop && leadStop - leadMin > pos) pos = leadStop - leadMin;
    if (once)
    {
      if (!multiline) return 0;
      // In multiline mode the next chance is right after a newline: for "^b" on "a\nb" this finds
      // index 1, and the increment below gives 2.
      pos = strchr(pos, '\n');
      if (!pos) return 0;
    }
    // Checked after the attempt, not before, so that patterns such as "$" or "x*" can still match
    // at the very end.
    if (!*pos) return 0;
    pos++;
  }
}

// Whether the instruction at pc fails at once at s: the common first
// instructions, looked at before entering a call for them.
[[gnu::always_inline]] inline bool RegExp::failsAt(const uint8_t *pc, const char *s) const
{
  const unsigned c = (unsigned char)*s;
  switch (*pc)
  {
    case OP_CHAR:
      return !c || c != pc[1];
    case OP_CHAR_NOCASE:
      return !c || (c != pc[1] && !(chars.flags[c] & CharTable::LOWER && chars.upper[c] == pc[1]));
    case OP_STR:
      return !c || c != pc[5];
    case OP_STR_NOCASE:
      return !c || up(c) != up(pc[5]);
    case OP_SET:
    {
      const uint32_t maxCode = rd16(pc + 1), bytes = rd16(pc + 3);
      return !c || !(c <= maxCode && c >> 3 < bytes && (pc[5 + (c >> 3)] >> (c & 7)) & 1);
    }
    case OP_DIGIT:
      return c < '0' || c > '9';
    default:
      // False only means undecided. trymatch() looks again, so a case here may reject only what
      // trymatch() would reject too.
      return false;
  }
}

// The instructions that consume exactly one byte and touch nothing else: a
// repetition of one of them alone steps byte by byte without a call.
static int one_byte_size(const uint8_t *pc)
{
  switch (*pc)
  {
    case RegExp::OP_CHAR:
    case RegExp::OP_CHAR_NOCASE:
      return 2;
    case RegExp::OP_ANY:
    case RegExp::OP_DIGIT:
    case RegExp::OP_NOT_DIGIT:
    case RegExp::OP_SPACE:
    case RegExp::OP_NOT_SPACE:
    case RegExp::OP_WORD_CHAR:
    case RegExp::OP_NOT_WORD_CHAR:
      return 1;
    case RegExp::OP_SET:
    case RegExp::OP_NOT_SET:
      return int(5 + rd16(pc + 3));
    default:
      // Zero never equals a body's length, so any other instruction takes the general path with a
      // call.
      return 0;
  }
}

[[gnu::always_inline]] static inline bool one_byte_matches(const uint8_t *pc, unsigned c)
{
  // The terminating zero matches nothing, not even the negated classes; this is what ends a
  // repetition at the end of the subject.
  if (!c) return false;
  switch (*pc)
  {
    case RegExp::OP_CHAR:
      return c == pc[1];
    case RegExp::OP_CHAR_NOCASE:
      return c == pc[1] || (chars.flags[c] & CharTable::LOWER && chars.upper[c] == pc[1]);
    case RegExp::OP_ANY:
      return c != '\n';
    case RegExp::OP_DIGIT:
      return c >= '0' && c <= '9';
    case RegExp::OP_NOT_DIGIT:
      return c < '0' || c > '9';
    case RegExp::OP_SPACE:
      return is_space(c);
    case RegExp::OP_NOT_SPACE:
      return !is_space(c);
    case RegExp::OP_WORD_CHAR:
      return is_word(c);
    case RegExp::OP_NOT_WORD_CHAR:
      return !is_word(c);
    default:
    {
      const uint32_t maxCode = rd16(pc + 1), bytes = rd16(pc + 3);
      const bool bit = c <= maxCode && c >> 3 < bytes && (pc[5 + (c >> 3)] >> (c & 7)) & 1;
      return *pc == RegExp::OP_SET ? bit : !bit;
    }
  }
}

[[gnu::always_inline]] inline int RegExp::tryFrom(const uint8_t *pc, const uint8_t *pc_end, const char *from)
{
  // src is set before the quick check, so that after either kind of failure it is back at `from`.
  src = from;
  if (failsAt(pc, from))
  {
    ++steps;
    return 0;
  }
  return trymatch(pc, pc_end);
}

// The repetition at pc, from src: greedy, it stops before the first
// iteration after which the rest of the program no longer matches while it
// matched before; lazy, it stops as soon as the rest matches.
int RegExp::repeat(const uint8_t *pc)
{
  const uint32_t len = rd32(pc + 1), n = rd32(pc + 5), m = rd32(pc + 9);
  const uint8_t *body = pc + 13, *bodyEnd = body + len;
  const char *const entry = src;
  const size_t saveBytes = sizeof(Match) * (groupCount + 1);
  Match inlineSave[INLINE_SAVE];
  Match *save = groupCount + 1 <= INLINE_SAVE ? inlineSave : nullptr;
  struct SaveFree
  {
    // A reference, because the save area may be allocated after this guard is built. The array on
    // the stack is recognised by its address and left alone.
    Match *&p;
    Match *inl;
    ~SaveFree()
    {
      if (p != inl) memfree_anywhere(p);
    }
  } saveFree{save, inlineSave};
  // Only group entries change while matching: without groups there is nothing to save.
  auto saveMatches = [&]
  {
    if (!groupCount) return;
    if (!save) save = static_cast<Match *>(strmem->alloc(saveBytes));
    memcpy(save, matches, saveBytes);
  };
  auto restoreMatches = [&]
  {
    if (groupCount) memcpy(matches, save, saveBytes);
  };
  // The length is compared as well as the opcode: the body has to be that single instruction and
  // nothing more.
  const bool oneByte = one_byte_size(body) == int(len);
  // The body once from `from`: 1 and src past it when it matches.
  auto bodyFrom = [&](const char *from) __attribute__((always_inline))
  {
    if (!oneByte) return tryFrom(body, bodyEnd, from);
    src = from;
    if (++steps > stepLimit) gaveUp = true;
    if (gaveUp || !one_byte_matches(body, (unsigned char)*from)) return 0;
    src = from + 1;
    return 1;
  };

  uint32_t count = 0;
  // The required iterations run without looking at the rest of the program; if one fails, so does
  // the repetition.
  for (; count < n; count++)
    if (!bodyFrom(src)) goto fail;
  if (*pc == OP_REPEAT)
  {
    // Without groups the rest's answer depends on the position alone: the
    // answer at one iteration's end is the next iteration's answer at its start.
    int restAtStart = -1;
    while (count < m)
    {
      saveMatches();
      const char *s1 = src;
      // An iteration that consumed nothing ends the loop, since otherwise "(a?)*" would go round
      // forever at the same position.
      if (!bodyFrom(s1) || src == s1)
      {
        if (gaveUp) goto fail;
        break;
      }
      const char *s2 = src;
      // The rest runs to the end of the program only as a probe; src is put back, and the caller
      // goes on from there. For "a*ab" on "aaab" the rest fails at 0 and 1, matches at 2 and fails
      // at 3, so the repetition ends at 2 after two iterations.
      if (tryFrom(bodyEnd, nullptr, s2))
      {
        src = s2;
        count++;
        restAtStart = groupCount ? -1 : 1;
        continue;
      }
      if (gaveUp) goto fail;
      // The rest matched before this iteration and not after it, so the iteration is undone, along
      // with the groups it set.
      if (restAtStart == 1 || (restAtStart < 0 && tryFrom(bodyEnd, nullptr, s1)))
      {
        src = s1;
        restoreMatches();
        break;
      }
      if (gaveUp) goto fail;
      src = s2;
      count++;
      // With groups the answer is not carried over, because a back reference in the rest may see
      // other text after each iteration.
      restAtStart = groupCount ? -1 : 0;
    }
  }
  else
  {
    while (count < m)
    {
      saveMatches();
      const char *s1 = src;
      // The rest is tried before each further iteration, so the loop ends at the shortest
      // repetition that lets it match.
      if (tryFrom(bodyEnd, nullptr, s1))
      {
        src = s1;
        restoreMatches();
        break;
      }
      if (gaveUp) goto fail;
      if (!bodyFrom(s1) || src == s1)
      {
        if (gaveUp) goto fail;
        break;
      }
      count++;
    }
  }
  if (pc == leadRepeat) leadStop = src;
  return 1;
fail:
  src = entry;
  return 0;
}

// Runs the program from pc at src, up to pc_end or, when that is null, to OP_END. On success it
// returns 1 with src past the matched text, on failure 0 with src where it was. Simple
// instructions loop here; choices and repetitions probe the remaining program through nested
// calls.
int RegExp::trymatch(const uint8_t *pc, const uint8_t *pc_end)
{
  struct Depth
  {
    uint32_t &d;
    explicit Depth(uint32_t &d_) : d(d_) { d++; }
    ~Depth() { d--; }
  } depthGuard(depth);
  const char *const entry = src;
  const bool nocase = attributes & ATTR_IGNORE_CASE;
  const bool multiline = attributes & ATTR_MULTILINE;
  // After this each attempt fails at its first step, so callers test gaveUp after a failure before
  // they try another way.
  if (depth > depthLimit) gaveUp = true;
  // Tries the program from `at` to its end from position `from`; src is left where that got.
  auto restFrom = [&](const uint8_t *at, const char *from) { return tryFrom(at, nullptr, from); };

  for (;;)
  {
    // Counted even for an empty body; giving up keeps the count past the limit.
    if (++steps > stepLimit || gaveUp)
    {
      gaveUp = true;
      goto fail;
    }
    if (pc == pc_end) return 1;
    const unsigned c = (unsigned char)*src;
    switch (*pc)
    {
      case OP_END:
        return 1;
      case OP_CHAR:
        if (!c || c != pc[1]) goto fail;
        src++;
        pc += 2;
        continue;
      case OP_CHAR_NOCASE:
        if (!c || (c != pc[1] && !(chars.flags[c] & CharTable::LOWER && chars.upper[c] == pc[1]))) goto fail;
        src++;
        pc += 2;
        continue;
      case OP_WIDE:
      case OP_WIDE_NOCASE:
        goto fail;
      case OP_ANY:
        if (!c || c == '\n') goto fail;
        src++;
        pc++;
        continue;
      case OP_ANY_STAR:
      {
        const char *x = src;
        while (*x && *x != '\n')
        {
          // The same stopping rule as in repeat(): go on while the rest still matches one byte
          // further. ".*b" on "abcb" finds the rest at 1 but not at 2, so it stops there and
          // matches "ab".
          if (restFrom(pc + 1, x + 1))
          {
            x++;
            continue;
          }
          if (gaveUp) goto fail;
          if (restFrom(pc + 1, x)) break;
          if (gaveUp) goto fail;
          x++;
        }
        src = x;
        pc++;
        continue;
      }
      case OP_STR:
      case OP_STR_NOCASE:
      {
        const uint32_t n = rd32(pc + 1);
        const uint8_t *s = pc + 5;
        for (uint32_t i = 0; i < n; i++)
        {
          const unsigned b = (unsigned char)src[i];
          // The zero byte counts as a mismatch, which also keeps the loop from reading past the
          // end of the subject.
          if (!b || (b != s[i] && !(*pc == OP_STR_NOCASE && up(b) == up(s[i])))) goto fail;
        }
        src += n;
        pc += 5 + n;
        continue;
      }
      case OP_FIRST_SET:
      case OP_SET:
      case OP_NOT_SET:
      {
        const uint32_t maxCode = rd16(pc + 1), bytes = rd16(pc + 3);
        const bool bit = c <= maxCode && c >> 3 < bytes && (pc[5 + (c >> 3)] >> (c & 7)) & 1;
        if (*pc == OP_FIRST_SET)
        {
          // This test only rejects: codes above maxCode pass, and src stays put, since the
          // instructions behind it consume the byte.
          if (!bit && c <= maxCode) goto fail;
        }
        else
        {
          const bool in = *pc == OP_SET ? bit : !bit;
          if (!c || !in) goto fail;
          src++;
        }
        pc += 5 + bytes;
        continue;
      }
      case OP_ALT:
      {
        const uint8_t *left = pc + 5, *right = left + rd32(pc + 1);
        const char *start = src;
        if (tryFrom(left, pc_end, start))
        {
          // Without an end the left side has already run through its jump and the rest of the
          // program, so the whole match is complete.
          if (!pc_end) return 1;
          const char *p = src;
          // With an end, inside a group or a repeated body, the left side matched only that far.
          // The program behind it is probed before the choice is settled.
          if (restFrom(pc_end, p))
          {
            src = p;
            return 1;
          }
          if (gaveUp) goto fail;
          // For "(a|ab)c" on "abc" the left side ends at 1, where 'c' does not follow. The right
          // side ends at 2, where it does, so the group holds "ab".
          if (restFrom(right, start))
          {
            src = start;
            pc = right;
            continue;
          }
          if (gaveUp) goto fail;
          // Neither side lets the rest match, so the left result stands and the caller decides.
          src = p;
          return 1;
        }
        if (gaveUp) goto fail;
        src = start;
        pc = right;
        continue;
      }
      case OP_REPEAT:
      case OP_REPEAT_LAZY:
        if (!repeat(pc)) goto fail;
        pc += 13 + rd32(pc + 1);
        continue;
      case OP_LINE_START:
        // `input` is the start of the subject, so a search begun at a later start_index does not
        // make that index a line start.
        if (src != input && !(multiline && src[-1] == '\n')) goto fail;
        pc++;
        continue;
      case OP_LINE_END:
        // In multiline mode '$' consumes the newline: "a$" on "a\nb" gives a match from 0 to 2.
        if (c == '\n' && multiline)
          src++;
        else if (c)
          goto fail;
        pc++;
        continue;
      case OP_GROUP:
      {
        const uint32_t len = rd32(pc + 1), index = rd32(pc + 5);
        const uint8_t *inside = pc + 9;
        const char *start = src;
        if (!trymatch(inside, inside + len)) goto fail;
        // Stored only after the inside has matched, so a reference from within the group does not
        // see the text being matched now.
        if (index < groupCount) matches[index + 1] = {int(start - input), int(src - input)};
        pc = inside + len;
        continue;
      }
      case OP_JUMP:
        pc += 5 + rd32(pc + 1);
        continue;
      case OP_WORD_EDGE:
      case OP_NOT_WORD_EDGE:
      {
        // The start of the subject counts as an edge whatever byte is there. At its end c is 0,
        // which is no word byte, so an edge there needs a word byte before it.
        const bool edge = src == input || is_word((unsigned char)src[-1]) != is_word(c);
        if (*pc == OP_WORD_EDGE ? !edge : src == input || edge) goto fail;
        pc++;
        continue;
      }
      case OP_DIGIT:
      case OP_NOT_DIGIT:
      {
        const bool digit = c >= '0' && c <= '9';
        if (*pc == OP_DIGIT ? !digit : !c || digit) goto fail;
        src++;
        pc++;
        continue;
      }
      case OP_SPACE:
      case OP_NOT_SPACE:
      {
        const bool space = is_space(c);
        if (*pc == OP_SPACE ? !space : !c || space) goto fail;
        src++;
        pc++;
        continue;
      }
      case OP_WORD_CHAR:
      case OP_NOT_WORD_CHAR:
      {
        const bool word = is_word(c);
        if (*pc == OP_WORD_CHAR ? !word : !c || word) goto fail;
        src++;
        pc++;
        continue;
      }
      case OP_BACKREF:
      {
        const uint32_t i = pc[1];
        int len = 0;
        const char *text = nullptr;
        // A group that took no part leaves len at 0, and the reference then matches the empty
        // string.
        if (i < groupCount && matches[i + 1].start >= 0)
        {
          text = input + matches[i + 1].start;
          len = matches[i + 1].end - matches[i + 1].start;
        }
        for (int k = 0; k < len; k++)
        {
          const unsigned b = (unsigned char)src[k], t = (unsigned char)text[k];
          if (!b || (b != t && !(nocase && up(b) == up(t)))) goto fail;
        }
        src += len;
        pc += 2;
        continue;
      }
      default:
        ZAR_ASSERT_FAIL("unknown instruction");
        goto fail;
    }
  }
fail:
  src = entry;
  return 0;
}

// ---- 5. replacements ---------------------------------------------------------

namespace
{
// A growing output string on strmem.
struct Out
{
  char *data;
  size_t used = 0, capacity;

  explicit Out(size_t initial) : data(static_cast<char *>(strmem->alloc(initial))), capacity(initial) {}
  void put(const char *s, size_t n)
  {
    // The extra byte is kept for the terminating zero that finish() writes.
    if (used + n + 1 > capacity)
    {
      capacity = (used + n + 1) * 2;
      data = static_cast<char *>(strmem->realloc(data, capacity));
    }
    memcpy(data + used, s, n);
    used += n;
  }
  void put(char c) { put(&c, 1); }
  void putMatch(const char *input, const RegExp::Match &m)
  {
    // Groups that took no part have -1 offsets and add nothing.
    if (m.start >= 0 && m.end >= m.start) put(input + m.start, size_t(m.end - m.start));
  }
  char *finish()
  {
    put("", 0);
    data[used] = 0;
    // There is no destructor, so the buffer passes to the caller of the replace function.
    return data;
  }
};
} // namespace

// Expands '&' to the whole match and "\1" to "\9" to groups; a backslash before any other byte
// yields that byte, so "\&" is a plain '&'. The text is read through `input`, so the subject of
// the last test() must still exist.
char *RegExp::replace(const char *format)
{
  Out out(strlen(format) * 2 + 2);
  for (const char *f = format; *f; f++)
  {
    if (*f == '&')
      out.putMatch(input, matches[0]);
    else if (*f == '\\')
    {
      if (!*++f) break;
      if (*f >= '1' && *f <= '9')
      {
        const uint32_t d = uint32_t(*f - '0');
        if (d <= groupCount) out.putMatch(input, matches[d]);
      }
      else
        out.put(*f);
    }
    else
      out.put(*f);
  }
  return out.finish();
}

char *RegExp::replace2(const char *format)
{
  return replace3(format, input, groupCount, matches);
}

// Here '$' leads the references: "$&" is the match, "$`" the text before it, "$'" the text after
// it, and one or two digits name a group. The parameters hide the members of the same name, so it
// works on the offsets passed in.
char *RegExp::replace3(const char *format, const char *input, unsigned group_count, const Match *matches)
{
  Out out(strlen(format) * 2 + 2);
  for (const char *f = format; *f; f++)
  {
    // A '$' at the very end has nothing to refer to and is copied.
    if (*f != '$' || !f[1])
    {
      out.put(*f);
      continue;
    }
    const char n = f[1];
    if (n == '&')
    {
      out.putMatch(input, matches[0]);
      f++;
    }
    else if (n == '`')
    {
      if (matches[0].start > 0) out.put(input, size_t(matches[0].start));
      f++;
    }
    else if (n == '\'')
    {
      if (matches[0].end >= 0) out.put(input + matches[0].end, strlen(input + matches[0].end));
      f++;
    }
    else if (isdigit((unsigned char)n))
    {
      unsigned k = unsigned(n - '0');
      int digits = 1;
      // A second digit is taken whenever there is one. With 3 groups "$12" means group 12, which
      // does not exist, so it adds nothing and both digits are consumed.
      if (isdigit((unsigned char)f[2])) k = k * 10 + unsigned(f[2] - '0'), digits = 2;
      if (k == 0)
        out.put(f, size_t(digits) + 1);
      else if (k <= group_count)
        out.putMatch(input, matches[k]);
      f += digits;
    }
    else
    {
      // Any other pair is copied whole, so "$$" stays two characters.
      out.put(f, 2);
      f++;
    }
  }
  return out.finish();
}

char *RegExp::replace4(const char *input, const Match *match, const char *replacement)
{
  const size_t inLen = strlen(input), repLen = strlen(replacement);
  // The offsets must lie in `input` with start not past end. The -1 entries of a failed test() do
  // not qualify, as they would turn into huge sizes here.
  const size_t start = size_t(match->start), end = size_t(match->end);
  // For "hello", a match from 1 to 3 and "XY!" this is 1 + 3 + 2 = 6, and the result is "hXY!lo".
  const size_t total = start + repLen + (inLen - end);
  char *r = static_cast<char *>(strmem->alloc(total + 1));
  memcpy(r, input, start);
  memcpy(r + start, replacement, repLen);
  memcpy(r + start + repLen, input + end, inLen - end);
  r[total] = 0;
  return r;
}
