// zagui::AccessKey: a key combination of four 16-bit key ids (device in the
// high byte: 1 keyboard, 2 mouse, 3 joystick; 0xFFFF where there is no key)
// and, in its statics, the process-wide key model every scene shares: the
// keyboard and mouse state the frame pass feeds, the joystick records, and
// the key-name map that shortcut texts are read with.
//
// Keyboard codes below 240 are the device's scan codes; 240..245 are virtual
// keys standing for a pair of real ones (Enter, Ctrl, Shift, Alt, Ins, Del).
// Joystick key ids carry a virtual button (0..27) that stands for a set of
// the device's real buttons.
//
// Main thread only, except the two group stores, which ObjScene::critSec
// guards.
//
// Sources: core/accessKey.cpp (keys, names), core/joystickKeys.cpp,
// core/shortcuts.cpp (texts and groups), scene/keyRoutes.cpp.
#pragma once

#include <generic/zar_genSlice.h>
#include <generic/zar_tab.h>
#include <math/point3.h>
#include <startup/inpDevDrv.h>

#include <stdint.h>
#include <wchar.h>

template<typename T, long defVal> class FastStrMapT;

namespace zagui
{
// The per-device mapping of the standard gamepad bits: entry s names up to
// three real buttons (x, y, z; negative: none, x negative: s itself).
typedef const GenSlice<IPoint3> *(*JoystickMappingCb)(HumanInput::IGenJoystick *joy);
typedef void (*JoystickStateFilter)(HumanInput::JoystickRawState &state);

struct AccessKey
{
  enum
  {
    NO_KEY = 0xFFFF,
    DEV_KBD = 1,
    DEV_MOUSE = 2,
    DEV_JOY = 3,
    // Keyboard codes from here on are virtual keys.
    KBD_VIRTUAL_FIRST = 240,
    KBD_ENTER = 240,
    KBD_CTRL = 241,
    KBD_SHIFT = 242,
    KBD_ALT = 243,
    KBD_INS = 244,
    KBD_DEL = 245,
    JOY_VIRTUAL_BTN__COUNT = 28,
  };

  uint16_t keys[4] = {NO_KEY, NO_KEY, NO_KEY, NO_KEY};

  bool operator==(const AccessKey &o) const
  {
    return keys[0] == o.keys[0] && keys[1] == o.keys[1] && keys[2] == o.keys[2] && keys[3] == o.keys[3];
  }

  // --- keyboard and mouse state ---
  static bool isKbdKeyDown(int code);
  // Whether an event on real_code counts as one on code (code may be virtual).
  static bool cmpKbdKeyInternal(int code, int real_code);
  static int getKeyChar(int code);
  static void onKbdKeyDown(int code, int modifiers, wchar_t ch);
  static void onKbdKeyUp(int code, int modifiers);
  static void onKbdClrSymbol(int code);
  static void setMouseState(int mask);
  static int getMouseState();
  static bool isMouseBtnDown(int button);

  // --- matching events against combinations ---
  enum
  {
    MATCH_APPLIES = 0x1,
    MATCH_BY_RELEASE = 0x2,
  };
  // How this combination meets one event of device ev_dev (DEV_KBD: a key
  // code, DEV_MOUSE: a button, DEV_JOY: a real button of joystick joy_n): 0
  // when it does not apply (a key not held, or no key is the event's), else
  // MATCH_APPLIES, with MATCH_BY_RELEASE when the event's own key was
  // satisfied by its release. Joystick keys are read on joystick joy_n.
  int matchEvent(int ev_dev, int code, bool release, int joy_n) const;
  int keyCount() const;
  // The shortcut an event selects, from the highest index down: the longest
  // applying combination, which one that is not longer replaces only when
  // it is completed by release and the chosen one is not. -1 when none applies.
  static int chooseShortcut(GenSlice<const AccessKey> table, int ev_dev, int code, bool release, int joy_n, bool &by_release);

