// The lexer: numbers of every base, "L" literals and wrap cases, floats,
// strings with escapes, verbatim strings, character constants, comments,
// operators, keywords, the newline rule and every lexer error with its place.
#include "sqTestSupport.h"

#include <sqLexer.h>
#include <sqTable.h>

#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace
{
struct LexError
{
  std::string message;
};

void throw_error(void *, const SQChar *msg)
{
  throw LexError{msg};
}

std::string render_string(const SQChar *s, size_t len)
{
  std::string out;
  for (size_t i = 0; i < len; i++)
  {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 32 || c >= 127 || c == '\\')
    {
      char buf[8];
      snprintf(buf, sizeof(buf), "\\x%02x", c);
      out += buf;
    }
    else
      out += char(c);
  }
  return out;
}

// One token as text: i:<integer> l:<int64> f:<float> s:<string> id:<name>,
// a keyword or operator by its code (t:<code>), a single character c:<char>.
std::string render(const SQLexer &lex, SQInteger tok)
{
  char buf[64];
  switch (tok)
  {
    case TOK_INTEGER:
      return "i:" + std::to_string(lex._nvalue);
    case TOK_INT64:
      return "l:" + std::to_string(SQInt64(lex._n64value));
    case TOK_FLOAT:
      snprintf(buf, sizeof(buf), "f:%.9g", double(lex._fvalue));
      return buf;
    case TOK_STRING_LITERAL:
      return "s:" + render_string(lex._svalue, lex._longstr.size() - 1);
    case TOK_IDENTIFIER:
      return std::string("id:") + lex._svalue;
    default:
      if (tok < 256) return std::string("c:") + render_string(reinterpret_cast<const SQChar *>(&tok), 1);
      return "t:" + std::to_string(tok);
  }
}
} // namespace

using namespace std::string_literals;

class SqLexer : public SqTest
{
protected:
  struct Result
  {
    std::vector<std::string> tokens;
    std::string error;
    SQInteger line = 0, column = 0;
  };
  Result lex(const std::string &src)
  {
    Result r;
    SQLexer lexer;
    SQBufState bs;
    bs.buf = src.data();
    bs.size = SQInteger(src.size());
    try
    {
      lexer.Init(ss, buf_lexfeed, &bs, throw_error, nullptr);
      for (SQInteger t; (t = lexer.Lex()) != 0;) r.tokens.push_back(render(lexer, t));
    }
    catch (const LexError &e)
    {
      r.error = e.message;
    }
    r.line = lexer._currentline;
    r.column = lexer._currentcolumn;
    return r;
  }
  using Tokens = std::vector<std::string>;
};

TEST_F(SqLexer, Numbers)
{
  struct Case
  {
    const char *src;
    Tokens tokens;
  } cases[] = {
      {"0", {"i:0"}},
      {"0x", {"i:0"}},
      {"0xFFL", {"l:255"}},
      {"0x1L2", {"l:1"}},
      {"0xff 0XaB", {"i:255", "i:171"}},
      {"0x123456789abcdef012", {"i:" + std::to_string(SQInteger(0x3456789abcdef012))}},
      {"0xffffffffffffffff", {"i:-1"}},
      {"0x12345678901234567L", {"l:" + std::to_string(SQInt64(0x2345678901234567))}},
      {"017", {"i:15"}},
      {"00", {"i:0"}},
      {"08 09", {"i:8", "i:9"}},
      {"017L", {"i:15", "id:L"}},
      {"01777777777777777777777", {"i:-1"}},
      {"02000000000000000000000", {"i:0"}},
      {"12L", {"l:12"}},
      {"12LL", {"l:12"}},
      {"9223372036854775807", {"i:9223372036854775807"}},
      {"9223372036854775808", {"i:-9223372036854775808"}},
      {"18446744073709551615", {"i:-1"}},
      {"18446744073709551615L", {"l:-1"}},
      {"1.5", {"f:1.5"}},
      {"1.e5", {"f:100000"}},
      {"2.5E3", {"f:2500"}},
      {"1.5e-2", {"f:0.0149999997"}},
      {"1.5e+2", {"f:150"}},
      {"3.4028235e38", {"f:3.40282347e+38"}},
      {"1.0e39", {"f:inf"}},
      {"1.0e-50", {"f:0"}},
      {"1.", {"f:1"}},
      {"5.x", {"f:5", "id:x"}},
      {"12abc", {"i:12", "id:abc"}},
  };
  for (const Case &c : cases)
  {
    Result r = lex(c.src);
    EXPECT_EQ(r.error, "") << c.src;
    EXPECT_EQ(r.tokens, c.tokens) << c.src;
  }
}

