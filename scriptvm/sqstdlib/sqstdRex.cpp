// The regular-expression engine: a pattern compiled by recursive descent
// into an array of nodes, matched without backtracking. A repeat takes as
// few repetitions as let the node after it match and never gives any back;
// an alternative that matched is final.
//
// Node 0 is the capturing group of the whole pattern. Sequences are chained
// through `next`; a group's or an alternative's content starts at `left`.
// Both the compiler and the matcher recurse once per level of nesting: the
// compiler refuses deeper patterns than kMaxNesting, and a match that would
// recurse deeper than kMaxMatchDepth fails instead of exhausting the native
// stack.
#include <sqstdstring.h>

#include <ctype.h>
#include <string.h>

#include <algorithm>

namespace
{
// Types from 256 up are operators; a smaller type is a literal character, held as its signed code
// from -128 to 127. The two ranges must stay apart, since matchNode and first_set take a type they
// do not list for a literal.
enum RexOp : int32_t
{
  OP_GREEDY = 256,
  OP_OR = 257,
  OP_EXPR = 258,
  OP_NOCAPEXPR = 259,
  OP_DOT = 260,
  OP_CLASS = 261,
  OP_CCLASS = 262,
  OP_NCLASS = 263,
  OP_RANGE = 264,
  OP_EOL = 266,
  OP_BOL = 267,
  OP_WB = 268,
};

// Stands in the low 16 bits of a repeat's bounds, so an explicit upper bound of 65535 means no
// limit as well.
constexpr SQInteger kUnbounded = 0xFFFF;
constexpr int kMaxNesting = 100;
constexpr int kMaxMatchDepth = 1000;

// Thrown by the compiler and caught in sqstd_rex_compile, so it does not cross the C interface.
// The messages are string literals, which lets the caller keep the pointer.
struct RexError
{
  const SQChar *msg;
};

bool is_class_escape(SQChar c)
{
  // strchr also finds the terminating zero, hence the second test. The letters have to agree with
  // the cases of match_cclass, where an unlisted letter matches nothing.
  return strchr("aAcCdDlpPsSuwWxX", c) != nullptr && c != 0;
}

SQChar escape_char(SQChar c)
{
  switch (c)
  {
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    default:
      // Other characters stand for themselves, which is how an operator is quoted: an escaped dot
      // is a plain dot.
      return c;
  }
}

bool match_cclass(SQInteger cclass, SQChar ch)
{
  // The ctype functions need the value of an unsigned char; a negative char passed as it is would
  // be undefined.
  const int c = static_cast<unsigned char>(ch);
  switch (cclass)
  {
    case 'a':
      return isalpha(c);
    case 'A':
      return !isalpha(c);
    case 'c':
      return iscntrl(c);
    case 'C':
      return !iscntrl(c);
    case 'd':
      return isdigit(c);
    case 'D':
      return !isdigit(c);
    case 'l':
      return islower(c);
    case 'p':
      return ispunct(c);
    case 'P':
      return !ispunct(c);
    case 's':
      return isspace(c);
    case 'S':
      return !isspace(c);
    case 'u':
      return isupper(c);
    case 'w':
      return isalnum(c) || c == '_';
    case 'W':
      return !isalnum(c) && c != '_';
    case 'x':
      return isxdigit(c);
    case 'X':
      return !isxdigit(c);
    default:
      return false;
  }
}

// A character as a node stores it: its code read as a signed byte.
SQInteger char_code(SQChar c)
{
  // Byte 0xE9 becomes -23, so high bytes sort below ASCII in ranges. Pattern and text go through
  // the same conversion and therefore still compare equal.
  return SQInteger(static_cast<signed char>(c));
}
} // namespace

// The links are indexes into the node array, with -1 for none, but left and right change meaning
// with the type: a capturing group keeps its number in right, a class escape its letter in left, a
// range its two ends, and a repeat its operand in left and both bounds in right.
struct SQRexNode
{
  int32_t type;
  SQInteger left, right, next;
};

