// Where queued input meets the objects: the pointer, wheel, keyboard and
// joystick offers of the frame pass. Nothing routes to behaviours yet, so
// every offer answers "not consumed" and the frame pass hands each event on
// to the host's input callback.
#include <zaGUI/objScene.h>

namespace zagui
{
bool ObjScene::mouseEventStart(short, short, int, int, int, bool)
{
  return false;
}

bool ObjScene::mouseWheelStart(short, short, int, bool)
{
  return false;
}

bool ObjScene::kbdEventStart(int, int)
{
  return false;
}

bool ObjScene::joystickEventStart(HumanInput::IGenJoystick *, int, int, bool, const HumanInput::ButtonBits &)
{
  return false;
}
} // namespace zagui
