// The launcher's GUI module: set-up and shutdown of the GUI host, the lookup
// of elements by id and the changes the launcher makes to them, and the
// diagnostic scene dump. Main thread only: other threads hand their changes
// over through the delayed-action queue (properties: guiState.h).
#pragma once

#include <math/color.h>

#include <memory>

class DataBlock;
class ZarvoGameScene;

namespace zagui
{
class Object;
class ObjScene;
} // namespace zagui

namespace gui
{
class GuiViewer;

// The colour of the window behind every element.
constexpr E3DCOLOR BACKGROUND_COLOR{0x00D4D0C8};

// The host, null before init and after shutdown; the scene it owns.
extern GuiViewer *viewer;
extern zagui::ObjScene *scene;
// The copy of the settings block "effects" (empty without one).
DataBlock &effects_settings();

// Prepares GUI rendering, fonts, cursor and effects, adds "find_element" and
// "set_focus_to" to the script machine, creates the host and selects it.
void init();
// Deselects and frees the host; harmless without one.
void shutdown();
// The current work-cycle scene of the module (the host), or null.
ZarvoGameScene *current_scene();

// The element whose "id" is `id` in any letter case, anywhere in the scene.
zagui::Object *findElement(const char *id);
// Moves the focus to the element; nothing when there is none.
void setFocusTo(const char *id);

// One text property on the element's own and final sets, marked changed;
// warns of empty arguments and of a name no property has. Other threads
// reach it through gui::postElementProperty (guiState.h).
void setElementProperty(const char *id, const char *property, const char *value);
// Children from markup for the element (mode 0 in front of the old ones, 2
// in their place, any other after them); a missing element is ignored.
void setElementContent(const char *id, const char *markup, int mode);
// The same from a tree already read (a news reply made safe): no text is
// parsed again.
void setElementContentTree(const char *id, std::shared_ptr<const DataBlock> tree, int mode);
// Removes the element's direct children that carry the property.
void removeElementChildren(const char *id, const char *property);
// Inside the container's "news_item_%d" elements, children with a "link"
// property get the id "news_link_%d" of the same number.
void assignNewsItemIds(const char *container_id);

// Writes the scene's object tree into the log, or into "zagui-dump.blk";
// 10 and above only the objects under the cursor; 100 and above only "id"
// and the "_on" properties.
void dump(int mode);
} // namespace gui
