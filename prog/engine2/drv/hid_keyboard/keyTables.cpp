// The keycode tables and key names of the X11 keyboard.
#include "keyTables.h"

#include <generic/zar_tab.h>
#include <kernel/assertion.h>
#include <memory/memAlloc.h>
#include <startup/inpDevDrv.h>
#include <util/zarvoSafeArg.h>

#include <new>
#include <string.h>

namespace HumanInput
{
// Builds a two-way mapping between X11 keycodes and key codes, and a name for each key code.
// init_unix_key_tables starts from the fixed rows, fills the gaps in two passes, and only then
// makes the names, since a generated name needs the finished reverse table. Zero marks a free slot
// in both tables during the build. Until it has run, both tables hold zeros and every keycode
// translates to 0.
uint8_t unix_hid_key_to_scancode[256];
uint8_t unix_hid_scancode_to_key[256];

// The evdev keycodes of a PC keyboard as the X server numbers them (evdev + 8).
const KbdMappedName kbdMappedNames[105] = {
    {0, 255, "Section-\xC2\xA7"},
    {9, 1, "Esc"},
    {10, 2, "1"},
    {11, 3, "2"},
    {12, 4, "3"},
    {13, 5, "4"},
    {14, 6, "5"},
    {15, 7, "6"},
    {16, 8, "7"},
    {17, 9, "8"},
    {18, 10, "9"},
    {19, 11, "0"},
    {20, 12, "-"},
    {21, 13, "="},
    {22, 14, "BackSpace"},
    {23, 15, "Tab"},
    {24, 16, "Q"},
    {25, 17, "W"},
    {26, 18, "E"},
    {27, 19, "R"},
    {28, 20, "T"},
    {29, 21, "Y"},
    {30, 22, "U"},
    {31, 23, "I"},
    {32, 24, "O"},
    {33, 25, "P"},
    {34, 26, "["},
    {35, 27, "]"},
    {36, 28, "Enter"},
    {37, 29, "L.Ctrl"},
    {38, 30, "A"},
    {39, 31, "S"},
    {40, 32, "D"},
    {41, 33, "F"},
    {42, 34, "G"},
    {43, 35, "H"},
    {44, 36, "J"},
    {45, 37, "K"},
    {46, 38, "L"},
    {47, 39, ";"},
    {48, 40, "'"},
    {49, 41, "~"},
    {50, 42, "L.Shift"},
    {51, 43, "\\"},
    {52, 44, "Z"},
    {53, 45, "X"},
    {54, 46, "C"},
    {55, 47, "V"},
    {56, 48, "B"},
    {57, 49, "N"},
    {58, 50, "M"},
    {59, 51, ","},
    {60, 52, "."},
    {61, 53, "/"},
    {62, 54, "R.Shift"},
    {63, 55, "*"},
    {64, 56, "L.Alt"},
    {65, 57, "Space"},
    {66, 58, "CapsLock"},
    {67, 59, "F1"},
    {68, 60, "F2"},
    {69, 61, "F3"},
    {70, 62, "F4"},
    {71, 63, "F5"},
    {72, 64, "F6"},
    {73, 65, "F7"},
    {74, 66, "F8"},
    {75, 67, "F9"},
    {76, 68, "F10"},
    {77, 69, "NumLock"},
    {78, 70, "ScrLock"},
    {79, 71, "Num7"},
    {80, 72, "Num8"},
    {81, 73, "Num9"},
    {82, 74, "Num-"},
    {83, 75, "Num4"},
    {84, 76, "Num5"},
    {85, 77, "Num6"},
    {86, 78, "Num+"},
    {87, 79, "Num1"},
    {88, 80, "Num2"},
    {89, 81, "Num3"},
    {90, 82, "Num0"},
    {91, 83, "Num."},
    {95, 87, "F11"},
    {96, 88, "F12"},
    {104, 156, "NumEnter"},
    {105, 157, "R.Ctrl"},
    {106, 181, "Num/"},
    {107, 183, "SysRq"},
    {108, 184, "R.Alt"},
    {127, 197, "Pause"},
    {110, 199, "Home"},
    {111, 200, "Up"},
    {112, 201, "PageUp"},
    {113, 203, "Left"},
    {114, 205, "Right"},
    {115, 207, "End"},
    {116, 208, "Down"},
    {117, 209, "PageDown"},
    {118, 210, "Insert"},
    {119, 211, "Delete"},
    {133, 219, "L.Cmd"},
    {134, 220, "R.Cmd"},
    {135, 221, "AppMenu"},
};

namespace
{
// All 256 names, each with its terminator; key_name points into it.
Tab<char> *names_text = nullptr;
} // namespace

// May run again: it rebuilds everything in place, so name pointers taken from key_name earlier
// must not be kept across a call.
void init_unix_key_tables()
{
  // Without clearing, a second run would find the first row's slot filled and raise the assertion
  // below.
  memset(unix_hid_key_to_scancode, 0, sizeof(unix_hid_key_to_scancode));
  memset(unix_hid_scancode_to_key, 0, sizeof(unix_hid_scancode_to_key));
  for (int j = 0; j < 105; j++)
  {
    const KbdMappedName &e = kbdMappedNames[j];
    // Catches two rows that share a keycode or a key code; the later one would overwrite half of
    // the earlier pair.
    if (unix_hid_key_to_scancode[e.id] != 0 || unix_hid_scancode_to_key[e.hid_id] != 0)
      ZAR_ASSERTF_FAIL("unix_hid_key_to_scancode[kbdMappedNames[j].id]==0 && "
                       "unix_hid_scancode_to_key[kbdMappedNames[j].hid_id]==0",
                       "%d: already inited (%d,%d)", j, unix_hid_key_to_scancode[e.id], unix_hid_scancode_to_key[e.hid_id]);
    unix_hid_key_to_scancode[e.id] = e.hid_id;
    unix_hid_scancode_to_key[e.hid_id] = e.id;
  }
  // Keycode 92 appears in neither column, so it maps to 92. Keycode 2 is not in the table, but key
  // code 2 belongs to "1", so it waits for the next pass.
  for (int i = 1; i < 256; i++)
    if (!unix_hid_key_to_scancode[i] && !unix_hid_scancode_to_key[i])
      unix_hid_key_to_scancode[i] = unix_hid_scancode_to_key[i] = (uint8_t)i;
  // The search only moves forward, as slots below it are taken. Keycode 1 gets key code 0, and
  // keycode 2 gets 84, the next one free.
  int free_key = 0;
  for (int i = 1; i < 256; i++)
  {
    if (unix_hid_key_to_scancode[i]) continue;
    while (free_key < 256 && unix_hid_scancode_to_key[free_key]) free_key++;
    if (free_key >= 256) break;
    unix_hid_key_to_scancode[i] = (uint8_t)free_key;
    unix_hid_scancode_to_key[free_key] = (uint8_t)i;
  }

  const char *names[256];
  // Holds the generated names until they are copied below; "K" with three digits and the
  // terminator takes 5 of the 8 bytes.
  char generated[256][8];
  int total = 0;
  for (int j = 0; j < 256; j++)
  {
    names[j] = nullptr;
    for (const KbdMappedName &e : kbdMappedNames)
      if (e.hid_id == j)
      {
        names[j] = e.name;
        break;
      }
    if (!names[j])
    {
      ZarvoSafeArg arg((int)unix_hid_scancode_to_key[j]);
      ZarvoSafeArg::print_fmt(generated[j], sizeof(generated[j]), "K%03d", &arg, 1);
      names[j] = generated[j];
    }
    total += (int)strlen(names[j]) + 1;
  }
  // Allocated once and reused by later builds, because key_name goes on pointing into it after the
  // function returns.
  if (!names_text) names_text = new (inimem->alloc(sizeof(Tab<char>))) Tab<char>(inimem);
  Tab<char> &text = *names_text;
  text.clear();
  text.reserve(total);
  // Offsets are kept instead of pointers, so key_name is set only when the text has its final
  // address. "K001" for key 0 starts at 0, "Esc" at 5 and "1" at 9, terminators included.
  int offsets[256];
  for (int j = 0; j < 256; j++)
  {
    offsets[j] = (int)text.size();
    text.append((int)strlen(names[j]) + 1, names[j]);
  }
  for (int j = 0; j < 256; j++) key_name[j] = text.data() + offsets[j];
}
} // namespace HumanInput
