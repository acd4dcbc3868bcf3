// Typed-argument form of SimpleString.
#include <util/simpleString.h>
#include <util/zarvoSafeArg.h>

ZarvoSafeArg::ZarvoSafeArg(const SimpleString &v) : kind(KIND_STR)
{
  value.s = v.str();
}