// Serves as compiler state, compiled pattern and match state in one. Matching writes _matches,
// _currsubexp and _depth, so one object cannot run two matches at the same time. The begin
// pointers in _matches point into the caller's text, which has to outlive their use. The pattern
// text is read through _p during compilation only.
struct SQRex
{
  const SQChar *_eol;
  const SQChar *_bol;
  const SQChar *_p;
  SQInteger _first;
  SQRexNode *_nodes;
  SQInteger _nallocated;
  SQInteger _nsize;
  SQInteger _nsubexpr;
  SQRexMatch *_matches;
  SQInteger _currsubexp;
  const SQChar **_error;
  int _nesting;
  int _depth;
  // The bytes a match can start with, when the pattern cannot match empty
  // text and starts with a character test; null otherwise.
  bool *_firstset;
};

namespace
{
// ---- compiling

class RexCompiler
{
public:
  explicit RexCompiler(SQRex *e) : exp(e) {}

  void compile()
  {
    // Created first so that it gets index 0, where matching starts; it also takes capture number
    // 0.
    const SQInteger root = newNode(OP_EXPR);
    exp->_nodes[root].right = exp->_nsubexpr++;
    // Kept in a local because parsing can move the node array, which would leave an address taken
    // earlier stale.
    const SQInteger content = list();
    exp->_nodes[root].left = content;
    // The list stops at a character it cannot use, such as the ")" of "a)" or the second star of
    // "a**".
    if (*exp->_p != 0) error("unexpected character");
  }

private:
  [[noreturn]] void error(const SQChar *msg) { throw RexError{msg}; }

  // Returns an index rather than a pointer, since growing can move the array. Doubling relies on a
  // capacity of at least 1, which sqstd_rex_compile provides.
  SQInteger newNode(int32_t type)
  {
    if (exp->_nsize == exp->_nallocated)
    {
      const SQInteger grown = exp->_nallocated * 2;
      exp->_nodes = static_cast<SQRexNode *>(sq_realloc(exp->_nodes, SQUnsignedInteger(exp->_nallocated) * sizeof(SQRexNode),
                                                        SQUnsignedInteger(grown) * sizeof(SQRexNode)));
      exp->_nallocated = grown;
    }
    SQRexNode &n = exp->_nodes[exp->_nsize];
    n.type = type;
    n.left = n.right = n.next = -1;
    return exp->_nsize++;
  }

  // The reference holds only until the next newNode.
  SQRexNode &node(SQInteger i) { return exp->_nodes[i]; }

  // Alternatives separated by "|": each further one nests in the right arm
  // of the one before.
  SQInteger list()
  {
    const SQInteger head = sequence();
    if (*exp->_p != '|') return head;
    SQInteger alt = newNode(OP_OR);
    const SQInteger result = alt;
    node(alt).left = head;
    // "a|b|c" becomes OR(a, OR(b, c)). alt is the innermost node so far, the one whose right arm
    // is still to be filled, while result stays on the outermost.
    while (*exp->_p == '|')
    {
      exp->_p++;
      const SQInteger s = sequence();
      if (*exp->_p == '|')
      {
        const SQInteger next = newNode(OP_OR);
        node(next).left = s;
        node(alt).right = next;
        alt = next;
      }
      else
        node(alt).right = s;
    }
    return result;
  }

  // Chains one or more elements through next; an empty pattern, or the missing arm of "a|", is
  // refused because atom finds no character. A "^" is an anchor at this place only and a plain
  // character further on.
  SQInteger sequence()
  {
    SQInteger first = -1, last = -1;
    if (*exp->_p == '^')
    {
      exp->_p++;
      first = last = newNode(OP_BOL);
    }
    for (;;)
    {
      const SQInteger e = element();
      if (last == -1)
        first = e;
      else
        node(last).next = e;
      last = e;
      const SQChar c = *exp->_p;
      if (c == '|' || c == ')' || c == '*' || c == '+' || c == 0) break;
    }
    return first;
  }

  SQInteger parseNumber()
  {
    if (!isdigit(static_cast<unsigned char>(*exp->_p))) error("number expected");
    SQInteger ret = 0;
    int digits = 0;
    while (isdigit(static_cast<unsigned char>(*exp->_p)))
    {
      // A tenth digit is refused, which keeps ret below 10^9. The remainder then fits the number
      // into the 16 bits a bound has in its node, so 65537 is kept as 1.
      if (digits++ == 9) error("overflow in numeric constant");
      ret = ret * 10 + (*exp->_p++ - '0');
    }
    return ret % 65536;
  }

