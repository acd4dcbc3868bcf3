// The zarvo table and the file search functions.
#include <bindSquirrel/sqZarvoApi.h>
#include <bindSquirrel/sqAux.h>
#include <bindSquirrel/sqScriptManagement.h>

#include <sqplus/sqPlus.h>

#include <generic/zar_dynTab.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/findFiles.h>
#include <util/simpleString.h>
#include <util/str.h>

namespace
{
bool script_run(const char *name)
{
  return bindsquirrel::run_script(name);
}
void script_include_once(const char *name)
{
  bindsquirrel::include_once(name);
}
void script_debug(const char *text)
{
  logmessage(zar_log_tag("SQRL"), "SQ: %s", text);
}
SQInteger script_fatal(HSQUIRRELVM v)
{
  const char *text = nullptr;
  if (sq_gettype(v, 2) != OT_STRING || SQ_FAILED(sq_getstring(v, 2, &text)))
    return sq_throwerror(v, "Incorrect function argument");
  ZAR_FATAL("Script caused fatal error:\n%s\n", text);
  // Only when the fatal handler declined: the script still stops here.
  return sq_throwerror(v, "Script caused fatal error");
}

// Hands the message and the call stack to the machine's error handler; the
// script goes on.
void report_assert(const char *msg)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  char stack[1024];
  sqzarvo_printcallstack(v, stack, sizeof(stack), false);
  String text(0, "%s\n%s", msg, stack);
  sq_pushstring(v, text.str(), -1);
  sq_callerrorhandler(v);
}
void script_assert(bool cond)
{
  if (!cond) report_assert("Script assertion failed");
}
void script_assertf(bool cond, const char *msg)
{
  if (!cond) report_assert(msg);
}
SQInteger script_dump_stack(HSQUIRRELVM v)
{
  sqzarvo_printcallstack(v);
  return 0;
}
int script_cur_time()
{
  return get_time_msec();
}

int script_file_exist(const char *name)
{
  return zd_file_exist(name) ? 1 : 0;
}

SQInteger script_find_files(HSQUIRRELVM v)
{
  const char *mask = nullptr;
  if (sq_gettype(v, 2) != OT_STRING || SQ_FAILED(sq_getstring(v, 2, &mask)))
    return sq_throwerror(v, "Incorrect function argument");
  sq_newarray(v, 0);
  FindData fd;
  if (!zd_find_first(mask, 0, &fd)) return 1;
  do {
    sq_pushstring(v, fd.name, -1);
    sq_arrayappend(v, -2);
  } while (zd_find_next(&fd));
  zd_find_close(&fd);
  return 1;
}

SQInteger script_find_files_in_folder(HSQUIRRELVM v)
{
  const char *folder = nullptr, *mask = nullptr;
  if (SQ_FAILED(sq_getstring(v, 2, &folder)) || SQ_FAILED(sq_getstring(v, 3, &mask)))
    return sq_throwerror(v, "Incorrect function argument");
  SQBool vromfs = 0, realfs = 0, subdirs = 0;
  sq_tobool(v, 4, &vromfs);
  sq_tobool(v, 5, &realfs);
  sq_tobool(v, 6, &subdirs);
  DynTab<SimpleString> list(midmem);
  find_files_in_folder(list, folder, mask, vromfs != 0, realfs != 0, subdirs != 0);
  sq_newarray(v, 0);
  for (const SimpleString &s : list)
  {
    sq_pushstring(v, s.str() ? s.str() : "", -1);
    sq_arrayappend(v, -2);
  }
  return 1;
}

void slot_int(HSQUIRRELVM v, const char *key, SQInteger value)
{
  sq_pushstring(v, key, -1);
  sq_pushinteger(v, value);
  sq_newslot(v, -3, SQFalse);
}

SQInteger script_find_files_ex(HSQUIRRELVM v)
{
  const SQInteger top = sq_gettop(v);
  const char *mask = nullptr;
  if (top < 2 || sq_gettype(v, 2) != OT_STRING || SQ_FAILED(sq_getstring(v, 2, &mask)))
    return sq_throwerror(v, "Incorrect function argument");
  SQInteger max = -1;
  if (top >= 3 && ((sq_gettype(v, 3) & SQOBJECT_NUMERIC) == 0 || SQ_FAILED(sq_getinteger(v, 3, &max))))
    return sq_throwerror(v, "Incorrect function argument");
  sq_newarray(v, 0);
  FindData fd;
  SQInteger taken = 0;
  if (max == 0 || !zd_find_first(mask, 0x17, &fd)) return 1;
  for (bool ok = true; ok; ok = taken != max && zd_find_next(&fd))
  {
    sq_newtable(v);
    sq_pushstring(v, "name", -1);
    sq_pushstring(v, fd.name, -1);
    sq_newslot(v, -3, SQFalse);
    slot_int(v, "isDirectory", fd.attr & 0x10);
    slot_int(v, "isReadOnly", fd.attr & 0x1);
    slot_int(v, "isHidden", fd.attr & 0x2);
    slot_int(v, "isSystem", fd.attr & 0x4);
    if (!(fd.attr & 0x10)) slot_int(v, "size", fd.size);
    if (fd.atime != -1) slot_int(v, "accessTime", fd.atime);
    if (fd.mtime != -1) slot_int(v, "modifyTime", fd.mtime);
    if (fd.ctime != -1) slot_int(v, "metadataTime", fd.ctime);
    sq_arrayappend(v, -2);
    taken++;
  }
  zd_find_close(&fd);
  return 1;
}
} // namespace

void bindsquirrel::register_zarvo_basic_api()
{
  SquirrelObject root = SquirrelVM::GetRootTable();
  SquirrelObject zarvo = root.GetValue("zarvo");
  if (zarvo.GetType() != OT_TABLE)
  {
    zarvo = SquirrelVM::CreateTable();
    root.SetValue("zarvo", zarvo);
  }
  SqPlus::Register(zarvo, script_run, "runScript");
  SqPlus::Register(zarvo, script_include_once, "includeOnce");
  SqPlus::Register(zarvo, script_debug, "debug");
  SquirrelVM::CreateFunction(zarvo, script_fatal, "fatal", ".");
  SqPlus::Register(zarvo, script_assert, "assert");
  SqPlus::Register(zarvo, script_assertf, "assertf");
  SquirrelVM::CreateFunction(zarvo, script_dump_stack, "debug_dump_stack", nullptr);
  SqPlus::Register(zarvo, script_cur_time, "getCurTime");

  SqPlus::Register(root, script_file_exist, "zd_file_exist");
  SquirrelVM::CreateFunction(root, script_find_files, "find_files", ".");
  SquirrelVM::CreateFunction(root, script_find_files_in_folder, "find_files_in_folder", "ss...");
  SquirrelVM::CreateFunction(root, script_find_files_ex, "find_files_ex", "*");
}
