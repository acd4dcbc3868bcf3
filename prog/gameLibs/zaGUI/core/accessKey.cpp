// The key model as the frame pass feeds it. It keeps no key state yet: the
// calls sit where the frame pass sees keys, buttons and the mouse change.
#include <zaGUI/accessKey.h>

namespace zagui
{
void AccessKey::onKbdKeyDown(int, int, wchar_t) {}
void AccessKey::onKbdKeyUp(int, int) {}
void AccessKey::onKbdClrSymbol(int) {}
int AccessKey::getKeyChar(int)
{
  return 0;
}
void AccessKey::setMouseState(int) {}
int AccessKey::getMouseState()
{
  return 0;
}
void AccessKey::onJoyKeyDown(int, int) {}
void AccessKey::onJoyKeyUp(int, int) {}
const HumanInput::ButtonBits &AccessKey::getKeys(int)
{
  return HumanInput::ButtonBits::ZERO;
}
void AccessKey::clearDevices() {}
} // namespace zagui
