// The driver's error path and its two entry checks.
//
// A driver error report is error_context(file, line) followed by error_base:
// the message goes to the log and into the calling thread's last-error text
// (d3d::get_last_error), and the report answers false, which becomes the
// failing operation's result. A GL error check labelled X is error_context
// followed by check_error_base("X"). DRV3D_ERROR and DRV3D_CHECK_GL_ERROR do
// both with the caller's file and line.
#pragma once

#include <kernel/assertion.h>
#include <kernel/log.h>

#include <stdint.h>

namespace drv3d_gl3
{
extern intptr_t mainThreadID;
extern intptr_t mainRenderThreadID;
// constinit: read without the thread-local init check on every draw.
extern thread_local constinit int secContextIdx;

inline intptr_t current_thread_id()
{
  return get_current_thread_id();
}

// Always true; the next report of this thread names this call site.
bool error_context(const char *file, int line);
// Always false.
bool error_base_fmt(const char *fmt, const ZarvoSafeArg *args, int count);
// True when code is 0 (GL_NO_ERROR).
bool error_base_code_fmt(unsigned code, const char *fmt, const ZarvoSafeArg *args, int count);
// True when GL reports no error.
bool check_error_base_fmt(const char *fmt, const ZarvoSafeArg *args, int count);
// Reads pending GL errors until there are none, at most 100.
void clear_errors();

template<typename... A> inline bool error_base(const char *fmt, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    return error_base_fmt(fmt, nullptr, 0);
  else
  {
    const ZarvoSafeArg args[] = {ZarvoSafeArg(a)...};
    return error_base_fmt(fmt, args, int(sizeof...(A)));
  }
}
template<typename... A> inline bool error_base(unsigned code, const char *fmt, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    return error_base_code_fmt(code, fmt, nullptr, 0);
  else
  {
    const ZarvoSafeArg args[] = {ZarvoSafeArg(a)...};
    return error_base_code_fmt(code, fmt, args, int(sizeof...(A)));
  }
}
template<typename... A> inline bool check_error_base(const char *fmt, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    return check_error_base_fmt(fmt, nullptr, 0);
  else
  {
    const ZarvoSafeArg args[] = {ZarvoSafeArg(a)...};
    return check_error_base_fmt(fmt, args, int(sizeof...(A)));
  }
}
} // namespace drv3d_gl3

#define DRV3D_ERROR(...) (drv3d_gl3::error_context(__FILE__, __LINE__) && drv3d_gl3::error_base(__VA_ARGS__))
#define DRV3D_CHECK_GL_ERROR(...) (drv3d_gl3::error_context(__FILE__, __LINE__) && drv3d_gl3::check_error_base(__VA_ARGS__))

// The context check: the caller must be the driver's main thread or hold a
// secondary GL context. A failed check goes on when the assertion hook lets it.
#define DRV3D_CHECK_CONTEXT()                                                                                                    \
  do {                                                                                                                           \
    if (drv3d_gl3::current_thread_id() != drv3d_gl3::mainThreadID && !drv3d_gl3::secContextIdx) [[unlikely]]                     \
      ZAR_ASSERT_REPORT_(false, "GetCurrentThreadId() == drv3d_gl3::mainThreadID || drv3d_gl3::secContextIdx",                   \
                         "GL context not set, secContextIdx=%d; thread=%X (main=%X)", drv3d_gl3::secContextIdx,                  \
                         drv3d_gl3::current_thread_id(), drv3d_gl3::mainThreadID);                                               \
  } while (0)

namespace drv3d_gl3
{
// The render-thread check's slow half: logs, reads the render thread again
// and asserts when it still differs.
void report_not_render_thread(const char *file, int line, const char *func);
} // namespace drv3d_gl3

// The render-thread check: the caller must be the thread that currently renders.
#define DRV3D_CHECK_RENDER_THREAD()                                                                                              \
  do {                                                                                                                           \
    if (drv3d_gl3::current_thread_id() != drv3d_gl3::mainRenderThreadID) [[unlikely]]                                            \
      drv3d_gl3::report_not_render_thread(__FILE__, __LINE__, __func__);                                                         \
  } while (0)
