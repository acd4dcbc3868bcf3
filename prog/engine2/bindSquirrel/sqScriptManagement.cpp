// The engine's script machine: its start and close, script files run through
// the engine's file layer, and script text executed from the host.
#include <bindSquirrel/sqScriptManagement.h>
#include <bindSquirrel/sqExtendApi.h>
#include <bindSquirrel/squirrelDebugger.h>
#include "fileTimeChecker.h"

#include <sqplus/sqPlus.h>
#include <sqstdaux.h>

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/basePath.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/files.h>
#include <util/str.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace bindsquirrel
{
// Each entry owns its name, a str_dup copy from strmem, so code that drops entries has to free the
// names first.
FileTimeCheckerArray file_time_checker(strmem);
void (*squirrel_error_handler)(const SquirrelError &e) = nullptr;
} // namespace bindsquirrel

namespace
{
char include_path[516] = "";

// Frees the names of the run-file list at program exit.
struct RunFilesCleanup
{
  // Statics of one source file are destroyed in reverse order of construction, so the list defined
  // above still exists here. After close_vm it is already empty and the loop does nothing.
  ~RunFilesCleanup()
  {
    for (bindsquirrel::FileTimeChecker &f : bindsquirrel::file_time_checker) memfree_anywhere(f.name);
    bindsquirrel::file_time_checker.reset();
  }
} run_files_cleanup;

void print_to_log(HSQUIRRELVM, const SQChar *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  cvlogmessage(zar_log_tag("SQRL"), fmt, ap);
  va_end(ap);
}

bool already_ran(const char *name)
{
  for (const bindsquirrel::FileTimeChecker &f : bindsquirrel::file_time_checker)
    if (f.name && zd_fname_equal(f.name, name)) return true;
  return false;
}

String last_exec_error;
} // namespace

namespace
{
// The disk file the engine's file layer finds under `name` (an absolute
// path, else the first base path that holds it).
bool disk_stat(const char *name, struct stat &out)
{
  char fn[ZARVO_MAX_PATH];
  if (name[0] == '/')
  {
    snprintf(fn, sizeof(fn), "%s", name);
    zd_simplify_fname_c(fn);
    return stat(fn, &out) == 0;
  }
  // The search ends at the first null base path, and the order of the paths decides which file
  // wins when several hold the name.
  for (int i = 0; i < ZAR_MAX_BASE_PATHS && zf_base_path[i]; i++)
  {
    // snprintf returns the length it needed, so a result of sizeof(fn) or more means the path was
    // cut and could name some other file.
    if (snprintf(fn, sizeof(fn), "%s%s", zf_base_path[i], name) >= (int)sizeof(fn)) continue;
    zd_simplify_fname_c(fn);
    if (stat(fn, &out) == 0) return true;
  }
  return false;
}
} // namespace

bindsquirrel::ScriptFileStamp bindsquirrel::script_file_stamp(const char *name)
{
  ScriptFileStamp s;
  FileStat st;
  if (!name || zf_stat(name, &st) != 0) return s;
  s.size = st.size;
  s.sec = st.mtime;
  // The engine's stat keeps whole seconds; the disk file it found, when it
  // is the same one, gives the nanoseconds.
  struct stat ds;
  // Size and whole seconds must both match, since the two lookups may land on different files;
  // otherwise nsec keeps the value it was constructed with.
  if (disk_stat(name, ds) && ds.st_size == st.size && ds.st_mtime == st.mtime) s.nsec = ds.st_mtim.tv_nsec;
  return s;
}

void bindsquirrel::init_vm(unsigned flags)
{
  // Entries left from an earlier machine would make include_once skip files that the new machine
  // has not run.
  ZAR_ASSERT(!file_time_checker.size());
  SquirrelVM::Init(flags);
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  extend_sq_base_lib(v);
  sq_setprintfunc(v, print_to_log);
  reload_elapsed = 0;
}

HSQUIRRELVM bindsquirrel::get_vm()
{
  return SquirrelVM::GetVMPtr();
}

void bindsquirrel::close_vm(bool flag)
{
  ZAR_ASSERT(reloadable_registration_count() == 0);
  // Records left behind would point into the closed machine.
  clear_reloadable_registrations();
  for (FileTimeChecker &f : file_time_checker) memfree_anywhere(f.name);
  file_time_checker.reset();
  SquirrelVM::Shutdown(flag);
}

