// The engine exception base: an error code, a static message owned by nobody
// and the call stack captured where it was made. Stream and script-binding
// exceptions derive from it.
#pragma once

class ZarvoException
{
public:
  enum
  {
    STACK_FRAMES = 32
  };

  int excCode;
  const char *excDesc;
  void *stack[STACK_FRAMES];

  ZarvoException(int code, const char *desc);
  virtual ~ZarvoException();
};

// Hardware exceptions: the interface exists, but no handler is installed on
// this platform.
namespace ZarvoHwException
{
struct ProductInfo;

int setHandler(const char *name);
void removeHandler(int id);
void cleanup();
void registerProductInfo(ProductInfo *pi);
void updateProductInfo(ProductInfo *pi);
// Writes the code and message to the console copy; with `terminate` ends the
// process at once with exit code 2.
void reportException(ZarvoException &e, bool terminate, const char *add_msg = nullptr);
} // namespace ZarvoHwException