  // Reads one class member's character or class escape at the cursor.
  SQInteger classMember()
  {
    if (*exp->_p == '\\')
    {
      exp->_p++;
      const SQChar c = *exp->_p;
      // Tested before the cursor moves on, so a pattern that ends in a backslash is not read past
      // its terminator.
      if (c == 0) error("letter expected");
      exp->_p++;
      if (is_class_escape(c))
      {
        const SQInteger n = newNode(OP_CCLASS);
        node(n).left = c;
        return n;
      }
      return newNode(int32_t(char_code(escape_char(c))));
    }
    return newNode(int32_t(char_code(*exp->_p++)));
  }

  SQInteger charClass()
  {
    exp->_p++; // "["
    bool negated = false;
    if (*exp->_p == '^')
    {
      negated = true;
      exp->_p++;
    }
    if (*exp->_p == ']') error("empty class");
    const SQInteger cls = newNode(negated ? OP_NCLASS : OP_CLASS);
    SQInteger last = -1;
    bool lastWasRange = false;
    while (*exp->_p != ']')
    {
      if (*exp->_p == 0) error("letter expected");
      SQInteger m;
      // A "-" is literal at the start of the class or right after a range, as in "[-a]" and
      // "[a-z-9]". After a character read by classMember it starts a range instead.
      if (*exp->_p == '-' && (last == -1 || lastWasRange))
      {
        exp->_p++;
        m = newNode(int32_t('-'));
        lastWasRange = false;
      }
      else
      {
        m = classMember();
        lastWasRange = false;
        if (*exp->_p == '-')
        {
          exp->_p++;
          if (*exp->_p == ']') error("unfinished range");
          // For a plain character the type is its code and can serve as the lower end; for a class
          // escape it is an operator number, which would pass for a bound.
          if (node(m).type == OP_CCLASS) error("cannot use character classes in ranges");
          SQInteger hi;
          if (*exp->_p == '\\')
          {
            exp->_p++;
            if (*exp->_p == 0) error("letter expected");
            hi = char_code(escape_char(*exp->_p++));
          }
          else
          {
            if (!isprint(static_cast<unsigned char>(*exp->_p))) error("letter expected");
            hi = char_code(*exp->_p++);
          }
          const SQInteger lo = node(m).type;
          if (hi < lo) error("invalid range");
          // The member's node is turned into the range in place, so lo has to be read first: "a-f"
          // ends with left 97 and right 102.
          node(m).type = OP_RANGE;
          node(m).left = lo;
          node(m).right = hi;
          lastWasRange = true;
        }
      }
      if (last == -1)
        node(cls).left = m;
      else
        node(last).next = m;
      last = m;
    }
    exp->_p++; // "]"
    return cls;
  }

  SQInteger atom()
  {
    const SQChar c = *exp->_p;
    switch (c)
    {
      case '(':
      {
        // The 101st group open at once is refused. The count is not taken back on an error, as the
        // whole expression is then freed.
        if (++exp->_nesting > kMaxNesting) error("expression too deeply nested");
        exp->_p++;
        SQInteger grp;
        if (*exp->_p == '?')
        {
          exp->_p++;
          if (*exp->_p != ':') error("expected paren");
          exp->_p++;
          grp = newNode(OP_NOCAPEXPR);
        }
        else
        {
          grp = newNode(OP_EXPR);
          // Numbered at the opening parenthesis, before the content is parsed: in "((a)b)" the
          // outer group is 1 and the inner one 2.
          node(grp).right = exp->_nsubexpr++;
        }
        const SQInteger content = list();
        node(grp).left = content;
        if (*exp->_p != ')') error("expected paren");
        exp->_p++;
        exp->_nesting--;
        return grp;
      }
      case '[':
        return charClass();
      case '.':
        exp->_p++;
        return newNode(OP_DOT);
      case '$':
        exp->_p++;
        return newNode(OP_EOL);
      case '\\':
      {
        exp->_p++;
        const SQChar e = *exp->_p;
        if (e == 0) error("letter expected");
        exp->_p++;
        // Holds outside brackets only; classMember has no such case, so an escaped b in a class is
        // the letter b.
        if (e == 'b' || e == 'B')
        {
          const SQInteger n = newNode(OP_WB);
          node(n).left = e;
          return n;
        }
        if (is_class_escape(e))
        {
          const SQInteger n = newNode(OP_CCLASS);
          node(n).left = e;
          return n;
        }
        return newNode(int32_t(char_code(escape_char(e))));
      }
      default:
        // A raw control character is refused here and has to be written as an escape, a tab as a
        // backslash and t.
        if (c == 0 || !isprint(static_cast<unsigned char>(c))) error("letter expected");
        exp->_p++;
        return newNode(int32_t(char_code(c)));
    }
  }

