#include <startup/globals.h>
#include <startup/inpDevDrv.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using namespace HumanInput;

namespace
{
std::vector<std::string> calls;

struct Kbd : IGenKeyboard, IGenKeyboardClient
{
  KeyboardRawState st{};
  bool withClient = true;
  IGenKeyboardClient *getClient() const override { return withClient ? (IGenKeyboardClient *)this : nullptr; }
  KeyboardRawState &getRawState() override { return st; }
  void gkcButtonUp(IGenKeyboard *, int key) override
  {
    // The key's bit is already clear when the client hears of it.
    calls.push_back("up" + std::to_string(key) + (st.isKeyDown(key) ? "!" : ""));
  }
};
struct Mouse : IGenMouse, IGenMouseClient
{
  PointingRawState st{};
  IGenMouseClient *getClient() const override { return (IGenMouseClient *)this; }
  PointingRawState &getRawState() override { return st; }
  void gmcMouseButtonUp(IGenMouse *, int b) override { calls.push_back("btn" + std::to_string(b)); }
};
struct KbdDrv : IGenKeyboardClassDrv
{
  std::vector<Kbd *> devs;
  void acquireDevices() override { calls.push_back("acq-kbd"); }
  void destroy() override { calls.push_back("destroy-kbd"); }
  int getDeviceCount() const override { return (int)devs.size(); }
  IGenKeyboard *getDevice(int i) const override { return devs[i]; }
};
struct MouseDrv : IGenMouseClassDrv
{
  Mouse *dev;
  void acquireDevices() override { calls.push_back("acq-mouse"); }
  void destroy() override { calls.push_back("destroy-mouse"); }
  int getDeviceCount() const override { return 1; }
  IGenMouse *getDevice(int) const override { return dev; }
};
} // namespace

TEST(InpDev, ResetReportsPressedKeysAndClearsStates)
{
  Kbd k0, k1;
  k0.st.bitMask[0] = 1u << 5;
  k1.st.bitMask[7] = 1u << 31; // key 255
  k1.st.shifts = 3;
  k0.withClient = false;
  Mouse m;
  m.st.buttons = 0x5;
  m.st.x = 10;
  m.st.deltaZ = 7;
  m.st.button[3].x = 1;
  m.st.button[3].tick = 9;
  KbdDrv kd;
  kd.devs = {&k0, &k1};
  MouseDrv md;
  md.dev = &m;
  global_cls_drv_kbd = &kd;
  global_cls_drv_mouse = &md;
  raw_state_kbd.bitMask[2] = 1;

  calls.clear();
  acquire_all_inpdev();
  reset_all_inpdev(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"acq-kbd", "acq-mouse", "up255", "btn0", "btn2"}));
  EXPECT_EQ(k0.st.bitMask[0], 0u);
  EXPECT_EQ(k1.st.shifts, 0u);
  EXPECT_EQ(raw_state_kbd.bitMask[2], 0u);
  EXPECT_EQ(m.st.buttons, 0u);
  EXPECT_EQ(m.st.deltaZ, 0);
  EXPECT_EQ(m.st.x, 10); // the pointer stays
  EXPECT_EQ(m.st.button[3].x, 0);
  EXPECT_EQ(m.st.button[3].tick, 9);

  calls.clear();
  k1.st.bitMask[0] = 1;
  reset_all_inpdev(false);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(k1.st.bitMask[0], 0u);

  destroy_all_inpdev();
  EXPECT_EQ(calls, (std::vector<std::string>{"destroy-kbd", "destroy-mouse"}));
  EXPECT_EQ(global_cls_drv_kbd, nullptr);
  EXPECT_EQ(global_cls_drv_mouse, nullptr);
  acquire_all_inpdev(); // no drivers: nothing to call
}
