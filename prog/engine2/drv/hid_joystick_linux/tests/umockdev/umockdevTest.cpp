// The joysticks on the real libudev, under umockdev-run: x360pad.umockdev
// describes one pad node for udev, and x360pad.ioctl holds its answers to
// the evdev queries as a recording would, in the order the driver asks them
// (the watcher's id and name; the device's capabilities and axis ranges; then
// per refresh the six axes, the hat and the keys). Its four refreshes are a
// pad at rest, then stick right with the hat up and A held, then the right
// trigger with B, then all released.
#include <humanInput/compositeJoystick.h>
#include <humanInput/joystickDrv.h>
#include <startup/inpDevDrv.h>

#include <gtest/gtest.h>

#include <stdlib.h>

using namespace HumanInput;

namespace
{
struct Client : IGenJoystickClient
{
  int changes = 0;
  void attached(IGenJoystick *) override {}
  void detached(IGenJoystick *) override {}
  void stateChanged(IGenJoystick *, int) override { changes++; }
};
} // namespace

TEST(Umockdev, CompositeFollowsTheRecordedPad)
{
  ASSERT_NE(getenv("UMOCKDEV_DIR"), nullptr) << "runs under umockdev-run";
  IGenJoystickClassDrv *evdev = createJoystickClassDriver(false, true);
  ASSERT_NE(evdev, nullptr) << "libudev under umockdev";
  CompositeJoystickClassDriver *cmp = CompositeJoystickClassDriver::create();
  cmp->addClassDrv(evdev, true);
  Client client;
  cmp->useDefClient(&client);
  cmp->enable(true);

  cmp->updateDevices(); // the queued add: the pad is built and refreshed at rest
  IGenJoystick *joy = cmp->getDefaultJoystick();
  ASSERT_EQ(cmp->getRealDeviceCount(false), 1);
  EXPECT_STREQ(cmp->getRealDeviceName(0), "X360 Pad");
  EXPECT_STREQ(cmp->getRealDeviceID(0), "045E:028E");
  EXPECT_EQ(joy->getButtonCount(), 29);
  EXPECT_STREQ(joy->getButtonName(12), "J1:Button13");
  EXPECT_STREQ(joy->getAxisName(0), "J1:X360 Pad:Axis1");
  EXPECT_STREQ(cmp->getNativeButtonName(12), "CROSS");
  EXPECT_STREQ(cmp->getNativeAxisName(5), "R.Trigger");
  EXPECT_FALSE(joy->getRawState().buttons.isAny());

  cmp->updateDevices();
  const JoystickRawState &st = joy->getRawState();
  EXPECT_TRUE(st.buttons.get(12)) << "CROSS";
  EXPECT_TRUE(st.buttons.get(18)) << "LS.Right";
  EXPECT_TRUE(st.buttons.get(0)) << "D.Up";
  EXPECT_EQ(st.x, 32000);
  EXPECT_EQ(st.povAngle[0], 0);
  EXPECT_TRUE(raw_state_joy.buttons.get(12));

  cmp->updateDevices();
  EXPECT_TRUE(st.buttons.get(13)) << "CIRCLE";
  EXPECT_TRUE(st.buttons.get(17)) << "R2";
  EXPECT_FALSE(st.buttons.get(12));
  EXPECT_EQ(st.slider1, 32000);
  EXPECT_EQ(st.povAngle[0], -1);

  cmp->updateDevices();
  EXPECT_FALSE(st.buttons.isAny());
  EXPECT_EQ(client.changes, 3);
  EXPECT_TRUE(joy->isConnected());
  cmp->destroy();
}
