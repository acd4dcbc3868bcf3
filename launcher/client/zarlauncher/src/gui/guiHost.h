// The launcher's GUI module: set-up and shutdown of the GUI host, the lookup
// of elements by id and the changes the launcher makes to them, and the
// diagnostic scene dump. Main thread only: other threads hand their changes
// over through guiState.h.
#pragma once

#include <math/color.h>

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
// The main-thread forms of the content changes of guiState.h: children from
// markup (mode 0 in front, 2 in place of the old ones, other after them),
// children from a tree already read, removal of the children that carry a
// property, and the news link ids.
void applyElementContent(const char *id, const char *markup, int mode);
void applyElementContentTree(const char *id, const DataBlock &tree, int mode);
void applyRemoveChildren(const char *id, const char *property);
void applyNewsItemIds(const char *container_id);
// Applies every content change recorded since the last call, in order.
void applyRecordedChanges();

// Writes the scene's object tree into the log, or into "zagui-dump.blk";
// 10 and above only the objects under the cursor; 100 and above only "id"
// and the "_on" properties.
void dump(int mode);
} // namespace gui
