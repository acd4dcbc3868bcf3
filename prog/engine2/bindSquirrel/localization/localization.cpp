// The localisation functions. Texts come from the current table; a missing
// key is never an error (the default text or the key stands in for it).
//
// Parameters of loc: for a parameter named N, every "{N}" in the text is
// replaced by the value's string form; when the value is a number, every
// "{N=form0/form1/...}" is replaced by the form the language's plural rule
// picks for it (the last form when there are fewer, "" for an empty one).
#include <bindSquirrel/localization.h>

#include <sqplus/sqPlus.h>

#include <coreUtil/localization.h>
#include <kernel/assertion.h>
#include <util/str.h>

#include <stdio.h>
#include <string.h>

namespace
{
// Replaces each "{name=...}" token by its chosen form, every copy of a token
// at once, until none is left (or one is not closed).
void replace_plural_tokens(String &text, const char *name, int form)
{
  String start(0, "{%s=", name);
  for (;;)
  {
    const char *at = text.find(start.str());
    if (!at) return;
    const char *close = strchr(at + start.length(), '}');
    if (!close) return;
    const char *formsBegin = at + start.length();
    // The forms, separated by '/'.
    const char *f = formsBegin;
    for (int k = 0; k < form; k++)
    {
      const char *slash = (const char *)memchr(f, '/', close - f);
      if (!slash) break;
      f = slash + 1;
    }
    // A form past the last one is the last one.
    const char *fe = (const char *)memchr(f, '/', close - f);
    if (!fe) fe = close;
    String token(at, int(close + 1 - at));
    String chosen(f, int(fe - f));
    text.replace(token.str(), chosen.str());
  }
}

SQInteger localize(HSQUIRRELVM v)
{
  const SQInteger top = sq_gettop(v);
  const char *key = nullptr;
  if (top < 2 || sq_gettype(v, 2) != OT_STRING || SQ_FAILED(sq_getstring(v, 2, &key)))
  {
    sq_pushnull(v);
    return 1;
  }
  bool ci = false;
  const char *def = nullptr;
  SQInteger params = 0;
  for (SQInteger i = 3; i <= top; i++) switch (sq_gettype(v, i))
    {
      case OT_NULL:
        break;
      case OT_BOOL:
      {
        SQBool b = 0;
        sq_getbool(v, i, &b);
        ci = b != 0;
        break;
      }
      case OT_STRING:
        sq_getstring(v, i, &def);
        break;
      case OT_TABLE:
      case OT_CLASS:
      case OT_INSTANCE:
        params = i;
        break;
      default:
      {
        char buf[256];
        snprintf(buf, sizeof(buf), "Unexpected argument type %X for loc(%s)", unsigned(sq_gettype(v, i)), key);
        return sq_throwerror(v, buf);
      }
    }

  const char *text = nullptr;
  if (LocalizedTextEntry *e = get_optional_localized_text_id(key, ci))
    text = get_localized_text(e);
  else
    text = def ? def : key;
  if (!text)
  {
    sq_push(v, 2);
    return 1;
  }
  if (!params)
  {
    sq_pushstring(v, text, -1);
    return 1;
  }

  String work(text, strmem);
  const SQInteger preIterationTop = sq_gettop(v);
  sq_push(v, params);
  sq_pushnull(v);
  while (SQ_SUCCEEDED(sq_next(v, -2)))
  {
    // key at -2, value at -1
    const char *name = nullptr;
    if (sq_gettype(v, -2) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, -2, &name)))
    {
      const SQObjectType vt = sq_gettype(v, -1);
      sq_tostring(v, -1);
      const char *val = nullptr;
      if (SQ_SUCCEEDED(sq_getstring(v, -1, &val)))
      {
        String plain(0, "{%s}", name);
        work.replace(plain.str(), val);
        if (vt & SQOBJECT_NUMERIC)
        {
          SQInt64 n = 0;
          sq_getint64(v, -2, &n);
          replace_plural_tokens(work, name, get_plural_form_id(int32_t(n)));
        }
      }
      sq_poptop(v);
    }
    sq_pop(v, 2);
  }
  sq_settop(v, preIterationTop);
  ZAR_ASSERT(preIterationTop == top);
  sq_pushstring(v, work.str(), -1);
  return 1;
}

const char *script_get_loc_text(const char *key)
{
  if (LocalizedTextEntry *e = get_localized_text_id(key, false)) return get_localized_text(e);
  return get_fake_loc_for_missing_key(key);
}

SQInteger get_loc_text_ex(HSQUIRRELVM v, bool ci)
{
  const SQInteger top = sq_gettop(v);
  const char *key = nullptr, *def = nullptr;
  if (top < 2 || sq_gettype(v, 2) != OT_STRING) return sq_throwerror(v, "Incorrect function argument");
  sq_getstring(v, 2, &key);
  if (top >= 3)
  {
    if (sq_gettype(v, 3) != OT_STRING) return sq_throwerror(v, "Incorrect function argument");
    sq_getstring(v, 3, &def);
  }
  LocalizedTextEntry *e = top >= 3 ? get_optional_localized_text_id(key, ci) : get_localized_text_id(key, ci);
  sq_pushstring(v, e ? get_localized_text(e) : (def ? def : key), -1);
  return 1;
}
SQInteger script_get_loc_text_ex(HSQUIRRELVM v)
{
  return get_loc_text_ex(v, false);
}
SQInteger script_get_loc_text_ex_ci(HSQUIRRELVM v)
{
  return get_loc_text_ex(v, true);
}
const char *script_get_loc_text_for_lang(const char *key, const char *lang)
{
  return get_localized_text_for_lang(key, lang);
}
} // namespace

void bindsquirrel::register_zarvo_localization_api_sqplus()
{
  SquirrelObject root = SquirrelVM::GetRootTable();
  SquirrelVM::CreateFunction(root, localize, "loc", "*");
  SquirrelObject zarvo = root.GetValue("zarvo");
  if (zarvo.GetType() != OT_TABLE)
  {
    zarvo = SquirrelVM::CreateTable();
    root.SetValue("zarvo", zarvo);
  }
  SqPlus::Register(zarvo, script_get_loc_text, "getLocText");
  SquirrelVM::CreateFunction(zarvo, script_get_loc_text_ex, "getLocTextEx", "*");
  SquirrelVM::CreateFunction(zarvo, script_get_loc_text_ex_ci, "getLocTextExCI", "*");
  SqPlus::Register(zarvo, script_get_loc_text_for_lang, "getLocTextForLang");
}