bool bindsquirrel::run_script(const char *name)
{
  String fname(name && *name ? name : "");
  file_ptr_t h = zf_open(fname.str(), ZF_READ);
  if (!h)
  {
    // For "ui" the second try is "ui.nut". fname keeps the name that opened, and the run list
    // stores that one.
    fname += ".nut";
    h = zf_open(fname.str(), ZF_READ);
  }
  if (!h)
  {
    __log_set_ctx(__FILE__, __LINE__, LOGLEVEL_ERR);
    logerr("failed to open script file %s", fname.str());
    return false;
  }
  int len = zf_length(h);
  if (len <= 0)
  {
    zf_close(h);
    // An empty file counts as success but is not put on the run list, so include_once opens it
    // again each time.
    return len == 0;
  }
  char *buf = (char *)defaultmem->alloc(len + 1);
  if (zf_read(h, buf, len) != len)
  {
    __log_set_ctx(__FILE__, __LINE__, LOGLEVEL_ERR);
    logerr("failed to read script file %s", fname.str());
    memfree_anywhere(buf);
    zf_close(h);
    return false;
  }
  buf[len] = 0;
  zar_sq_debugger.addSource(name);

  const char *text = buf;
  SQInteger textLen = len;
  // A UTF-8 byte order mark is not script text: a 10-byte file that starts with one is compiled as
  // 7 bytes from buf + 3. buf itself must not move, because it is freed below.
  if (len >= 3 && (unsigned char)buf[0] == 0xEF && (unsigned char)buf[1] == 0xBB && (unsigned char)buf[2] == 0xBF)
    text += 3, textLen -= 3;

  SquirrelObject closure;
  bool ok = SquirrelVM::CompileBuffer(text, textLen, name ? name : "", closure) && SquirrelVM::RunScript(closure);
  if (ok)
  {
    // Only a successful run is recorded, once per name, so running the same file again leaves its
    // first stamp in place.
    if (!already_ran(fname.str())) file_time_checker.push_back({0, script_file_stamp(fname.str()), str_dup(fname.str(), strmem)});
  }
  else
  {
    SquirrelError e;
    sqstd_printcallstack(get_vm());
    // With a handler set, control comes back here, the buffer and file are released and the caller
    // gets false; without one, the error goes to ZAR_FATAL.
    if (squirrel_error_handler)
      squirrel_error_handler(SquirrelError(e));
    else
      ZAR_FATAL("Error in script '%s': %s", fname.str(), e.desc());
  }
  memfree_anywhere(buf);
  zf_close(h);
  return ok;
}

void bindsquirrel::include_once(const char *name)
{
  // With include path "scripts/" and name "ui", the run list is searched for "scripts/ui" and
  // "scripts/ui.nut", and only if both are absent is "scripts/ui" run.
  String path(include_path);
  path += name ? name : "";
  zd_simplify_fname_c(path.data() ? path.data() : (char *)"");
  // A file that ran under its ".nut" name is the same file.
  String withSuffix(0, "%s.nut", path.str());
  if (already_ran(path.str()) || already_ran(withSuffix.str())) return;
  run_script(path.str());
}

void bindsquirrel::set_include_path(const char *path)
{
  if (!path) return;
  strncpy(include_path, path, sizeof(include_path) - 1);
  include_path[sizeof(include_path) - 1] = 0;
  size_t n = strlen(include_path);
  // "scripts" becomes "scripts/", so include_once can simply join the strings. The size test keeps
  // room for the slash and the terminator, which means n may be at most 514. An empty path stays
  // empty.
  if (n && include_path[n - 1] != '/' && include_path[n - 1] != '\\' && n + 1 < sizeof(include_path))
  {
    include_path[n] = '/';
    include_path[n + 1] = 0;
  }
}

const char *bindsquirrel::get_include_path()
{
  return include_path;
}

// Returns null on success, otherwise the error text. That text lives in last_exec_error, so the
// pointer holds only until the next failing call; copy it to keep it. *result is written on
// success only, and null code takes the error path.
const char *bindsquirrel::exec_script_code(const char *code, SquirrelObject *result, SquirrelObject *self)
{
  SquirrelObject closure, ret;
  bool ok = code && SquirrelVM::CompileBuffer(code, SQInteger(strlen(code)), "console_buffer", closure) &&
            SquirrelVM::RunScript(closure, &ret, self);
  if (ok)
  {
    if (result) *result = ret;
    return nullptr;
  }
  sqstd_printcallstack(get_vm());
  SquirrelError e;
  last_exec_error = e.desc();
  return last_exec_error.str();
}

// The pointers handed out still belong to the run list; close_vm frees them, so the caller must
// neither free them nor use them after that.
void bindsquirrel::get_run_files(Tab<const char *> &out)
{
  out.clear();
  for (const FileTimeChecker &f : file_time_checker) out.push_back(f.name ? f.name : "");
}