  // --- names ---
  static void regKeyboard();
  static void regMouse();
  static void regJoystick(bool use_standard_mapping, JoystickMappingCb mapping);
  // Forgets every name and joystick; shortcut texts fail until names come back.
  static void clearDevices();
  // The key id of a name (any letter case), -1 when it is not registered or no
  // names exist.
  static int getKeyId(const char *name);
  static bool hasKeyNames();

  // --- joysticks (core/joystickKeys.cpp) ---
  static void onJoystickAdd(HumanInput::IGenJoystick *joy, int joy_n, bool use_standard_mapping, JoystickMappingCb mapping);
  static void clearJoysticks();
  static int getJoystickCount();
  // The index of a registered joystick, last record first; -1 when absent.
  static int findJoystick(const HumanInput::IGenJoystick *joy);
  // The buttons of a joystick seen pressed and not yet released.
  static const HumanInput::ButtonBits &getKeys(int joy_n);
  // The real buttons a virtual button consists of.
  static const HumanInput::ButtonBits &getJoyRealKeys(int joy_n, int virtual_btn);
  static bool isJoyVirtualKeyPressed(int joy_n, int virtual_btn);
  static void onJoyKeyDown(int joy_n, int button);
  static void onJoyKeyUp(int joy_n, int button);

  // --- shortcut texts (core/shortcuts.cpp) ---
  // Appends the index of each good combination of text to ids, storing new
  // combinations in table (found through index when one is given); false
  // only when no key names exist.
  static bool parseShortcut(Tab<AccessKey> &table, Tab<int> &ids, const char *text, struct ComboIndex *index = nullptr);
};

// A hash index over one combination table, so that registering a text finds
// an equal stored combination without scanning the table. It follows the
// table through the appends it is told of; a table changed behind its back
// (emptied) shows in its size, and the index is built again.
struct ComboIndex
{
  ComboIndex();
  // The index of the combination in the table, -1 when absent.
  int find(const Tab<AccessKey> &table, const AccessKey &k);
  // The table's last entry was just appended.
  void appended(const Tab<AccessKey> &table);

private:
  void rebuild(const Tab<AccessKey> &table);
  void insert(const Tab<AccessKey> &table, int i);
  Tab<int> slots; // entry index + 1, 0 empty; a power of two long
  int indexed = 0;
};

void register_device_keyboard();
void register_device_mouse();
void register_device_joystick(bool use_standard_mapping, JoystickMappingCb mapping);
void set_joystick_autorepeat(uint16_t delay_ms, uint16_t interval_ms, uint32_t buttons);
JoystickStateFilter set_joystick_state_filter(JoystickStateFilter filter);
// Empties both group stores (under ObjScene::critSec); group ids handed out
// before mean nothing afterwards.
void clear_shortcut_groups();
// Frees the group stores and the parser's scratch list (zagui::shutdown).
void shutdown_shortcut_groups();
} // namespace zagui

// A store of groups of combination indexes: group g holds ids from the end of
// group g - 1 (0 for the first) to groupLen[g]. Equal groups are filed once.
struct ZaGuiShortcutGroup
{
  ZaGuiShortcutGroup();
  ~ZaGuiShortcutGroup();
  ZaGuiShortcutGroup(const ZaGuiShortcutGroup &) = delete;
  ZaGuiShortcutGroup &operator=(const ZaGuiShortcutGroup &) = delete;

  // The id of the group with these indexes, filed anew unless an equal one exists.
  int addGroup(GenSlice<int> indexes);
  bool isInGroup(int group_id, int index) const;
  // The group's last (largest once sorted) index; -1 for group -1.
  int getOneInGroup(int group_id) const;
  int groupCount() const { return groupLen.size(); }
  void clear();
  void reset();
  static int cmp(const int *a, const int *b);

  Tab<int> ids;
  Tab<int> groupLen;

private:
  // Group id + 1 by the hash of its indexes, 0 empty; a power of two long.
  Tab<int> slots;
  int findGroup(GenSlice<int> indexes, unsigned hash) const;
  void insertSlot(int group, unsigned hash);
  void growSlots();
};