  SQInteger element()
  {
    const SQInteger a = atom();
    SQInteger lo, hi;
    switch (*exp->_p)
    {
      case '*':
        lo = 0;
        hi = kUnbounded;
        exp->_p++;
        break;
      case '+':
        lo = 1;
        hi = kUnbounded;
        exp->_p++;
        break;
      case '?':
        lo = 0;
        hi = 1;
        exp->_p++;
        break;
      case '{':
        exp->_p++;
        lo = parseNumber();
        if (*exp->_p == '}')
          hi = lo;
        else if (*exp->_p == ',')
        {
          exp->_p++;
          if (*exp->_p == '}')
            hi = kUnbounded;
          else
          {
            if (!isdigit(static_cast<unsigned char>(*exp->_p))) error("expected paren");
            hi = parseNumber();
            if (*exp->_p != '}') error("expected paren");
          }
        }
        else
          error(", or } expected");
        exp->_p++; // "}"
        break;
      default:
        return a;
    }
    const SQInteger rep = newNode(OP_GREEDY);
    node(rep).left = a;
    // Both bounds share the field: {2,5} is stored as 2 * 65536 + 5 = 131077. The operand's own
    // next stays -1, because sequence chains the repeat node in its place.
    node(rep).right = (lo << 16) | hi;
    return rep;
  }

  SQRex *exp;
};

// The first-byte set of the sequence at `n`, when every match of it consumes
// a first byte that a table can tell; false otherwise.
bool first_set(const SQRex *exp, SQInteger n, bool *set)
{
  // A false result can leave some entries already filled in, so the caller has to discard the set.
  if (n < 0) return false;
  const SQRexNode &node = exp->_nodes[n];
  switch (node.type)
  {
    case OP_EXPR:
    case OP_NOCAPEXPR:
      return first_set(exp, node.left, set);
    case OP_OR:
    {
      // Along the chain of further alternatives without recursing.
      SQInteger alt = n;
      while (exp->_nodes[alt].type == OP_OR && exp->_nodes[alt].next == -1)
      {
        // One arm without a known first byte makes the table useless for the whole alternative.
        if (!first_set(exp, exp->_nodes[alt].left, set)) return false;
        alt = exp->_nodes[alt].right;
      }
      return first_set(exp, alt, set);
    }
    case OP_GREEDY:
      // With a lower bound of 0 the repeat may consume nothing, and the first byte would then
      // belong to the node after it.
      return (node.right >> 16) >= 1 && first_set(exp, node.left, set);
    case OP_CLASS:
    case OP_NCLASS:
    case OP_CCLASS:
    case OP_DOT:
      for (int c = 0; c < 256; c++)
      {
        const SQChar ch = SQChar(c);
        bool in;
        if (node.type == OP_DOT)
          in = true;
        else if (node.type == OP_CCLASS)
          in = match_cclass(node.left, ch);
        else
        {
          in = false;
          for (SQInteger m = node.left; m != -1 && !in; m = exp->_nodes[m].next)
          {
            const SQRexNode &mn = exp->_nodes[m];
            if (mn.type == OP_RANGE)
              in = char_code(ch) >= mn.left && char_code(ch) <= mn.right;
            else if (mn.type == OP_CCLASS)
              in = match_cclass(mn.left, ch);
            else
              in = char_code(ch) == mn.type;
          }
          if (node.type == OP_NCLASS) in = !in;
        }
        if (in) set[c] = true;
      }
      return true;
    case OP_EOL:
    case OP_BOL:
    case OP_WB:
    case OP_RANGE:
      return false;
    default:
      // Turns the signed code back into a byte index: -23 gives 233.
      set[static_cast<unsigned char>(SQChar(node.type))] = true;
      return true;
  }
}

// ---- matching

class RexMatcher
{
public:
  explicit RexMatcher(SQRex *e) : exp(e) {}

