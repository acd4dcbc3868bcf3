// SquirrelError: keeps its own copy of the description, since the last error
// of a machine changes with its next failure.
#include <sqplus/squirrelError.h>
#include <sqplus/squirrelVM.h>

#include <string.h>

SquirrelError::SquirrelError() : ZarvoException(0, nullptr)
{
  const char *s = nullptr;
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (v)
  {
    sq_getlasterror(v);
    if (SQ_FAILED(sq_getstring(v, -1, &s))) s = nullptr;
    setText(s ? s : "unknown error");
    sq_poptop(v);
  }
  else
    setText("unknown error");
}

SquirrelError::SquirrelError(const char *desc) : ZarvoException(0, nullptr)
{
  setText(desc ? desc : "unknown error");
}

SquirrelError::SquirrelError(const SquirrelError &e) : ZarvoException(e)
{
  setText(e.text);
}

SquirrelError &SquirrelError::operator=(const SquirrelError &e)
{
  if (this != &e)
  {
    ZarvoException::operator=(e);
    setText(e.text);
  }
  return *this;
}

void SquirrelError::setText(const char *s)
{
  strncpy(text, s, sizeof(text) - 1);
  text[sizeof(text) - 1] = 0;
  excDesc = text;
}
