// The lexer: white space, comments, operators, keywords and identifiers,
// numbers of every base (64-bit ones with "L"), strings, verbatim strings and
// character constants, with line and column counting.
#include "sqLexer.h"
#include "sqState.h"
#include "sqString.h"
#include "sqTable.h"

#include <float.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>

namespace
{
struct Keyword
{
  const SQChar *text;
  SQInteger token;
};

// In the order they go into the keyword table.
const Keyword kKeywords[] = {
    {"while", TOK_WHILE},
    {"do", TOK_DO},
    {"if", TOK_IF},
    {"else", TOK_ELSE},
    {"break", TOK_BREAK},
    {"continue", TOK_CONTINUE},
    {"return", TOK_RETURN},
    {"null", TOK_NULL},
    {"function", TOK_FUNCTION},
    {"local", TOK_LOCAL},
    {"for", TOK_FOR},
    {"foreach", TOK_FOREACH},
    {"in", TOK_IN},
    {"typeof", TOK_TYPEOF},
    {"delegate", TOK_DELEGATE},
    {"delete", TOK_DELETE},
    {"try", TOK_TRY},
    {"catch", TOK_CATCH},
    {"throw", TOK_THROW},
    {"clone", TOK_CLONE},
    {"yield", TOK_YIELD},
    {"resume", TOK_RESUME},
    {"switch", TOK_SWITCH},
    {"case", TOK_CASE},
    {"default", TOK_DEFAULT},
    {"this", TOK_THIS},
    {"parent", TOK_PARENT},
    {"class", TOK_CLASS},
    {"extends", TOK_EXTENDS},
    {"constructor", TOK_CONSTRUCTOR},
    {"instanceof", TOK_INSTANCEOF},
    {"vargc", TOK_VARGC},
    {"vargv", TOK_VARGV},
    {"true", TOK_TRUE},
    {"false", TOK_FALSE},
    {"static", TOK_STATIC},
    {"enum", TOK_ENUM},
    {"const", TOK_CONST},
};

// C-locale classification on 0..255 codes (the <ctype.h> functions depend on
// the locale and are undefined for negative chars).
inline bool is_digit(SQInteger c)
{
  return c >= '0' && c <= '9';
}
inline bool is_odigit(SQInteger c)
{
  return c >= '0' && c <= '7';
}
inline bool is_xdigit(SQInteger c)
{
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_alpha(SQInteger c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_exponent(SQInteger c)
{
  return c == 'e' || c == 'E';
}

SQUnsignedInteger xdigit_value(SQChar c)
{
  if (c >= '0' && c <= '9') return SQUnsignedInteger(c - '0');
  if (c >= 'a' && c <= 'f') return SQUnsignedInteger(c - 'a' + 10);
  return SQUnsignedInteger(c - 'A' + 10);
}

// Hex and octal digits keep the low 64 bits of the value.
SQUnsignedInteger lex_hexadecimal(const SQChar *s)
{
  SQUnsignedInteger v = 0;
  for (; *s && *s != 'L'; s++) v = (v << 4) + xdigit_value(*s);
  return v;
}

SQUnsignedInteger lex_octal(const SQChar *s)
{
  SQUnsignedInteger v = 0;
  for (; *s; s++) v = (v << 3) + SQUnsignedInteger(*s - '0');
  return v;
}

// Decimal digits up to the end or the first "L"; false when the value does
// not fit in 64 bits.
bool lex_decimal(const SQChar *s, SQUnsignedInteger &out)
{
  SQUnsignedInteger v = 0;
  for (; *s && *s != 'L'; s++)
  {
    if (__builtin_mul_overflow(v, SQUnsignedInteger(10), &v)) return false;
    if (__builtin_add_overflow(v, SQUnsignedInteger(*s - '0'), &v)) return false;
  }
  out = v;
  return true;
}

double c_locale_strtod(const SQChar *s)
{
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(s, nullptr, cLocale);
}
} // namespace

void SQLexer::Init(SQSharedState *ss, SQLEXREADFUNC rg, SQUserPointer up, SQLexErrorFunc efunc, void *etarget)
{
  _errfunc = efunc;
  _errtarget = etarget;
  _sharedstate = ss;
  _keywords = SQTable::Create(ss, 26);
  for (const Keyword &k : kKeywords) _table(_keywords)->NewSlot(SQObjectPtr(SQString::Create(ss, k.text)), SQObjectPtr(k.token));
  _readf = rg;
  _up = up;
  _lasttokenline = _currentline = 1;
  _currentcolumn = 0;
  _prevtoken = -1;
  _curtoken = -1;
  Next();
  _currentcolumn = 0;
}

void SQLexer::Error(const SQChar *message)
{
  _errfunc(_errtarget, message);
}

void SQLexer::Next()
{
  SQInteger t = _readf(_up);
  if (t > 255)
  {
    if (t == SQ_LEXFEED_NUL) Error("unexpected character(control)");
    Error("Invalid character");
  }
  _currdata = t & 0xFF;
  _currentcolumn++;
}

const SQChar *SQLexer::Tok2Str(SQInteger tok)
{
  SQObjectPtr refidx, key, val;
  SQInteger idx;
  while ((idx = _table(_keywords)->Next(false, refidx, key, val)) != -1)
  {
    refidx = idx;
    if (sq_type(val) == OT_INTEGER && _integer(val) == tok) return _stringval(key);
  }
  return nullptr;
}

SQInteger SQLexer::Token(SQInteger t)
{
  _prevtoken = _curtoken;
  _curtoken = t;
  return t;
}

void SQLexer::SkipLineComment()
{
  while (_currdata != '\n' && _currdata != 0) Next();
}

void SQLexer::SkipBlockComment()
{
  for (;;)
  {
    switch (_currdata)
    {
      case '*':
        Next();
        if (_currdata == '/')
        {
          Next();
          return;
        }
        break;
      case '\n':
        _currentline++;
        Next();
        break;
      case 0:
        Error("missing \"*/\" in comment");
        return;
      default:
        Next();
        break;
    }
  }
}

SQInteger SQLexer::Lex()
{
  _lasttokenline = _currentline;
  while (_currdata != 0)
  {
    switch (_currdata)
    {
      case '\t':
      case '\r':
      case ' ':
        Next();
        continue;
      case '\n':
        _currentline++;
        _prevtoken = _curtoken;
        _curtoken = '\n';
        Next();
        _currentcolumn = 1;
        continue;
      case '#':
        SkipLineComment();
        continue;
      case '/':
        Next();
        switch (_currdata)
        {
          case '*':
            Next();
            SkipBlockComment();
            continue;
          case '/':
            SkipLineComment();
            continue;
          case '=':
            Next();
            return Token(TOK_DIV_ASSIGN);
          case '>':
            Next();
            return Token(TOK_ATTR_END);
          default:
            return Token('/');
        }
      case '=':
        Next();
        if (_currdata != '=') return Token('=');
        Next();
        return Token(TOK_EQUALS);
      case '<':
        Next();
        switch (_currdata)
        {
          case '=':
            Next();
            return Token(TOK_LESS_EQUAL);
          case '-':
            Next();
            return Token(TOK_ARROW_SLOT);
          case '<':
            Next();
            return Token(TOK_SHIFT_LEFT);
          case '/':
            Next();
            return Token(TOK_ATTR_BEGIN);
          default:
            return Token('<');
        }
      case '>':
        Next();
        if (_currdata == '=')
        {
          Next();
          return Token(TOK_GREATER_EQUAL);
        }
        if (_currdata == '>')
        {
          Next();
          if (_currdata == '>')
          {
            Next();
            return Token(TOK_USHIFT_RIGHT);
          }
          return Token(TOK_SHIFT_RIGHT);
        }
        return Token('>');
      case '!':
        Next();
        if (_currdata != '=') return Token('!');
        Next();
        return Token(TOK_NOT_EQUALS);
      case '@':
      {
        Next();
        if (_currdata != '"') Error("string expected");
        SQInteger stype = ReadString('"', true);
        if (stype == -1) Error("error parsing the string");
        return Token(stype);
      }
      case '"':
      case '\'':
      {
        SQInteger stype = ReadString(_currdata, false);
        if (stype == -1) Error("error parsing the string");
        return Token(stype);
      }
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case ';':
      case ',':
      case '?':
      case '^':
      case '~':
      {
        SQInteger c = _currdata;
        Next();
        return Token(c);
      }
      case '.':
        Next();
        if (_currdata != '.') return Token('.');
        Next();
        if (_currdata != '.') Error("invalid token '..'");
        Next();
        return Token(TOK_ELLIPSIS);
      case '&':
        Next();
        if (_currdata != '&') return Token('&');
        Next();
        return Token(TOK_LOGICAL_AND);
      case '|':
        Next();
        if (_currdata != '|') return Token('|');
        Next();
        return Token(TOK_LOGICAL_OR);
      case ':':
        Next();
        if (_currdata != ':') return Token(':');
        Next();
        return Token(TOK_ROOT_SCOPE);
      case '*':
        Next();
        if (_currdata != '=') return Token('*');
        Next();
        return Token(TOK_MUL_ASSIGN);
      case '%':
        Next();
        if (_currdata != '=') return Token('%');
        Next();
        return Token(TOK_MOD_ASSIGN);
      case '-':
        Next();
        if (_currdata == '=')
        {
          Next();
          return Token(TOK_SUB_ASSIGN);
        }
        if (_currdata == '-')
        {
          Next();
          return Token(TOK_DECREMENT);
        }
        return Token('-');
      case '+':
        Next();
        if (_currdata == '=')
        {
          Next();
          return Token(TOK_ADD_ASSIGN);
        }
        if (_currdata == '+')
        {
          Next();
          return Token(TOK_INCREMENT);
        }
        return Token('+');
      default:
        if (is_digit(_currdata)) return Token(ReadNumber());
        if (is_alpha(_currdata) || _currdata == '_') return Token(ReadID());
        if (_currdata < 32 || _currdata == 127) Error("unexpected character(control)");
        {
          SQInteger c = _currdata;
          Next();
          return Token(c);
        }
    }
  }
  return 0;
}

SQInteger SQLexer::ReadID()
{
  _longstr.resize(0);
  do {
    Append(_currdata);
    Next();
  } while (is_alpha(_currdata) || is_digit(_currdata) || _currdata == '_');
  _longstr.push_back('\0');
  SQInteger res = TOK_IDENTIFIER;
  SQObjectPtr key(SQString::Create(_sharedstate, &_longstr[0], SQInteger(_longstr.size()) - 1));
  SQObjectPtr t;
  if (_table(_keywords)->Get(key, t)) res = _integer(t);
  if (res == TOK_IDENTIFIER || res == TOK_CONSTRUCTOR) _svalue = &_longstr[0];
  return res;
}

SQInteger SQLexer::ReadNumber()
{
  enum Kind
  {
    KInt,
    KFloat,
    KHex,
    KScientific,
    KOctal,
    KInt64,
    KHex64
  };
  Kind kind = KInt;
  SQInteger firstchar = _currdata;
  _longstr.resize(0);
  Next();
  if (firstchar == '0' && (_currdata == 'x' || _currdata == 'X'))
  {
    Next();
    kind = KHex;
    while (is_xdigit(_currdata) || _currdata == 'L')
    {
      if (_currdata == 'L') kind = KHex64;
      Append(_currdata);
      Next();
    }
    if (_longstr.size() > 18) Error("too many digits for an Hex number");
  }
  else if (firstchar == '0' && is_odigit(_currdata))
  {
    kind = KOctal;
    while (is_odigit(_currdata))
    {
      Append(_currdata);
      Next();
    }
    if (is_digit(_currdata)) Error("invalid octal number");
  }
  else
  {
    Append(firstchar);
    while (_currdata == '.' || is_digit(_currdata) || is_exponent(_currdata) || _currdata == 'L')
    {
      if (_currdata == '.')
        kind = KFloat;
      else if (_currdata == 'L')
      {
        if (kind != KInt && kind != KInt64) Error("invalid long numeric format");
        kind = KInt64;
      }
      else if (kind == KInt64)
        Error("invalid long numeric format");
      else if (is_exponent(_currdata))
      {
        if (kind != KFloat) Error("invalid numeric format");
        kind = KScientific;
        Append(_currdata);
        Next();
        if (_currdata == '+' || _currdata == '-')
        {
          Append(_currdata);
          Next();
        }
        if (!is_digit(_currdata)) Error("exponent expected");
      }
      Append(_currdata);
      Next();
    }
  }
  _longstr.push_back('\0');
  const SQChar *text = &_longstr[0];
  switch (kind)
  {
    case KScientific:
    case KFloat:
      _fvalue = sq_double_to_float(c_locale_strtod(text));
      return TOK_FLOAT;
    case KInt:
    case KInt64:
    {
      // A decimal number past 64 bits is refused: keeping its low bits would
      // silently compile a different constant.
      SQUnsignedInteger v = 0;
      if (!lex_decimal(text, v)) Error("integer number too large");
      if (kind == KInt64)
      {
        _n64value = v;
        return TOK_INT64;
      }
      _nvalue = SQInteger(v);
      return TOK_INTEGER;
    }
    case KHex64:
      _n64value = lex_hexadecimal(text);
      return TOK_INT64;
    case KHex:
      _nvalue = SQInteger(lex_hexadecimal(text));
      return TOK_INTEGER;
    case KOctal:
      _nvalue = SQInteger(lex_octal(text));
      return TOK_INTEGER;
  }
  return 0;
}

SQInteger SQLexer::ReadString(SQInteger ndelim, bool verbatim)
{
  _longstr.resize(0);
  Next();
  if (_currdata == 0) return -1;
  for (;;)
  {
    while (_currdata != ndelim)
    {
      switch (_currdata)
      {
        case 0:
          Error("unfinished string");
          return -1;
        case '\n':
          if (!verbatim) Error("newline in a constant");
          Append(_currdata);
          Next();
          _currentline++;
          break;
        case '\\':
          if (verbatim)
          {
            Append('\\');
            Next();
            break;
          }
          Next();
          switch (_currdata)
          {
            case 'x':
            {
              Next();
              if (!is_xdigit(_currdata)) Error("hexadecimal number expected");
              SQUnsignedInteger v = 0;
              for (int n = 0; n < 4 && is_xdigit(_currdata); n++)
              {
                v = (v << 4) + xdigit_value(static_cast<SQChar>(_currdata));
                Next();
              }
              Append(SQInteger(v & 0xFF));
              break;
            }
            case 't':
              Append('\t');
              Next();
              break;
            case 'a':
              Append('\a');
              Next();
              break;
            case 'b':
              Append('\b');
              Next();
              break;
            case 'n':
              Append('\n');
              Next();
              break;
            case 'r':
              Append('\r');
              Next();
              break;
            case 'v':
              Append('\v');
              Next();
              break;
            case 'f':
              Append('\f');
              Next();
              break;
            case '0':
              Append('\0');
              Next();
              break;
            case '\\':
            case '"':
            case '\'':
              Append(_currdata);
              Next();
              break;
            default:
              Error("unrecognised escaper char");
              break;
          }
          break;
        default:
          Append(_currdata);
          Next();
          break;
      }
    }
    Next();
    if (verbatim && _currdata == '"')
    {
      // A doubled quote stands for one quote.
      Append('"');
      Next();
      continue;
    }
    break;
  }
  _longstr.push_back('\0');
  if (ndelim == '\'')
  {
    if (_longstr.size() == 1) Error("empty constant");
    if (_longstr.size() > 2) Error("constant too long");
    _nvalue = static_cast<signed char>(_longstr[0]);
    return TOK_INTEGER;
  }
  _svalue = &_longstr[0];
  return TOK_STRING_LITERAL;
}

SQInteger buf_lexfeed(SQUserPointer file)
{
  SQBufState *buf = static_cast<SQBufState *>(file);
  if (buf->ptr >= buf->size) return 0;
  SQChar c = buf->buf[buf->ptr++];
  if (c == 0) return SQ_LEXFEED_NUL;
  return static_cast<signed char>(c);
}
