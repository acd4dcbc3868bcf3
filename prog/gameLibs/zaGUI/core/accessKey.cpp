// The keyboard and mouse half of the key model: the key state the frame pass
// feeds, the tests the dispatcher asks, and the key-name map built from the
// fixed keyboard names and the names the devices report.
#include <zaGUI/accessKey.h>

#include "accessKeyScan.h"
#include "keyModel.h"

#include <memory/memAlloc.h>
#include <util/fastIntList.h>
#include <util/fastNameMap.h>

#include <new>
#include <stdio.h>
#include <string.h>

namespace zagui
{
namespace keymodel
{
KeyNameMap *devKeyMap = nullptr;

KeyNameMap *ensure_key_map()
{
  if (!devKeyMap) devKeyMap = new (defaultmem->alloc(sizeof(KeyNameMap))) KeyNameMap(uimem, true);
  return devKeyMap;
}

int64_t add_key_name(const char *name, int64_t id)
{
  KeyNameMap *map = ensure_key_map();
  if (KeyNameMap::Entry *e = const_cast<KeyNameMap::Entry *>(map->find(name)))
  {
    // The first registration of a name wins.
    if (e->value != -1) return e->value;
    e->value = id;
    return id;
  }
  map->addStrId(str_dup(name, uimem), id);
  return id;
}

// Blanks separate names in shortcut texts, so names keep none but a leading one.
static void add_device_name(const char *raw, int64_t id)
{
  char buf[256];
  int n = 0;
  for (int i = 0; raw[i] && n < (int)sizeof(buf) - 1; i++)
    if (i == 0 || (raw[i] != ' ' && raw[i] != '\t')) buf[n++] = raw[i];
  buf[n] = 0;
  add_key_name(buf, id);
}

static void free_key_map()
{
  if (!devKeyMap) return;
  for (long i = 0; i < devKeyMap->count; i++) memfree_anywhere((void *)devKeyMap->entries[i].key);
  devKeyMap->~KeyNameMap();
  memfree_anywhere(devKeyMap);
  devKeyMap = nullptr;
}
} // namespace keymodel

using namespace keymodel;

// --- key state -----------------------------------------------------------------

KeyState keymodel::key_state;
static uint32_t (&kbdKeyDown)[8] = key_state.kbdDown;
static wchar_t (&kbdKeyChar)[256] = key_state.kbdChar;
static uint32_t &mouseState = key_state.mouse;

// Primary and secondary real keys of the virtual codes 240..245.
static const uint8_t virtual_pair[6][2] = {{28, 156}, {29, 157}, {42, 54}, {56, 184}, {210, 82}, {211, 83}};

static bool key_bit(int code)
{
  return kbdKeyDown[(code >> 5) & 7] & (1u << (code & 31));
}

// The tests below are also inlined into the matching of combinations, which
// runs them for every stored combination on every event.
static inline bool kbd_held(int code)
{
  code &= 0xFF;
  if (code < AccessKey::KBD_VIRTUAL_FIRST) return key_bit(code);
  if (code > AccessKey::KBD_DEL) return false;
  const uint8_t *p = virtual_pair[code - AccessKey::KBD_VIRTUAL_FIRST];
  // A secondary that typed a character is that character's key (Num0 typing
  // "0" is no Insert).
  return key_bit(p[0]) || (key_bit(p[1]) && kbdKeyChar[p[1]] == 0);
}

static inline bool kbd_same(int code, int real_code)
{
  if (code < AccessKey::KBD_VIRTUAL_FIRST) return code == real_code;
  if (code > AccessKey::KBD_DEL || (unsigned)real_code > 255) return false;
  const uint8_t *p = virtual_pair[code - AccessKey::KBD_VIRTUAL_FIRST];
  return (real_code == p[0] || real_code == p[1]) && kbdKeyChar[real_code] == 0;
}

bool AccessKey::isKbdKeyDown(int code)
{
  return kbd_held(code);
}

bool AccessKey::cmpKbdKeyInternal(int code, int real_code)
{
  return kbd_same(code, real_code);
}

int AccessKey::getKeyChar(int code)
{
  return kbd_key_char(code);
}

void AccessKey::onKbdKeyDown(int code, int, wchar_t ch)
{
  kbd_key_down(code, ch);
}

void AccessKey::onKbdKeyUp(int code, int)
{
  kbd_key_up(code);
}

void AccessKey::onKbdClrSymbol(int code)
{
  kbd_clr_symbol(code);
}

void AccessKey::setMouseState(int mask)
{
  set_mouse_state(mask);
}

int AccessKey::getMouseState()
{
  return (int)mouseState;
}

bool AccessKey::isMouseBtnDown(int button)
{
  return mouseState & (1u << (button & 31));
}

// --- matching ------------------------------------------------------------------

int AccessKey::keyCount() const
{
  int n = 0;
  while (n < 4 && (int8_t)(keys[n] >> 8) >= 0) n++;
  return n;
}

__attribute__((always_inline)) static inline int match_combo(const uint16_t *keys, int ev_dev, int code, bool release, int joy_n)
{
  int res = 0;
  for (int k = 0; k < 4; k++)
  {
    const int dev = (int8_t)(keys[k] >> 8), c = keys[k] & 0xFF;
    if (dev < 0) break;
    bool match, held;
    switch (dev)
    {
      case AccessKey::DEV_KBD:
        match = ev_dev == AccessKey::DEV_KBD && kbd_same(c, code);
        held = (match && release) || kbd_held(c);
        break;
      case AccessKey::DEV_MOUSE:
        match = ev_dev == AccessKey::DEV_MOUSE && c == code;
        held = (match && release) || (mouseState & (1u << (c & 31)));
        break;
      case AccessKey::DEV_JOY:
        match = ev_dev == AccessKey::DEV_JOY && AccessKey::getJoyRealKeys(joy_n, c).get(code);
        held = (match && release) || AccessKey::isJoyVirtualKeyPressed(joy_n, c);
        break;
      default:
        return 0;
    }
    // The event's own key counts through its release: it just went up.
    if (!held) return 0;
    if (match) res |= release ? AccessKey::MATCH_APPLIES | AccessKey::MATCH_BY_RELEASE : AccessKey::MATCH_APPLIES;
  }
  return res;
}

int AccessKey::matchEvent(int ev_dev, int code, bool release, int joy_n) const
{
  return match_combo(keys, ev_dev, code, release, joy_n);
}

// One combination's turn in the choice: ties keep the higher index, unless
// the later one ends with this release.
__attribute__((always_inline)) static inline void consider(const AccessKey &k, int i, int ev_dev, int code, bool release,
                                                           int joy_n, int &chosen, int &chosen_len, bool &by_release)
{
  const int m = match_combo(k.keys, ev_dev, code, release, joy_n);
  if (!m) return;
  const int len = k.keyCount();
  const bool rel = m & AccessKey::MATCH_BY_RELEASE;
  if (chosen < 0 || len > chosen_len || (rel && !by_release))
  {
    chosen = i;
    chosen_len = len;
    by_release = rel;
  }
}

int AccessKey::chooseShortcut(GenSlice<const AccessKey> table, int ev_dev, int code, bool release, int joy_n, bool &by_release)
{
  int chosen = -1, chosen_len = 0;
  by_release = false;
  // A combination applies only with a key that is the event's own, so for
  // keyboard and mouse events most are ruled out by comparing their four
  // ids at once with the ids that can be the event's: its key, and for a
  // key that typed nothing the virtual key it is part of.
  uint16_t want[2] = {0, 0}; // a second id unused repeats the first
  int wanted = -1;           // -1: no filter
  if (ev_dev == DEV_KBD && (unsigned)code < KBD_VIRTUAL_FIRST)
  {
    wanted = 0;
    want[wanted++] = uint16_t(0x100u + code);
    // A real key belongs to one virtual key at most.
    for (int v = 0; v <= KBD_DEL - KBD_VIRTUAL_FIRST && wanted < 2; v++)
      if (kbd_same(KBD_VIRTUAL_FIRST + v, code)) want[wanted++] = uint16_t(0x100u + KBD_VIRTUAL_FIRST + v);
  }
  else if (ev_dev == DEV_KBD)
    return -1;
  else if (ev_dev == DEV_MOUSE)
  {
    if ((unsigned)code > 0xFF) return -1;
    wanted = 0;
    want[wanted++] = uint16_t(0x200u + code);
  }
  if (wanted < 0)
  {
    for (int i = table.size() - 1; i >= 0; i--)
      consider(table[i], i, ev_dev, code, release, joy_n, chosen, chosen_len, by_release);
    return chosen;
  }
  if (wanted == 1) want[1] = want[0];
  for (int i = key_scan(table.data(), table.size() - 1, want[0], want[1]); i >= 0;
       i = key_scan(table.data(), i - 1, want[0], want[1]))
    consider(table[i], i, ev_dev, code, release, joy_n, chosen, chosen_len, by_release);
  return chosen;
}

// --- names -------------------------------------------------------------------------

namespace
{
struct FixedKey
{
  const char *name;
  int code;
};
const FixedKey fixed_keys[] = {
    {"Esc", 1},
    {"Backspace", 14},
    {"Space", 57},
    {"Tab", 15},
    {"Enter", 240},
    {"Return", 28},
    {"Ctrl", 241},
    {"LCtrl", 29},
    {"RCtrl", 157},
    {"Shift", 242},
    {"LShift", 42},
    {"RShift", 54},
    {"Alt", 243},
    {"LAlt", 56},
    {"RAlt", 184},
    {"CapsLock", 58},
    {"F1", 59},
    {"F2", 60},
    {"F3", 61},
    {"F4", 62},
    {"F5", 63},
    {"F6", 64},
    {"F7", 65},
    {"F8", 66},
    {"F9", 67},
    {"F10", 68},
    {"F11", 87},
    {"F12", 88},
    {"F13", 100},
    {"F14", 101},
    {"F15", 102},
    {"ScrollLock", 70},
    {"NumLock", 69},
    {"Num0", 82},
    {"Num1", 79},
    {"Num2", 80},
    {"NumDown", 80},
    {"Num3", 81},
    {"Num4", 75},
    {"NumLeft", 75},
    {"Num5", 76},
    {"Num6", 77},
    {"NumRight", 77},
    {"Num7", 71},
    {"Num8", 72},
    {"NumUp", 72},
    {"Num9", 73},
    {"Num-", 74},
    {"Num+", 78},
    {"Num/", 181},
    {"Num*", 55},
    {"Num.", 83},
    {"NumDel", 83},
    {"Num=", 141},
    {"NumEnter", 156},
    {"Media:PrevTrack", 144},
    {"Media:NextTrack", 153},
    {"Media:Stop", 149},
    {"Media:MediaStop", 164},
    {"Media:Pause", 162},
    {"Media:Mute", 160},
    {"Media:Volume-", 174},
    {"Media:Volume+", 176},
    {"Calc", 161},
    {"Web:Home", 178},
    {"Web:Search", 229},
    {"Web:Favorites", 230},
    {"Web:Refresh", 231},
    {"Web:Stop", 232},
    {"Web:Forward", 233},
    {"Web:Back", 234},
    {"Pause", 197},
    {"Home", 199},
    {"End", 207},
    {"PageUp", 201},
    {"PageDown", 209},
    {"Ins", 244},
    {"Insert", 210},
    {"Del", 245},
    {"Delete", 211},
    {"Up", 200},
    {"Down", 208},
    {"Left", 203},
    {"Right", 205},
    {"LWin", 219},
    {"RWin", 220},
    {"AppMenu", 221},
    {"PrintScreen", 183},
    {"Sys:Power", 222},
    {"Sys:Sleep", 223},
    {"Sys:Wake", 227},
    {"MyComputer", 235},
    {"Mail", 236},
    {"MediaSelect", 237},
};
} // namespace

void AccessKey::regKeyboard()
{
  HumanInput::IGenKeyboardClassDrv *drv = global_cls_drv_kbd;
  if (!drv) return;
  ensure_key_map();
  if (drv->getDeviceCount() <= 0) return;

  FastIntList named(midmem);
  for (const FixedKey &k : fixed_keys)
  {
    add_key_name(k.name, 0x100 + k.code);
    named.addInt(k.code);
  }
  HumanInput::IGenKeyboard *kbd = drv->getDevice(0);
  if (!kbd) return;
  // Letters, digits and the rest carry the names of the current layout.
  for (int code = 0, n = kbd->getKeyCount(); code < n; code++)
  {
    if (named.hasInt(code)) continue;
    if (const char *name = kbd->getKeyName(code)) add_device_name(name, 0x100 + code);
  }
}

void AccessKey::regMouse()
{
  HumanInput::IGenMouseClassDrv *drv = global_cls_drv_mouse;
  if (!drv) return;
  ensure_key_map();
  // The first registration wins, so with several mice the last one's names stay.
  for (int d = drv->getDeviceCount() - 1; d >= 0; d--)
  {
    HumanInput::IGenMouse *mouse = drv->getDevice(d);
    if (!mouse) continue;
    for (int b = 0, n = mouse->getBtnCount(); b < n; b++)
    {
      const char *name = mouse->getBtnName(b);
      if (!name) continue;
      char buf[256];
      snprintf(buf, sizeof(buf), "M:%s", name);
      add_device_name(buf, 0x200 + b);
    }
  }
}

void AccessKey::clearDevices()
{
  clearJoysticks();
  free_key_map();
}

int AccessKey::getKeyId(const char *name)
{
  return devKeyMap ? (int)devKeyMap->getStrId(name) : -1;
}

bool AccessKey::hasKeyNames()
{
  return devKeyMap != nullptr;
}

void register_device_keyboard()
{
  AccessKey::regKeyboard();
  memset(kbdKeyDown, 0, sizeof(kbdKeyDown));
  memset(kbdKeyChar, 0, sizeof(kbdKeyChar));
}

void register_device_mouse()
{
  AccessKey::regMouse();
}
} // namespace zagui