  // Matches one node at str and returns the place where its text ends, or null on a mismatch.
  // `next` is not matched here; it tells a repeat what follows, for its lookahead. The depth is
  // taken back on both ways out, so it counts the calls now open.
  const SQChar *match(const SQRexNode *n, const SQChar *str, const SQRexNode *next)
  {
    if (++exp->_depth > kMaxMatchDepth)
    {
      exp->_depth--;
      return nullptr;
    }
    const SQChar *r = matchNode(n, str, next);
    exp->_depth--;
    return r;
  }

private:
  const SQRexNode *at(SQInteger i) const { return i >= 0 ? &exp->_nodes[i] : nullptr; }

  // A sequence from `n`: each node is followed by its own next, the last one
  // by `last`.
  const SQChar *sequence(const SQRexNode *n, const SQChar *str, const SQRexNode *last)
  {
    while (n)
    {
      // The last node of a group is told what comes after the group, so a repeat at the group's
      // end can still look ahead.
      const SQRexNode *following = n->next != -1 ? at(n->next) : last;
      str = match(n, str, following);
      if (!str) return nullptr;
      n = at(n->next);
    }
    return str;
  }

  bool inClass(const SQRexNode *cls, SQChar c) const
  {
    for (const SQRexNode *m = at(cls->left); m; m = at(m->next))
    {
      switch (m->type)
      {
        case OP_RANGE:
          if (char_code(c) >= m->left && char_code(c) <= m->right) return true;
          break;
        case OP_CCLASS:
          if (match_cclass(m->left, c)) return true;
          break;
        default:
          if (char_code(c) == m->type) return true;
          break;
      }
    }
    return false;
  }

  // Takes repetitions one by one and, after each, tries the node that follows; once that matches
  // with the count in bounds, it stops. For ".*b" on "aab", the b fails at 1 after one repetition
  // and matches at 2 after two, so 2 is returned. The lookahead's result is dropped, and the
  // caller matches the b again itself.
  const SQChar *repeat(const SQRexNode *n, const SQChar *str, const SQRexNode *next)
  {
    const SQInteger lo = n->right >> 16, hi = n->right & 0xFFFF;
    const bool unbounded = hi == kUnbounded;
    auto inBounds = [&](SQInteger count) { return lo <= count && (unbounded || count <= hi); };
    const SQRexNode *stop = n->next != -1 ? at(n->next) : next;
    const SQRexNode *operand = at(n->left);
    SQInteger count = 0;
    const SQChar *good = str;
    while (unbounded ? count < 65536 : count < hi)
    {
      const SQChar *s = match(operand, good, stop);
      if (!s) break;
      count++;
      // Another repetition from the same place would give the same again:
      // the loop would run on until a count in the bounds, at this place.
      if (s == good) return lo <= (unbounded ? 65536 : hi) ? good : nullptr;
      good = s;
      // A following repeat that accepts zero times would match anywhere and end this one after its
      // first repetition: in "a*b*c" on "aac", a* would stop at 1. It is therefore no reason to
      // stop, and this repeat then takes as many as it can.
      if (stop && !(stop->type == OP_GREEDY && (stop->right >> 16) == 0))
      {
        // What follows the stop node, for the case that the stop is itself a repeat and needs a
        // lookahead of its own.
        const SQRexNode *after = stop->next != -1 ? at(stop->next) : (next && next->next != -1 ? at(next->next) : nullptr);
        if (match(stop, good, after) && inBounds(count)) return good;
      }
      if (good >= exp->_eol) break;
    }
    // Reached when the operand fails, the text ends or the upper bound is met. "a{3}" on "aa" gets
    // here with a count of 2 and fails.
    return inBounds(count) ? good : nullptr;
  }

