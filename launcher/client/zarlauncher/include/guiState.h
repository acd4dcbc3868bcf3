// What the launcher's services and natives hand to the GUI host: element
// properties posted from any thread (applied on the main thread through the
// delayed-action queue), content changes of elements (the host applies them
// in its act step, in the order they came), and the flag that a modal
// message box is open. The application layer does not link the GUI.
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

// The GUI's main-thread property helper, installed by the GUI set-up (null
// without a GUI: posted properties are then dropped).
extern void (*element_property_hook)(const char *element, const char *property, const char *value);
// Sets a text property of the element with that id from any thread: the
// call reaches the hook on the main thread, through the delayed-action queue.
void postElementProperty(const char *element, const char *property, const char *value);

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