TEST_F(SqLexer, StringsAndCharacterConstants)
{
  struct Case
  {
    std::string src;
    Tokens tokens;
  } cases[] = {
      {"'a'", {"i:97"}},
      {"'\\xff'", {"i:-1"}},
      {"'\\x41' '\\x0041'", {"i:65", "i:65"}},
      {"'\\x1234'", {"i:52"}},
      {"'\\n' '\\0' '\"'", {"i:10", "i:0", "i:34"}},
      {"'\xe9'", {"i:-23"}},
      {"\"\\t\\a\\b\\n\\r\\v\\f\\0\\\\\\\"\\'\"", {"s:\\x09\\x07\\x08\\x0a\\x0d\\x0b\\x0c\\x00\\x5c\"'"}},
      {"\"\\x4a\\x4B1\"", {"s:J\\xb1"}},
      {"\"\\x123456\"", {"s:456"}},
      {"\"it's\" 'x'", {"s:it's", "i:120"}},
      {"\"\"", {"s:"}},
      {"@\"a\"\"b\"", {"s:a\"b"}},
      {"@\"a\\nb\"", {"s:a\\x5cnb"}},
      {"@\"\"\"\"", {"s:\""}},
      {"@\"x\ny\" z", {"s:x\\x0ay", "id:z"}},
      {"\"caf\xc3\xa9\"", {"s:caf\\xc3\\xa9"}},
  };
  for (const Case &c : cases)
  {
    Result r = lex(c.src);
    EXPECT_EQ(r.error, "") << c.src;
    EXPECT_EQ(r.tokens, c.tokens) << c.src;
  }
  EXPECT_EQ(lex("@\"x\ny\n\" z").line, 3) << "newlines inside a verbatim string count";
}