  // Matches the content as a sequence. A capturing group that fails is left with a null begin and
  // length 0, while a non-capturing one touches no match entry.
  const SQChar *group(const SQRexNode *n, const SQChar *str, const SQRexNode *next)
  {
    const bool capture = n->type == OP_EXPR;
    const SQInteger k = n->right;
    if (capture && k == exp->_currsubexp)
    {
      exp->_matches[k].begin = str;
      exp->_currsubexp++;
    }
    const SQChar *end = sequence(at(n->left), str, next);
    if (!capture) return end;
    if (!end)
    {
      exp->_matches[k].begin = nullptr;
      exp->_matches[k].len = 0;
      return nullptr;
    }
    if (exp->_matches[k].begin) exp->_matches[k].len = end - exp->_matches[k].begin;
    return end;
  }

  const SQChar *alternative(const SQRexNode *n, const SQChar *str)
  {
    for (;;)
    {
      // The arm is given no following node, so a repeat at its end has nothing to stop for:
      // "(a+|b)a" fails on "aaa", since a+ takes all three characters.
      if (const SQChar *r = sequence(at(n->left), str, nullptr)) return r;
      const SQRexNode *second = at(n->right);
      // A further alternative goes round the loop rather than deeper.
      if (second->type == OP_OR && second->next == -1)
      {
        n = second;
        continue;
      }
      return sequence(second, str, nullptr);
    }
  }

  // A place at or past the end counts as not white and is not read, which lets the word-boundary
  // test ask about the end itself.
  bool whiteAt(const SQChar *p) const { return p < exp->_eol && isspace(static_cast<unsigned char>(*p)); }

  const SQChar *matchNode(const SQRexNode *n, const SQChar *str, const SQRexNode *next)
  {
    switch (n->type)
    {
      case OP_GREEDY:
        return repeat(n, str, next);
      case OP_OR:
        return alternative(n, str);
      case OP_EXPR:
      case OP_NOCAPEXPR:
        return group(n, str, next);
      case OP_DOT:
        // Takes any character, a line break included.
        return str < exp->_eol ? str + 1 : nullptr;
      case OP_CLASS:
      case OP_NCLASS:
        // The end of the text fails for a negated class too: "[^a]" needs a character to consume.
        if (str >= exp->_eol || inClass(n, *str) != (n->type == OP_CLASS)) return nullptr;
        return str + 1;
      case OP_CCLASS:
        return str < exp->_eol && match_cclass(n->left, *str) ? str + 1 : nullptr;
      case OP_EOL:
        return str == exp->_eol ? str : nullptr;
      // Compares with the start of the whole text, so "^" does not match after a line break.
      case OP_BOL:
        return str == exp->_bol ? str : nullptr;
      case OP_WB:
      {
        const bool here = whiteAt(str), after = str < exp->_eol && whiteAt(str + 1);
        const bool boundary = (str == exp->_bol && !here) ||
                              (str == exp->_eol && str > exp->_bol && !isspace(static_cast<unsigned char>(str[-1]))) ||
                              here != after;
        // \B succeeds exactly where \b does not; neither consumes a character.
        return (n->left == 'b') == boundary ? str : nullptr;
      }
      default:
        return str < exp->_eol && char_code(*str) == n->type ? str + 1 : nullptr;
    }
  }

  SQRex *exp;
};

// Has to run before each attempt, because a failed one can leave _currsubexp advanced and match
// entries filled in.
void rex_reset(SQRex *exp)
{
  exp->_currsubexp = 0;
  exp->_depth = 0;
  memset(exp->_matches, 0, SQUnsignedInteger(exp->_nsubexpr) * sizeof(SQRexMatch));
}
} // namespace

