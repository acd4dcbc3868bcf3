// What the launcher's services and natives hand to the GUI host: element
// properties set from any thread and content changes of elements (the host
// applies both on the main thread, in its frame, in the order they came), and
// the flag that a modal message box is open.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class DataBlock;

namespace gui
{
// Set while an OS-layer message box is open: the host drops mouse and
// keyboard input meanwhile.
extern std::atomic<bool> is_modal_window_active;

// Records a text property of the element with that id, marked changed. Safe
// from any thread: the GUI host takes the changes on its own thread.
void setElementProperty(const char *element, const char *property, const char *value);
// The last value recorded, and whether there is one.
bool getElementProperty(const char *element, const char *property, std::string &value);
// Hands every change recorded since the last call to `apply`, in order.
void takeElementPropertyChanges(void (*apply)(const char *element, const char *property, const char *value, void *ctx),
                                void *ctx);

// Children built from GUI markup text for the element with that id: mode 0
// puts them in front of the existing ones, 2 in their place, any other after
// them.
void setElementContent(const char *element, const char *markup, int mode);
// The same with the children built from a tree already read (a news reply
// made safe): the GUI reads no text again.
void setElementContentTree(const char *element, std::shared_ptr<const DataBlock> tree, int mode);
// Removes the element's direct children that carry the property.
void removeElementChildren(const char *element, const char *property);
// Inside the container's "news_item_%d" elements, children with a "link"
// property get the id "news_link_%d" of the same number.
void assignNewsItemIds(const char *container);

struct ContentChange
{
  enum Kind
  {
    CONTENT,
    REMOVE_CHILDREN,
    NEWS_IDS,
  } kind;
  std::string element;
  std::string text; // the markup, or the property of REMOVE_CHILDREN
  int mode;
  std::shared_ptr<const DataBlock> tree = {}; // CONTENT given as a tree: in place of the markup
};
// Hands every content change recorded since the last call, in order.
std::vector<ContentChange> takeElementContentChanges();
} // namespace gui
