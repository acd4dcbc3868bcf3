// Element properties, content changes and the modal flag shared with the GUI host.
#include "guiState.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace gui
{
std::atomic<bool> is_modal_window_active{false};

namespace
{
struct Change
{
  std::string element, property, value;
};
std::mutex lock;
std::map<std::pair<std::string, std::string>, std::string> current;
std::vector<Change> pending;
std::vector<ContentChange> content;

void add_content(ContentChange c)
{
  std::lock_guard<std::mutex> guard(lock);
  content.push_back(std::move(c));
}
} // namespace

void setElementProperty(const char *element, const char *property, const char *value)
{
  if (!element || !property) return;
  std::lock_guard<std::mutex> guard(lock);
  current[{element, property}] = value ? value : "";
  pending.push_back({element, property, value ? value : ""});
}

bool getElementProperty(const char *element, const char *property, std::string &value)
{
  std::lock_guard<std::mutex> guard(lock);
  auto it = current.find({element ? element : "", property ? property : ""});
  if (it == current.end()) return false;
  value = it->second;
  return true;
}

void takeElementPropertyChanges(void (*apply)(const char *, const char *, const char *, void *), void *ctx)
{
  std::vector<Change> taken;
  {
    std::lock_guard<std::mutex> guard(lock);
    taken.swap(pending);
  }
  for (const Change &c : taken) apply(c.element.c_str(), c.property.c_str(), c.value.c_str(), ctx);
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
