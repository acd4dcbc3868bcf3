// Element properties posted to the GUI host and the modal flag it reads.
#include "guiState.h"

#include <memory/memAlloc.h>
#include <util/delayedActions.h>

#include <new>
#include <string>

namespace gui
{
std::atomic<bool> is_modal_window_active{false};

void (*element_property_hook)(const char *, const char *, const char *) = nullptr;

namespace
{
// Copies of the texts: the caller's may be gone when the main thread runs it.
class PropertyAction final : public DelayedAction
{
public:
  PropertyAction(const char *e, const char *p, const char *v)
      : element(e ? e : ""), property(p ? p : ""), value(v ? v : ""), hasValue(v != nullptr)
  {
  }
  void perform() override
  {
    if (element_property_hook) element_property_hook(element.c_str(), property.c_str(), hasValue ? value.c_str() : nullptr);
  }

private:
  std::string element, property, value;
  bool hasValue;
};
} // namespace

void postElementProperty(const char *element, const char *property, const char *value)
{
  // The queue frees actions with memfree_anywhere.
  add_delayed_action(new (defaultmem->alloc(sizeof(PropertyAction))) PropertyAction(element, property, value));
}
} // namespace gui