TEST_F(SqLexer, OperatorsCommentsAndKeywords)
{
  auto t = [](SQInteger code) { return "t:" + std::to_string(code); };
  struct Case
  {
    std::string src;
    Tokens tokens;
  } cases[] = {
      {"== != <= >= && || <- << >> >>> :: ++ -- += -= *= /= %= </ />",
       {t(TOK_EQUALS),     t(TOK_NOT_EQUALS), t(TOK_LESS_EQUAL), t(TOK_GREATER_EQUAL), t(TOK_LOGICAL_AND),
        t(TOK_LOGICAL_OR), t(TOK_ARROW_SLOT), t(TOK_SHIFT_LEFT), t(TOK_SHIFT_RIGHT),   t(TOK_USHIFT_RIGHT),
        t(TOK_ROOT_SCOPE), t(TOK_INCREMENT),  t(TOK_DECREMENT),  t(TOK_ADD_ASSIGN),    t(TOK_SUB_ASSIGN),
        t(TOK_MUL_ASSIGN), t(TOK_DIV_ASSIGN), t(TOK_MOD_ASSIGN), t(TOK_ATTR_BEGIN),    t(TOK_ATTR_END)}},
      {">>>=", {t(TOK_USHIFT_RIGHT), "c:="}},
      {"... .", {t(TOK_ELLIPSIS), "c:."}},
      {"=!<>+-*/%&|:^~?,;()[]{}", {"c:=", "c:!", "c:<", "c:>", "c:+", "c:-", "c:*", "c:/", "c:%", "c:&", "c:|", "c::",
                                   "c:^", "c:~", "c:?", "c:,", "c:;", "c:(", "c:)", "c:[", "c:]", "c:{", "c:}"}},
      {"$ ` \\ \xc3", {"c:$", "c:`", "c:\\x5c", "c:\\xc3"}},
      {"/* a */ /**/ /***/ x", {"id:x"}},
      {"a // c\n# d\nb", {"id:a", "id:b"}},
      {"a\t\r b", {"id:a", "id:b"}},
      {"_x1 X_ constructor Local", {"id:_x1", "id:X_", t(TOK_CONSTRUCTOR), "id:Local"}},
      {"while local const int64", {t(TOK_WHILE), t(TOK_LOCAL), t(TOK_CONST), "id:int64"}},
  };
  for (const Case &c : cases)
  {
    Result r = lex(c.src);
    EXPECT_EQ(r.error, "") << c.src;
    EXPECT_EQ(r.tokens, c.tokens) << c.src;
  }

  // All 38 keywords, and back to their texts.
  const char *keywords[] = {"while",    "do",    "if",     "else",    "break",   "continue",    "return",     "null",
                            "function", "local", "for",    "foreach", "in",      "typeof",      "delegate",   "delete",
                            "try",      "catch", "throw",  "clone",   "yield",   "resume",      "switch",     "case",
                            "default",  "this",  "parent", "class",   "extends", "constructor", "instanceof", "vargc",
                            "vargv",    "true",  "false",  "static",  "enum",    "const"};
  SQLexer lexer;
  SQBufState bs;
  std::string all;
  for (const char *k : keywords) all += std::string(k) + " ";
  bs.buf = all.data();
  bs.size = SQInteger(all.size());
  lexer.Init(ss, buf_lexfeed, &bs, throw_error, nullptr);
  EXPECT_EQ(_table(lexer._keywords)->CountUsed(), 38);
  for (const char *k : keywords)
  {
    SQInteger tok = lexer.Lex();
    EXPECT_GT(tok, 261) << k;
    ASSERT_NE(lexer.Tok2Str(tok), nullptr) << k;
    EXPECT_STREQ(lexer.Tok2Str(tok), k);
    if (tok == TOK_CONSTRUCTOR)
    {
      EXPECT_STREQ(lexer._svalue, "constructor") << "read wherever a name is";
    }
  }
  EXPECT_EQ(lexer.Tok2Str(TOK_EQUALS), nullptr);
  EXPECT_EQ(lexer.Tok2Str(TOK_IDENTIFIER), nullptr);
}

TEST_F(SqLexer, NewlineIsThePreviousTokenOnlyOutsideBlockComments)
{
  struct Case
  {
    const char *src;
    SQInteger prev; // the previous token once the second identifier is current
  } cases[] = {
      {"x\ny", '\n'},      {"x y", TOK_IDENTIFIER}, {"x /*\n*/ y", TOK_IDENTIFIER},
      {"x // c\ny", '\n'}, {"x # c\ny", '\n'},      {"x\n\n\t y", '\n'},
  };
  for (const Case &c : cases)
  {
    SQLexer lexer;
    SQBufState bs;
    bs.buf = c.src;
    bs.size = SQInteger(strlen(c.src));
    lexer.Init(ss, buf_lexfeed, &bs, throw_error, nullptr);
    ASSERT_EQ(lexer.Lex(), TOK_IDENTIFIER);
    ASSERT_EQ(lexer.Lex(), TOK_IDENTIFIER) << c.src;
    EXPECT_EQ(lexer._prevtoken, c.prev) << c.src;
    EXPECT_EQ(lexer._curtoken, TOK_IDENTIFIER);
    EXPECT_EQ(lexer.Lex(), 0);
    EXPECT_EQ(lexer._curtoken, TOK_IDENTIFIER) << "the end leaves the tokens alone";
  }
}

TEST_F(SqLexer, LinesAndColumns)
{
  SQLexer lexer;
  SQBufState bs;
  const char *src = "ab  c\n  d";
  bs.buf = src;
  bs.size = SQInteger(strlen(src));
  lexer.Init(ss, buf_lexfeed, &bs, throw_error, nullptr);
  EXPECT_EQ(lexer._currentcolumn, 0) << "reading the first character counts no column";
  lexer.Lex();
  EXPECT_EQ(lexer._currentcolumn, 2);
  lexer.Lex();
  EXPECT_EQ(lexer._currentcolumn, 5);
  EXPECT_EQ(lexer._lasttokenline, 1);
  lexer.Lex();
  EXPECT_EQ(lexer._currentline, 2);
  EXPECT_EQ(lexer._currentcolumn, 4) << "the column restarts at 1 after a newline";
  EXPECT_EQ(lexer._lasttokenline, 1) << "the line where the scan for the token began";
}

