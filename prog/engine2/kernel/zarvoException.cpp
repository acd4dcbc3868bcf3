// The engine exception base and the hardware-exception reporter, which has no
// handler to install on this platform.
#include <kernel/zarvoException.h>

#include <osApiWrappers/dbgStr.h>
#include <osApiWrappers/stackHlp.h>

#include <unistd.h>

ZarvoException::ZarvoException(int code, const char *desc) : excCode(code), excDesc(desc)
{
  stackhlp_fill_stack(stack, STACK_FRAMES, 0);
}
ZarvoException::~ZarvoException() = default;

int ZarvoHwException::setHandler(const char *)
{
  return -1;
}
void ZarvoHwException::removeHandler(int) {}
void ZarvoHwException::cleanup() {}
void ZarvoHwException::registerProductInfo(ProductInfo *) {}
void ZarvoHwException::updateProductInfo(ProductInfo *) {}
void ZarvoHwException::reportException(ZarvoException &e, bool terminate, const char *)
{
  out_debug_str_fmt("reportException: code=%d\n", e.excCode);
  out_debug_str(e.excDesc ? e.excDesc : "");
  out_debug_str("\n");
  if (terminate) _exit(2);
}
