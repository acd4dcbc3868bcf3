// SQLexer: splits script text into tokens for the compiler. It pulls the
// source one character at a time through a feed function, counts lines and
// columns, and reports malformed input through an error function that does
// not return (it leaves the whole compilation).
#pragma once

#include "sqObject.h"

// Token codes. Single characters stand for themselves (1..255); a newline
// (10) is recorded as the current and previous token but never returned.
enum SQTokenCode : SQInteger
{
  TOK_END = 0,
  TOK_IDENTIFIER = 258,
  TOK_STRING_LITERAL = 259,
  TOK_INTEGER = 260,
  TOK_FLOAT = 261,
  TOK_DELEGATE = 262,
  TOK_DELETE = 263,
  TOK_EQUALS = 264,
  TOK_NOT_EQUALS = 265,
  TOK_LESS_EQUAL = 266,
  TOK_GREATER_EQUAL = 267,
  TOK_SWITCH = 268,
  TOK_LOGICAL_AND = 270,
  TOK_LOGICAL_OR = 271,
  TOK_IF = 272,
  TOK_ELSE = 273,
  TOK_WHILE = 274,
  TOK_BREAK = 275,
  TOK_FOR = 276,
  TOK_DO = 277,
  TOK_NULL = 278,
  TOK_FOREACH = 279,
  TOK_IN = 280,
  TOK_ARROW_SLOT = 281,
  TOK_LOCAL = 283,
  TOK_CLONE = 284,
  TOK_FUNCTION = 285,
  TOK_RETURN = 286,
  TOK_TYPEOF = 287,
  TOK_ADD_ASSIGN = 289,
  TOK_SUB_ASSIGN = 290,
  TOK_CONTINUE = 291,
  TOK_YIELD = 292,
  TOK_TRY = 293,
  TOK_CATCH = 294,
  TOK_THROW = 295,
  TOK_SHIFT_LEFT = 296,
  TOK_SHIFT_RIGHT = 297,
  TOK_RESUME = 298,
  TOK_ROOT_SCOPE = 299,
  TOK_CASE = 300,
  TOK_DEFAULT = 301,
  TOK_THIS = 302,
  TOK_INCREMENT = 303,
  TOK_DECREMENT = 304,
  TOK_PARENT = 305,
  TOK_USHIFT_RIGHT = 306,
  TOK_CLASS = 307,
  TOK_EXTENDS = 308,
  TOK_CONSTRUCTOR = 310,
  TOK_INSTANCEOF = 311,
  TOK_ELLIPSIS = 312,
  TOK_VARGC = 313,
  TOK_VARGV = 314,
  TOK_TRUE = 315,
  TOK_FALSE = 316,
  TOK_MUL_ASSIGN = 317,
  TOK_DIV_ASSIGN = 318,
  TOK_MOD_ASSIGN = 319,
  TOK_ATTR_BEGIN = 320,
  TOK_ATTR_END = 321,
  TOK_STATIC = 322,
  TOK_ENUM = 323,
  TOK_CONST = 324,
  TOK_INT64 = 325,
};

typedef void (*SQLexErrorFunc)(void *target, const SQChar *message);

class SQLexer
{
public:
  SQLexer() = default;
  ~SQLexer() = default;
  SQLexer(const SQLexer &) = delete;
  SQLexer &operator=(const SQLexer &) = delete;

  // Builds the keyword table and reads the first character.
  void Init(SQSharedState *ss, SQLEXREADFUNC rg, SQUserPointer up, SQLexErrorFunc efunc, void *etarget);
  SQInteger Lex();
  // The keyword text of a token code, or null.
  const SQChar *Tok2Str(SQInteger tok);
  void Error(const SQChar *message);

  SQInteger _curtoken = -1;
  SQObjectPtr _keywords;
  SQInteger _prevtoken = -1;
  SQInteger _currentline = 1;
  SQInteger _lasttokenline = 1;
  SQInteger _currentcolumn = 0;
  // The text of the last identifier, "constructor" or string literal; valid
  // until the next token. A string literal's length is _longstr.size() - 1.
  const SQChar *_svalue = nullptr;
  SQInteger _nvalue = 0;
  SQUnsignedInteger _n64value = 0;
  SQFloat _fvalue = 0;
  SQLEXREADFUNC _readf = nullptr;
  SQUserPointer _up = nullptr;
  // The character under the lexer, 0..255; 0 is the end of the source.
  SQInteger _currdata = 0;
  SQSharedState *_sharedstate = nullptr;
  sqvector<SQChar> _longstr;
  SQLexErrorFunc _errfunc = nullptr;
  void *_errtarget = nullptr;

private:
  void Next();
  SQInteger Token(SQInteger t);
  void SkipLineComment();
  void SkipBlockComment();
  SQInteger ReadID();
  SQInteger ReadNumber();
  SQInteger ReadString(SQInteger ndelim, bool verbatim);
  void Append(SQInteger c) { _longstr.push_back(static_cast<SQChar>(static_cast<unsigned char>(c & 0xFF))); }
};

// The cursor of buf_lexfeed over an in-memory source.
struct SQBufState
{
  const SQChar *buf = nullptr;
  SQInteger ptr = 0;
  SQInteger size = 0;
};

// Feeds the characters of an SQBufState: each byte sign-extended, a zero
// byte inside the buffer as SQ_LEXFEED_NUL, and 0 at the end.
SQInteger buf_lexfeed(SQUserPointer file);
