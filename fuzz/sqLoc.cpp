// Fuzz target of loc's parameter and plural-form substitution over texts that
// come from localisation tables: the bytes up to a zero byte are the text
// (used as a missing key, so it is its own text), the byte after it picks the
// number given for the parameter n (any further bytes are a string given for
// the parameter s).
#include "fuzzTarget.h"

#include <bindSquirrel/localization.h>
#include <bindSquirrel/sqScriptManagement.h>
#include <sqplus/sqPlus.h>

#include <string.h>
#include <string>

ZARVO_FUZZ_TARGET(sqLoc)
{
  zfuzz::setup_engine();
  const char *text = reinterpret_cast<const char *>(data);
  const size_t textLen = strnlen(text, size);
  const int n = textLen + 1 < size ? int(int8_t(data[textLen + 1])) : 1;
  std::string s = textLen + 2 < size ? std::string(text + textLen + 2, size - textLen - 2) : std::string("x");

  bindsquirrel::init_vm();
  bindsquirrel::register_zarvo_localization_api_sqplus();
  HSQUIRRELVM v = bindsquirrel::get_vm();
  sq_pushroottable(v);
  sq_pushstring(v, "loc", -1);
  sq_get(v, -2);
  sq_pushroottable(v);
  sq_pushstring(v, text, SQInteger(textLen));
  sq_newtable(v);
  sq_pushstring(v, "n", -1);
  sq_pushinteger(v, n);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "s", -1);
  sq_pushstring(v, s.data(), SQInteger(s.size()));
  sq_newslot(v, -3, SQFalse);
  if (SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQFalse)))
  {
    const char *out = nullptr;
    if (SQ_FAILED(sq_getstring(v, -1, &out))) zfuzz::fail("loc gave no string");
    // Substitution only replaces tokens: it never adds more than the values bring.
    if (strlen(out) > textLen * (s.size() + 8) + 8) zfuzz::fail("loc grew the text beyond its parameters");
  }
  else
    zfuzz::fail("loc failed on a string key");
  bindsquirrel::close_vm();
  return 0;
}
