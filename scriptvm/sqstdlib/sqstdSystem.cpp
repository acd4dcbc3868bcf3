// The system library: environment, shell commands, clocks, calendar dates,
// file removal and renaming.
#include <sqstdsystem.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

namespace
{
SQInteger system_getenv(HSQUIRRELVM v)
{
  const SQChar *name = nullptr;
  sq_getstring(v, 2, &name);
  const char *value = getenv(name);
  if (!value) return 0;
  sq_pushstring(v, value, -1);
  return 1;
}

SQInteger system_system(HSQUIRRELVM v)
{
  const SQChar *cmd = nullptr;
  sq_getstring(v, 2, &cmd);
  sq_pushinteger(v, system(cmd));
  return 1;
}

SQInteger system_clock(HSQUIRRELVM v)
{
  sq_pushfloat(v, SQFloat(clock()) * 1e-6f);
  return 1;
}

SQInteger system_time(HSQUIRRELVM v)
{
  sq_pushinteger(v, SQInteger(time(nullptr)));
  return 1;
}

void date_field(HSQUIRRELVM v, const SQChar *name, SQInteger value)
{
  sq_pushstring(v, name, -1);
  sq_pushinteger(v, value);
  sq_newslot(v, -3, SQFalse);
}

SQInteger system_date(HSQUIRRELVM v)
{
  time_t t;
  SQInteger it, format = 'l';
  if (sq_gettop(v) > 1)
  {
    sq_getinteger(v, 2, &it);
    t = time_t(it);
    if (sq_gettop(v) > 2) sq_getinteger(v, 3, &format);
  }
  else
    time(&t);
  struct tm tm;
  const bool ok = format == 'u' ? gmtime_r(&t, &tm) != nullptr : localtime_r(&t, &tm) != nullptr;
  if (!ok) return sq_throwerror(v, "crt api failure");
  sq_newtable(v);
  date_field(v, "sec", tm.tm_sec);
  date_field(v, "min", tm.tm_min);
  date_field(v, "hour", tm.tm_hour);
  date_field(v, "day", tm.tm_mday);
  date_field(v, "month", tm.tm_mon);
  date_field(v, "year", SQInteger(tm.tm_year) + 1900);
  date_field(v, "wday", tm.tm_wday);
  date_field(v, "yday", tm.tm_yday);
  return 1;
}

SQInteger system_remove(HSQUIRRELVM v)
{
  const SQChar *path = nullptr;
  sq_getstring(v, 2, &path);
  if (remove(path) != 0) return sq_throwerror(v, "remove() failed");
  return 0;
}

SQInteger system_rename(HSQUIRRELVM v)
{
  const SQChar *from = nullptr, *to = nullptr;
  sq_getstring(v, 2, &from);
  sq_getstring(v, 3, &to);
  if (rename(from, to) != 0) return sq_throwerror(v, "rename() failed");
  return 0;
}

const SQRegFunction system_funcs[] = {
    {"getenv", system_getenv, 2, ".s"},  {"system", system_system, 2, ".s"}, {"clock", system_clock, 1, nullptr},
    {"time", system_time, 1, nullptr},   {"date", system_date, -1, ".nn"},   {"remove", system_remove, 2, ".s"},
    {"rename", system_rename, 3, ".ss"}, {nullptr, nullptr, 0, nullptr},
};
} // namespace

SQInteger sqstd_register_systemlib(HSQUIRRELVM v)
{
  for (const SQRegFunction *f = system_funcs; f->name; f++)
  {
    sq_pushstring(v, f->name, -1);
    sq_newclosure(v, f->f, 0);
    sq_setparamscheck(v, f->nparamscheck, f->typemask);
    sq_setnativeclosurename(v, -1, f->name);
    sq_newslot(v, -3, SQFalse);
  }
  return 1;
}
