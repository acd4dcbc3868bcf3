// GUI shortcut and access-key texts, which come from object properties in
// scene markup. The input up to its first zero is the text; after it, lines
// "name=value" define scene constants for its "@name" references. Key names
// come from fake devices. The text is registered twice: every stored
// combination must hold one to four real key ids followed only by blanks,
// combinations must be stored once, the group must index the table, and the
// second registration must change nothing and give the same group.
#include "fuzzTarget.h"

#include <zaGUI/zar_guiApi.h>

#include <testSupport/fakeInputDevices.h>

#include <string.h>

#include <string>

ZARVO_FUZZ_TARGET(guiShortcut)
{
  zfuzz::setup_engine();
  // The devices and names last for one input, so no other target sees them.
  testsupport::FakeInputDevices devices;
  zagui::register_device_keyboard();
  zagui::register_device_mouse();
  zagui::register_device_joystick(true, nullptr);
  const char *text = reinterpret_cast<const char *>(data);
  const char *zero = static_cast<const char *>(memchr(data, 0, size));
  const std::string keys(text, zero ? size_t(zero - text) : size);
  const std::string consts = zero ? std::string(zero + 1, text + size) : std::string();

  zagui::ObjScene scene(nullptr, 64 << 10);
  for (size_t at = 0; at < consts.size();)
  {
    size_t end = consts.find('\n', at);
    if (end == std::string::npos) end = consts.size();
    const std::string line = consts.substr(at, end - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) scene.addConstant(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str());
    at = end + 1;
  }
  for (bool access : {false, true})
  {
    const int group = access ? scene.regAccesskey(keys.c_str()) : scene.regShortcut(keys.c_str());
    const Tab<zagui::AccessKey> &table = access ? scene.getAccessKeyCombos() : scene.getShortcutCombos();
    const int stored = table.size();
    for (int i = 0; i < stored; i++)
    {
      const zagui::AccessKey &c = table[i];
      int n = 0;
      while (n < 4 && c.keys[n] != zagui::AccessKey::NO_KEY) n++;
      if (n == 0) zfuzz::fail("a combination without a key");
      for (int k = n; k < 4; k++)
        if (c.keys[k] != zagui::AccessKey::NO_KEY) zfuzz::fail("a key after the end of a combination");
      for (int k = 0; k < n; k++)
        if ((c.keys[k] >> 8) < zagui::AccessKey::DEV_KBD || (c.keys[k] >> 8) > zagui::AccessKey::DEV_JOY)
          zfuzz::fail("a key of no device");
      for (int j = 0; j < i; j++)
        if (table[j] == c) zfuzz::fail("a combination stored twice");
    }
    const int last = group < 0 ? -1
                     : access  ? zagui::ObjScene::getOneAccesskeyInGroup(group)
                               : zagui::ObjScene::getOneShortcutInGroup(group);
    if (last >= stored) zfuzz::fail("a group index past the table");
    const int again = access ? scene.regAccesskey(keys.c_str()) : scene.regShortcut(keys.c_str());
    if (again != group || table.size() != stored) zfuzz::fail("a second registration differs");
  }
  zagui::AccessKey::clearDevices();
  return 0;
}
