// The main window procedure: a component that handles a message takes it
// whole; activation acquires or resets the input devices and, outside the
// video start-up, flips the application's active flags once.
#include <startup/globals.h>
#include <startup/inpDevDrv.h>
#include <startup/mainWndProc.h>

#include <osApiWrappers/wndProc.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace HumanInput;
using namespace workcycle_internal;

namespace
{
std::vector<std::string> calls;

// Records only acquireDevices(), so the log counts how often activation reached the driver.
struct MouseDrv : IGenMouseClassDrv
{
  void enable(bool) override {}
  void acquireDevices() override { calls.push_back("acquire"); }
  void unacquireDevices() override {}
  void destroy() override {}
  void refreshDeviceList() override {}
  int getDeviceCount() const override { return 0; } // a reset walks no device
  void updateDevices() override {}
  IGenMouse *getDevice(int) const override { return nullptr; }
  void useDefClient(IGenMouseClient *) override {}
};

// Claims the one message number in claims and passes on the others. The default 0 matches none of
// the messages the tests send.
struct Claimer : IWndProcComponent
{
  unsigned claims = 0;
  RetCode process(void *, unsigned msg, uintptr_t, intptr_t, intptr_t &result) override
  {
    if (msg != claims) return PASS_ON;
    // Differs from the 0 that the procedure returns by itself, so a test can tell who answered.
    result = 42;
    return STOP_HANDLED;
  }
};

struct MainWndProc : testing::Test
{
  MouseDrv drv;
  Claimer claimer;
  MainWndProc()
  {
    global_cls_drv_mouse = &drv;
    // Registered by address, so the destructor has to take it out again while the member still
    // exists.
    add_wnd_proc_component(&claimer);
    calls.clear();
  }
  ~MainWndProc()
  {
    del_wnd_proc_component(&claimer);
    global_cls_drv_mouse = nullptr;
    // Restores the global flags to the values the tests start from: the first one expects
    // application_active to be true before it changes anything.
    window_initing = true;
    application_active = zgs_app_active = true;
  }
};
} // namespace

TEST_F(MainWndProc, ActivationFlipsTheFlagsOnceOutsideTheVideoStartUp)
{
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  // During the video start-up the devices follow, the flags do not.
  EXPECT_EQ(main_window_proc(nullptr, WM_ACTIVATE, 0, 0), 0);
  EXPECT_TRUE(application_active);

  window_initing = false;
  main_window_proc(nullptr, WM_ACTIVATE, 0, 0);
  // The repeated deactivation must change nothing, which the single "activate-" line below
  // confirms.
  main_window_proc(nullptr, WM_ACTIVATE, 0, 0);
  EXPECT_FALSE(application_active);
  EXPECT_FALSE(zgs_app_active);
  // Codes 2 and 1 both activate and both acquire, but only the first finds the flags off. With
  // code 7 that makes three acquisitions.
  main_window_proc(nullptr, WM_ACTIVATE, 2, 0);
  main_window_proc(nullptr, WM_ACTIVATE, 1, 0);
  EXPECT_TRUE(application_active && zgs_app_active);
  main_window_proc(nullptr, WM_ACTIVATE, 7, 0); // only acquires
  EXPECT_EQ(calls, (std::vector<std::string>{"acquire", "acquire", "acquire"}));
  EXPECT_EQ(log.withFmt("activate-").size(), 1u);
  EXPECT_EQ(log.withFmt("activate").size(), 1u);
}

TEST_F(MainWndProc, AHandlingComponentTakesTheMessageAndGivesTheResult)
{
  window_initing = false;
  claimer.claims = WM_ACTIVATE;
  // A claimed activation gets no further: the flags stay on and no device is acquired.
  EXPECT_EQ(main_window_proc(nullptr, WM_ACTIVATE, 0, 0), 42);
  EXPECT_TRUE(application_active);
  EXPECT_TRUE(calls.empty());
  claimer.claims = WM_KEY_DOWN;
  // Key up is not the claimed message, so it passes the component and gets the procedure's own 0.
  EXPECT_EQ(main_window_proc(nullptr, WM_KEY_UP, 5, 0), 0);
  EXPECT_EQ(main_window_proc(nullptr, WM_KEY_DOWN, 5, 0), 42);
}
