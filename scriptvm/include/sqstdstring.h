// The string library (format, strip, split and the class regexp) and the
// regular-expression engine behind it.
#pragma once

#include <squirrel.h>

extern "C"
{

  // ---- Regular expressions over byte strings.

  typedef struct SQRex SQRex;

  // One sub-expression of the last match: where it starts and how long it is
  // (a null begin when it took no part).
  struct SQRexMatch
  {
    const SQChar *begin;
    SQInteger len;
  };

  // The compiled pattern, or null with a static message through `error`.
  SQRex *sqstd_rex_compile(const SQChar *pattern, const SQChar **error);
  void sqstd_rex_free(SQRex *exp);
  // Whether the whole of `text` (up to its 0) matches.
  SQBool sqstd_rex_match(SQRex *exp, const SQChar *text);
  // The first match that starts in [text_begin, text_end); its bounds (the end
  // exclusive) go to the out pointers that are not null.
  SQBool sqstd_rex_searchrange(SQRex *exp, const SQChar *text_begin, const SQChar *text_end, const SQChar **out_begin,
                               const SQChar **out_end);
  SQBool sqstd_rex_search(SQRex *exp, const SQChar *text, const SQChar **out_begin, const SQChar **out_end);
  // The number of sub-expressions, the whole match counted.
  SQInteger sqstd_rex_getsubexpcount(SQRex *exp);
  SQBool sqstd_rex_getsubexp(SQRex *exp, SQInteger n, SQRexMatch *subexp);

  // ---- The library.

  // Adds the class "regexp" and the string functions to the table on top.
  SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);

} // extern "C"
