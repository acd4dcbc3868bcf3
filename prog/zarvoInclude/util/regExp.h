// RegExp: a small backtracking regular-expression engine over zero-terminated
// byte strings. A pattern and its attribute letters ("g", "i", "m") compile
// into a compact byte program; `test` searches a subject with it and the
// replace helpers build new strings from the match. Its own syntax and
// semantics (neither POSIX nor PCRE): the texture-quality control matches
// texture-pack names with it.
//
// One object serves one thread at a time: it keeps its matching state.
#pragma once

#include <stdint.h>

class RegExp
{
public:
  // Byte offsets from `input`; both -1 when a group took no part in the match.
  struct Match
  {
    int start;
    int end;
  };

  // A growable byte buffer on strmem; the program is built in one.
  struct RegBuffer
  {
    uint8_t *data = nullptr;
    uint32_t used = 0;
    uint32_t capacity = 0;

    RegBuffer() = default;
    RegBuffer(const RegBuffer &) = delete;
    RegBuffer &operator=(const RegBuffer &) = delete;
    ~RegBuffer();

    void reserve(uint32_t n);
    void write(const void *bytes, uint32_t n);
    void write(const RegBuffer *other);
    void writeByte(unsigned b);
    void writeTCHAR(unsigned c) { writeByte(c); }
    void writeword(unsigned w);
    void write4(uint32_t w);
    void fill0(uint32_t n);
    // Moves the bytes from pos to the end n places up, opening a gap at pos.
    void spread(uint32_t pos, uint32_t n);

  private:
    void grow(uint32_t n, uint32_t atLeast);
  };

  // A character set under construction: bit k of byte k / 8 stands for code
  // k; the bitmap is the tail of `buf`, from `base` on, so it can grow there.
  struct Range
  {
    uint32_t maxCode = 0;
    uint32_t mapBytes = 0;
    RegBuffer *buf = nullptr;
    uint32_t base = 0;

    uint8_t *map() const { return buf->data + base; }
    void growTo(uint32_t code); // maxCode at least `code`
    void setBit(uint32_t code) { map()[code >> 3] |= uint8_t(1u << (code & 7)); }
    bool testBit(uint32_t code) const { return code >> 3 < mapBytes && (map()[code >> 3] >> (code & 7)) & 1; }
    void add(uint32_t c);
    void add(uint32_t from, uint32_t to);
  };

  // Instructions: an opcode byte and its operands (16- and 32-bit ones
  // little-endian, unaligned). A set is maxCode (u16), mapBytes (u16) and the
  // bitmap; it answers only for codes up to maxCode.
  enum : uint8_t
  {
    OP_END = 0,
    OP_CHAR = 1,
    OP_CHAR_NOCASE = 2,
    OP_WIDE = 3,
    OP_WIDE_NOCASE = 4,
    OP_ANY = 5,
    OP_ANY_STAR = 6,
    OP_STR = 7,
    OP_STR_NOCASE = 8,
    OP_FIRST_SET = 9,
    OP_SET = 10,
    OP_NOT_SET = 11,
    OP_ALT = 14,
    OP_REPEAT = 18,
    OP_REPEAT_LAZY = 19,
    OP_LINE_START = 20,
    OP_LINE_END = 21,
    OP_GROUP = 22,
    OP_JUMP = 23,
    OP_WORD_EDGE = 24,
    OP_NOT_WORD_EDGE = 25,
    OP_DIGIT = 26,
    OP_NOT_DIGIT = 27,
    OP_SPACE = 28,
    OP_NOT_SPACE = 29,
    OP_WORD_CHAR = 30,
    OP_NOT_WORD_CHAR = 31,
    OP_BACKREF = 32,
  };

  enum : uint32_t
  {
    ATTR_GLOBAL = 1,
    ATTR_IGNORE_CASE = 2,
    ATTR_MULTILINE = 4,
  };

  // Matching gives up past these (patterns come from settings); `test` then
  // answers 0 with a log line.
  static constexpr uint32_t DEFAULT_DEPTH_LIMIT = 1000;
  static constexpr uint32_t DEFAULT_STEP_LIMIT = 1u << 20;
  // Groups and alternatives nest this deep at most: compiling and the
  // first-character analysis recurse once per level.
  static constexpr uint32_t MAX_NESTING = 4000;

  RegExp();
  ~RegExp() { reset(); }
  RegExp(const RegExp &) = delete;
  RegExp &operator=(const RegExp &) = delete;

  // Non-zero when the pattern compiled without error. With `borrow` the
  // pattern text is used in place and must outlive the object.
  int compile(const char *pattern, const char *attributes = nullptr, int borrow = 0);
  void reset();
  void printProgram(const char *) {}
  // Whether the last test answered 0 because it went past a bound.
  bool gaveUpLast() const { return gaveUp; }
  void error(const char *message);

  // 1 when a match starting at or after `start_index` exists; `matches` then
  // holds the offsets.
  int test(const char *subject, int start_index = 0);
  // Replacements from the last `test`; the results are on strmem, the caller frees them.
  char *replace(const char *format);
  char *replace2(const char *format);
  static char *replace3(const char *format, const char *input, unsigned group_count, const Match *matches);
  static char *replace4(const char *input, const Match *match, const char *replacement);

  uint32_t groupCount = 0;
  Match *matches = nullptr;
  const char *src = nullptr;
  const char *matchStart = nullptr;
  const char *parsePos = nullptr;
  const char *input = nullptr;
  Match inlineMatch = {0, 0};
  uint32_t patternBorrowed = 0;
  const char *pattern = nullptr;
  char attributeText[4] = {};
  uint32_t errors = 0;
  uint32_t attributes = 0;
  uint8_t *program = nullptr;
  RegBuffer *buf = nullptr;

  // Size of the compiled program (valid after compile).
  uint32_t programSize = 0;

  uint32_t depthLimit = DEFAULT_DEPTH_LIMIT;
  uint32_t stepLimit = DEFAULT_STEP_LIMIT;

private:
  void parseRegexp();
  void parsePiece();
  void parseAtom();
  void parseRange();
  uint32_t escape();
  void literal(uint32_t c);
  void optimize();
  int startchars(Range *set, const uint8_t *pc, const uint8_t *pc_end);
  int trymatch(const uint8_t *pc, const uint8_t *pc_end);
  int repeat(const uint8_t *pc);
  int tryFrom(const uint8_t *pc, const uint8_t *pc_end, const char *from);
  bool failsAt(const uint8_t *pc, const char *s) const;

  void buildStartMap();

  const char *patternEnd = nullptr;
  uint32_t nesting = 0;
  // The bytes at which an attempt can succeed, from startchars in its exact
  // mode (exactStart) over the whole program: test skips the others without
  // entering the matcher. Entry 0 is set as the scan's stop; endStarts says
  // whether a match may start at the end.
  uint8_t startMap[256] = {};
  bool endStarts = false;
  bool exactStart = false;
  bool useStartMap = false;
  // The leading repetition of this test's program that lets a failed attempt
  // skip the run it went through, and where it stopped in the last attempt.
  const uint8_t *leadRepeat = nullptr;
  const char *leadStop = nullptr;
  uint32_t depth = 0;
  uint64_t steps = 0;
  bool gaveUp = false;
};
