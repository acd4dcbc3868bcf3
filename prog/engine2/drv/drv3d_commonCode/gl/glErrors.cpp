// The driver's error path: GL error checks, driver error reports with a
// per-thread last-error text, draining of pending GL errors, and the slow half
// of the render-thread check.
#include "glErrors.h"

#include <gl_api.h>

#include <3d/drv3d.h>

#include <osApiWrappers/process.h>

#include <string.h>

namespace drv3d_gl3
{
namespace
{
enum
{
  TEXT_SIZE = 512,
  MAX_CLEARED_ERRORS = 100,
};

// Each thread reports into its own buffers, so concurrent reports never mix.
thread_local const char *errorFile = "";
thread_local int errorLine = 0;
thread_local char errorText[TEXT_SIZE];
thread_local char lastErrorText[TEXT_SIZE];

const char *gl_error_name(unsigned code)
{
  switch (code)
  {
    case 0x0500:
      return "GL_INVALID_ENUM";
    case 0x0501:
      return "GL_INVALID_VALUE";
    case 0x0502:
      return "GL_INVALID_OPERATION";
    case 0x0505:
      return "GL_OUT_OF_MEMORY";
    case 0x0506:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
  }
  logerr("Unrecognied GL error 0x%08x", code);
  return "unrecognized";
}

template<typename... A> void print_last(const char *fmt, const A &...a)
{
  const ZarvoSafeArg args[] = {ZarvoSafeArg(a)...};
  ZarvoSafeArg::print_fmt(lastErrorText, TEXT_SIZE, fmt, args, int(sizeof...(A)));
}

// The common half of a GL error report: names the code, writes the last-error
// text, logs it with the stack and drains what else is pending.
bool report_gl_error(unsigned code, const char *fmt, const ZarvoSafeArg *args, int count, bool with_thread)
{
  ZarvoSafeArg::print_fmt(errorText, TEXT_SIZE, fmt, args, count);
  const char *name = gl_error_name(code);
  print_last("%s, %d: %s %s(code 0x%X)", errorFile, errorLine, errorText, name, code);
  if (with_thread)
    logerr("error: %s thread=%08X", lastErrorText, current_thread_id());
  else
    logerr("error: %s", lastErrorText);
  debug_dump_stack();
  clear_errors();
  return false;
}
} // namespace

bool error_context(const char *file, int line)
{
  errorFile = file ? file : "";
  errorLine = line;
  return true;
}

bool error_base_fmt(const char *fmt, const ZarvoSafeArg *args, int count)
{
  ZarvoSafeArg::print_fmt(errorText, TEXT_SIZE, fmt, args, count);
  print_last("%s, %d: %s", errorFile, errorLine, errorText);
  logerr("error: %s", lastErrorText);
  debug_dump_stack();
  return false;
}

bool error_base_code_fmt(unsigned code, const char *fmt, const ZarvoSafeArg *args, int count)
{
  if (code == 0) return true;
  return report_gl_error(code, fmt, args, count, false);
}

bool check_error_base_fmt(const char *fmt, const ZarvoSafeArg *args, int count)
{
  DRV3D_CHECK_CONTEXT();
  GLenum code = glGetError();
  if (code == GL_NO_ERROR) return true;
  return report_gl_error(code, fmt, args, count, true);
}

void clear_errors()
{
  DRV3D_CHECK_CONTEXT();
  // A lost context may report errors forever: stop after 100.
  for (int n = 0; glGetError() != GL_NO_ERROR;)
    if (++n >= MAX_CLEARED_ERRORS)
    {
      logerr("can't clear errors");
      break;
    }
}

void report_not_render_thread(const char *file, int line, const char *func)
{
  logerr("mainRenderThreadID = %X != currentThreadID = %X", mainRenderThreadID, current_thread_id());
  if (current_thread_id() != mainRenderThreadID)
    if (zar_assertion_failed_args(false, file, line, func, "GetCurrentThreadId() == drv3d_gl3::mainRenderThreadID", nullptr))
      zar_assertion_stop();
}
} // namespace drv3d_gl3

const char *d3d::get_last_error()
{
  return drv3d_gl3::lastErrorText;
}