TEST_F(SqLexer, Errors)
{
  struct Case
  {
    std::string src;
    const char *error;
    SQInteger line, column;
  } cases[] = {
      {"x /* a", "missing \"*/\" in comment", 1, 6},
      {"a\n /* b\n c", "missing \"*/\" in comment", 3, 9}, // no column reset inside
      {"a..b", "invalid token '..'", 1, 3},
      {"@x", "string expected", 1, 1},
      {"x \"", "error parsing the string", 1, 3},
      {"'", "error parsing the string", 1, 1},
      {"\x01", "unexpected character(control)", 1, 0},
      {"x \f", "unexpected character(control)", 1, 2},
      {"\v", "unexpected character(control)", 1, 0},
      {"\x7f", "unexpected character(control)", 1, 0},
      {"\"abc", "unfinished string", 1, 4},
      {"'a", "unfinished string", 1, 2},
      {"\"a\nb\"", "newline in a constant", 1, 2},
      {"'\n'", "newline in a constant", 1, 1},
      {"\"\\q\"", "unrecognised escaper char", 1, 2},
      {"\"\\", "unrecognised escaper char", 1, 2},
      {"\"\\xg\"", "hexadecimal number expected", 1, 3},
      {"''", "empty constant", 1, 2},
      {"'ab'", "constant too long", 1, 4},
      {"0x1234567890abcdef123", "too many digits for an Hex number", 1, 21},
      {"0x123456789012345678L", "too many digits for an Hex number", 1, 21},
      {"078", "invalid octal number", 1, 2},
      {"1.5L", "invalid long numeric format", 1, 3},
      {"1.5e2L", "invalid long numeric format", 1, 5},
      {"12L3", "invalid long numeric format", 1, 3},
      {"12Le", "invalid long numeric format", 1, 3},
      {"1e5", "invalid numeric format", 1, 1},
      {"1.5e+", "exponent expected", 1, 5},
      {"1.5ex", "exponent expected", 1, 4},
      {"18446744073709551616", "integer number too large", 1, 20},
      {"x = 99999999999999999999L", "integer number too large", 1, 25},
      {"a\nb\0c"s, "unexpected character(control)", 2, 1},
      {"\"a\0\""s, "unexpected character(control)", 1, 1},
      {"// a\0"s, "unexpected character(control)", 1, 3},
  };
  for (const Case &c : cases)
  {
    Result r = lex(c.src);
    EXPECT_EQ(r.error, c.error) << c.src;
    EXPECT_EQ(r.line, c.line) << c.src;
    EXPECT_EQ(r.column, c.column) << c.src;
  }
}

TEST_F(SqLexer, FeedValuesAboveAByteAreInvalid)
{
  struct Feed
  {
    int n = 0;
    static SQInteger next(SQUserPointer p)
    {
      Feed *f = static_cast<Feed *>(p);
      return f->n++ < 2 ? 'a' : 300;
    }
  } feed;
  SQLexer lexer;
  lexer.Init(ss, Feed::next, &feed, throw_error, nullptr);
  try
  {
    lexer.Lex();
    FAIL() << "no error";
  }
  catch (const LexError &e)
  {
    EXPECT_EQ(e.message, "Invalid character");
  }
  // Negative values are bytes 128..255 sign-extended.
  struct Signed
  {
    int n = 0;
    static SQInteger next(SQUserPointer p) { return static_cast<Signed *>(p)->n++ == 0 ? -61 : 0; }
  } sfeed;
  SQLexer lexer2;
  lexer2.Init(ss, Signed::next, &sfeed, throw_error, nullptr);
  EXPECT_EQ(lexer2.Lex(), 195);
}
