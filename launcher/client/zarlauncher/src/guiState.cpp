// Element properties, content changes and the modal flag shared with the GUI host.
#include "guiState.h"

#include <memory/memAlloc.h>
#include <util/delayedActions.h>

#include <new>

#include <mutex>
#include <utility>
#include <vector>

namespace gui
{
std::atomic<bool> is_modal_window_active{false};

void (*element_property_hook)(const char *, const char *, const char *) = nullptr;

namespace
{
std::mutex lock;
std::vector<ContentChange> content;

// Copies of the texts: the caller's may be gone when the main thread runs it.
class PropertyAction final : public DelayedAction
{
public:
  PropertyAction(const char *e, const char *p, const char *v) : element(e ? e : ""), property(p ? p : ""), value(v ? v : ""), hasValue(v != nullptr) {}
  void perform() override
  {
    if (element_property_hook) element_property_hook(element.c_str(), property.c_str(), hasValue ? value.c_str() : nullptr);
  }

private:
  std::string element, property, value;
  bool hasValue;
};

void add_content(ContentChange c)
{
  std::lock_guard<std::mutex> guard(lock);
  content.push_back(std::move(c));
}
} // namespace

void postElementProperty(const char *element, const char *property, const char *value)
{
  // The queue frees actions with memfree_anywhere.
  add_delayed_action(new (defaultmem->alloc(sizeof(PropertyAction))) PropertyAction(element, property, value));
}

void setElementContent(const char *element, const char *markup, int mode)
{
  if (!element || !*element || !markup) return;
  add_content({ContentChange::CONTENT, element, markup, mode});
}

void setElementContentTree(const char *element, std::shared_ptr<const DataBlock> tree, int mode)
{
  if (!element || !*element || !tree) return;
  add_content({ContentChange::CONTENT, element, "", mode, std::move(tree)});
}

void removeElementChildren(const char *element, const char *property)
{
  if (!element || !*element || !property || !*property) return;
  add_content({ContentChange::REMOVE_CHILDREN, element, property, 0});
}

void assignNewsItemIds(const char *container)
{
  if (!container) return;
  add_content({ContentChange::NEWS_IDS, container, "", 0});
}

std::vector<ContentChange> takeElementContentChanges()
{
  std::vector<ContentChange> taken;
  std::lock_guard<std::mutex> guard(lock);
  taken.swap(content);
  return taken;
}
} // namespace gui
