// SquirrelError: the exception of the binding kit. Bound functions throw it for
// failed instance fetches and copies; the script machine turns it into the
// script error of the native call that raised it.
#pragma once

#include <kernel/zarvoException.h>

class SquirrelError : public ZarvoException
{
public:
  // Describes the current machine's last error (a string, else "unknown error").
  SquirrelError();
  explicit SquirrelError(const char *desc);
  SquirrelError(const SquirrelError &e);
  SquirrelError &operator=(const SquirrelError &e);

  // The description; it lives in the exception itself.
  const char *desc() const { return text; }

private:
  void setText(const char *s);
  char text[512];
};