SQRex *sqstd_rex_compile(const SQChar *pattern, const SQChar **error)
{
  SQRex *exp = static_cast<SQRex *>(sq_malloc(sizeof(SQRex)));
  // The zeroed pointers tell sqstd_rex_free what was not allocated yet when compilation fails
  // halfway.
  memset(exp, 0, sizeof(SQRex));
  exp->_p = pattern;
  // The length is a first guess, with 1 as the least so that doubling can work. Pattern "a" starts
  // with one slot for the root and grows to two for the letter.
  exp->_nallocated = std::max<SQInteger>(SQInteger(strlen(pattern)), 1);
  exp->_nodes = static_cast<SQRexNode *>(sq_malloc(SQUnsignedInteger(exp->_nallocated) * sizeof(SQRexNode)));
  exp->_error = error;
  try
  {
    RexCompiler(exp).compile();
  }
  catch (const RexError &e)
  {
    // Written on failure only; after a success the caller's variable still has its old value.
    if (error) *error = e.msg;
    sqstd_rex_free(exp);
    return nullptr;
  }
  // Allocated after compilation, when the number of groups is known.
  exp->_matches = static_cast<SQRexMatch *>(sq_malloc(SQUnsignedInteger(exp->_nsubexpr) * sizeof(SQRexMatch)));
  memset(exp->_matches, 0, SQUnsignedInteger(exp->_nsubexpr) * sizeof(SQRexMatch));
  bool set[256] = {};
  if (first_set(exp, 0, set))
  {
    exp->_firstset = static_cast<bool *>(sq_malloc(256 * sizeof(bool)));
    memcpy(exp->_firstset, set, sizeof(set));
  }
  return exp;
}

void sqstd_rex_free(SQRex *exp)
{
  if (!exp) return;
  // sq_free needs the size that was allocated, hence _nallocated and not the number of nodes in
  // use.
  if (exp->_nodes) sq_free(exp->_nodes, SQUnsignedInteger(exp->_nallocated) * sizeof(SQRexNode));
  if (exp->_matches) sq_free(exp->_matches, SQUnsignedInteger(exp->_nsubexpr) * sizeof(SQRexMatch));
  if (exp->_firstset) sq_free(exp->_firstset, 256 * sizeof(bool));
  sq_free(exp, sizeof(SQRex));
}

SQBool sqstd_rex_match(SQRex *exp, const SQChar *text)
{
  exp->_bol = text;
  exp->_eol = text + strlen(text);
  rex_reset(exp);
  const SQChar *res = RexMatcher(exp).match(&exp->_nodes[0], text, nullptr);
  // The match has to reach the end of the text. "a|ab" on "ab" returns false: the first arm
  // matches at once, ends at 1, and the second is not tried.
  return res && res == exp->_eol ? SQTrue : SQFalse;
}

SQBool sqstd_rex_searchrange(SQRex *exp, const SQChar *text_begin, const SQChar *text_end, const SQChar **out_begin,
                             const SQChar **out_end)
{
  // An empty range finds nothing, even for a pattern that can match empty text; likewise no
  // attempt starts at text_end itself.
  if (text_begin >= text_end) return SQFalse;
  // Stays at the start of the range while p moves on, so a "^" can succeed at the first position
  // only.
  exp->_bol = text_begin;
  exp->_eol = text_end;
  RexMatcher m(exp);
  for (const SQChar *p = text_begin; p < text_end; p++)
  {
    if (exp->_firstset)
    {
      // Positions whose byte cannot start a match are skipped at once.
      while (p < text_end && !exp->_firstset[static_cast<unsigned char>(*p)]) p++;
      // The skipping can run to the end, where there is no byte left to start from.
      if (p == text_end) break;
    }
    rex_reset(exp);
    // The first start that matches wins: "b+" in "aabbc" skips to 2 and ends at 4. Either output
    // pointer may be null.
    if (const SQChar *end = m.match(&exp->_nodes[0], p, nullptr))
    {
      if (out_begin) *out_begin = p;
      if (out_end) *out_end = end;
      return SQTrue;
    }
  }
  return SQFalse;
}

SQBool sqstd_rex_search(SQRex *exp, const SQChar *text, const SQChar **out_begin, const SQChar **out_end)
{
  // The text ends at its first zero byte; a range that contains zeros has to go to
  // sqstd_rex_searchrange directly.
  return sqstd_rex_searchrange(exp, text, text + strlen(text), out_begin, out_end);
}

SQInteger sqstd_rex_getsubexpcount(SQRex *exp)
{
  // Counts the whole pattern as group 0, so "(a)(b)" gives 3.
  return exp->_nsubexpr;
}

// Reads the entries left by the latest attempt, so it belongs after a successful match or search
// and before the next one. A group that took no part has a null begin and length 0.
SQBool sqstd_rex_getsubexp(SQRex *exp, SQInteger n, SQRexMatch *subexp)
{
  if (n < 0 || n >= exp->_nsubexpr) return SQFalse;
  *subexp = exp->_matches[n];
  return SQTrue;
}
