// Assertions and verifications. Every failed check goes to zgs_assertion_handler
// with the source location, the condition text and an optional message; a true
// answer stops the process at once, false lets the code go on past the check.
// The checks are compiled in every build.
#pragma once

#include <kernel/hooks.h>

// Reports one failed check; returns the handler's answer (false without one).
bool zar_assertion_failed(bool verify, const char *file, int line, const char *func, const char *cond, const char *fmt,
                          const ZarvoSafeArg *args, int count);
[[noreturn]] void zar_assertion_stop();

template<typename... A>
inline bool zar_assertion_failed_args(bool verify, const char *file, int line, const char *func, const char *cond,
                                      const char *fmt, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    return zar_assertion_failed(verify, file, line, func, cond, fmt, nullptr, 0);
  else
  {
    const ZarvoSafeArg args[] = {ZarvoSafeArg(a)...};
    return zar_assertion_failed(verify, file, line, func, cond, fmt, args, int(sizeof...(A)));
  }
}

#define ZAR_ASSERT_REPORT_(verify, cond_text, ...)                                                                               \
  (zar_assertion_failed_args(verify, __FILE__, __LINE__, __func__, cond_text, __VA_ARGS__) ? zar_assertion_stop() : (void)0)

// Plain assertion.
#define ZAR_ASSERT(expr)                                                                                                         \
  do {                                                                                                                           \
    if (!(expr)) [[unlikely]]                                                                                                    \
      ZAR_ASSERT_REPORT_(false, #expr, nullptr);                                                                                 \
  } while (0)
// Assertion with a printf-style message of typed arguments.
#define ZAR_ASSERTF(expr, ...)                                                                                                   \
  do {                                                                                                                           \
    if (!(expr)) [[unlikely]]                                                                                                    \
      ZAR_ASSERT_REPORT_(false, #expr, __VA_ARGS__);                                                                             \
  } while (0)
// Assertion that leaves the enclosing function (with `ret...`) when it fails and the handler lets the code go on.
#define ZAR_ASSERT_RETURN(expr, ...)                                                                                             \
  do {                                                                                                                           \
    if (!(expr)) [[unlikely]]                                                                                                    \
    {                                                                                                                            \
      ZAR_ASSERT_REPORT_(false, #expr, nullptr);                                                                                 \
      return __VA_ARGS__;                                                                                                        \
    }                                                                                                                            \
  } while (0)
#define ZAR_ASSERTF_RETURN(expr, ret, ...)                                                                                       \
  do {                                                                                                                           \
    if (!(expr)) [[unlikely]]                                                                                                    \
    {                                                                                                                            \
      ZAR_ASSERT_REPORT_(false, #expr, __VA_ARGS__);                                                                             \
      return ret;                                                                                                                \
    }                                                                                                                            \
  } while (0)
// Assertion inside a loop that skips to the next iteration when it fails.
#define ZAR_ASSERT_CONTINUE(expr)                                                                                                \
  if (!(expr)) [[unlikely]]                                                                                                      \
  {                                                                                                                              \
    ZAR_ASSERT_REPORT_(false, #expr, nullptr);                                                                                   \
    continue;                                                                                                                    \
  }
// Unconditional failure reported with the given condition text, e.g. ZAR_ASSERT_FAIL("0").
#define ZAR_ASSERT_FAIL(cond_text) ZAR_ASSERT_REPORT_(false, cond_text, nullptr)
#define ZAR_ASSERTF_FAIL(cond_text, ...) ZAR_ASSERT_REPORT_(false, cond_text, __VA_ARGS__)

// Verification: the expression is always evaluated and its value is the result.
#define ZAR_VERIFY(expr) zar_verify_((expr), __FILE__, __LINE__, __func__, #expr, nullptr)
#define ZAR_VERIFYF(expr, ...) zar_verify_((expr), __FILE__, __LINE__, __func__, #expr, __VA_ARGS__)

template<typename... A>
inline bool zar_verify_(bool ok, const char *file, int line, const char *func, const char *cond, const char *fmt, const A &...a)
{
  if (!ok) [[unlikely]]
    if (zar_assertion_failed_args(true, file, line, func, cond, fmt, a...)) zar_assertion_stop();
  return ok;
}
