// The X11 keyboard on the fixture's Xvfb: xdotool types into the focused main
// window, the event loop turns that into window messages, and a logging
// client hears the keys, the layout that setxkbmap and a group switch select,
// and the lock indicators. Focus changes come from XSendEvent, since Xvfb has
// no window manager.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "keyboardDevice.h"

#include <humanInput/keyboardDrv.h>
#include <osApiWrappers/process.h>
#include <osApiWrappers/x11Window.h>
#include <startup/globals.h>
#include <startup/inpDevDrv.h>
#include <startup/mainWndProc.h>

#include <testSupport/fixtureDisplay.h>
#include <testSupport/logRecorder.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <stdlib.h>

#include <string>
#include <vector>

using namespace HumanInput;
using namespace workcycle_internal;

namespace
{
// Types real keys and sends synthetic events to the main window, then compares the exact order of
// the client calls with the expected log. The fixture opens the window, and a test calls create()
// once the layout or library names it needs are in place. pump() runs the event loop and empties
// the log, so each comparison covers just the calls since the previous pump().
struct Client : IGenKeyboardClient
{
  std::vector<std::string> log;
  void attached(IGenKeyboard *) override {}
  void detached(IGenKeyboard *) override {}
  void gkcButtonDown(IGenKeyboard *, int key, bool repeat, wchar_t wc) override
  {
    log.push_back("down " + std::to_string(key) + (repeat ? " repeat" : "") + " " + std::to_string((int)wc));
  }
  void gkcButtonUp(IGenKeyboard *, int key) override { log.push_back("up " + std::to_string(key)); }
  void gkcLayoutChanged(IGenKeyboard *, const char *layout) override { log.push_back(std::string("layout ") + layout); }
  void gkcLocksChanged(IGenKeyboard *, unsigned locks) override { log.push_back("locks " + std::to_string(locks)); }
  void gkcMagicCtrlAltEnd() override {}
  void gkcMagicCtrlAltF() override {}
};
using Heard = std::vector<std::string>;

void run(const std::string &cmd)
{
  // A fatal assertion leaves only this helper: after a failed command the test is marked as failed
  // but its body goes on.
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

struct Keyboard : testing::Test
{
  Display *d = nullptr;
  Window w = 0;
  Client client;
  IGenKeyboardClassDrv *drv = nullptr;
  IGenKeyboard *kbd = nullptr;
  const char *const *defaultLibNames = xkbfile_lib_names;

  void SetUp() override
  {
    ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture";
    ASSERT_TRUE(x11_open_main_window("keyboard test", 200, 150));
    d = get_root_display();
    w = *(Window *)win32_get_main_wnd();
    XSync(d, False);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    // Works off the events that opening and focusing the window caused, before any driver listens.
    idle_loop();
    window_initing = false;
    application_active = zgs_app_active = true;
  }
  void create()
  {
    drv = createWinKeyboardClassDriver();
    ASSERT_NE(drv, nullptr);
    kbd = drv->getDevice(0);
    drv->useDefClient(&client);
  }
  void TearDown() override
  {
    // TearDown also runs when SetUp failed or create() got no driver, hence the null check.
    if (drv) drv->destroy();
    // A test may have pointed this global at an array of its own, which is gone once the test body
    // returns.
    xkbfile_lib_names = defaultLibNames;
    x11_close_main_window();
  }
  Heard pump()
  {
    XSync(d, False);
    idle_loop();
    Heard h;
    h.swap(client.log);
    return h;
  }
  void sendFocus(int type)
  {
    XEvent ev = {};
    ev.xfocus.type = type;
    ev.xfocus.window = w;
    ev.xfocus.mode = NotifyNormal;
    ev.xfocus.detail = NotifyNonlinear;
    // With an event mask of 0 the server delivers the event to the client that created the window.
    XSendEvent(d, w, False, 0, &ev);
  }
  void sendKey(int type, unsigned keycode, unsigned state = 0)
  {
    XEvent ev = {};
    ev.xkey.type = type;
    ev.xkey.display = d;
    ev.xkey.window = w;
    ev.xkey.root = DefaultRootWindow(d);
    ev.xkey.keycode = keycode;
    ev.xkey.state = state;
    ev.xkey.same_screen = True;
    XSendEvent(d, w, False, 0, &ev);
  }
  void lockGroup(int group)
  {
    XkbLockGroup(d, XkbUseCoreKbd, group);
    XSync(d, False);
  }
};
} // namespace

TEST_F(Keyboard, TypedKeysReachTheClientWithTheirCharacters)
{
  create();
  run("xdotool key a Return Left shift+b");
  // Return and Left carry character 0. 66 is a capital B, because Shift is already down when key
  // 48 arrives.
  EXPECT_EQ(pump(), (Heard{"down 30 97", "up 30", "down 28 0", "up 28", "down 203 0", "up 203", "down 42 0", "down 48 66",
                           "up 42", "up 48"}));
  // The server sends no second press of a key that is down: the repeat comes from XSendEvent.
  sendKey(KeyPress, 38);
  sendKey(KeyPress, 38);
  sendKey(KeyRelease, 38);
  EXPECT_EQ(pump(), (Heard{"down 30 97", "down 30 repeat 97", "up 30"}));
  EXPECT_EQ(raw_state_kbd.shifts, 0u);
}

TEST_F(Keyboard, FocusLossReleasesTabAndAlt)
{
  create();
  run("xdotool keydown Tab keydown Alt_L keydown z");
  EXPECT_EQ(pump(), (Heard{"down 15 0", "down 56 0", "down 44 122"}));
  EXPECT_TRUE(raw_state_kbd.isKeyDown(56));
  sendFocus(FocusOut);
  // The server still holds all three keys; the event changes only what the device believes, and it
  // reports the releases itself.
  EXPECT_EQ(pump(), (Heard{"up 15", "up 56"}));
  EXPECT_FALSE(kbd->getRawState().isKeyDown(15));
  EXPECT_TRUE(kbd->getRawState().isKeyDown(44)) << "other keys stay down";
  // The server keeps keys pressed until told otherwise, so they are released here to leave none
  // held for later tests.
  run("xdotool keyup z keyup Alt_L keyup Tab");
  pump();
}

TEST_F(Keyboard, LayoutChangesAreReportedWhenTracked)
{
  // Makes group 0 us and group 1 ru. The lock that follows gives a known start, whatever group was
  // active before.
  run("setxkbmap -layout us,ru");
  lockGroup(0);
  create();
  // Untracked, a key release asks nothing.
  run("xdotool key a");
  EXPECT_EQ(pump(), (Heard{"down 30 97", "up 30"}));

  kbd->enableLayoutChangeTracking(true);
  EXPECT_EQ(pump(), (Heard{"layout us"})) << "turning tracking on always reports";
  lockGroup(1);
  // Bits 13 and 14 of the state hold the XKB group, so 1 << 13 is group 1, the ru entry.
  sendKey(KeyPress, 38, 1 << 13); // the group travels in the event's state
  sendKey(KeyRelease, 38, 1 << 13);
  // Locking the group reports nothing by itself: the device asks for the layout at the key
  // release, so the report follows "up 30".
  EXPECT_EQ(pump(), (Heard{"down 30 1092", "up 30", "layout ru"})) << "the key gives the Cyrillic letter ef";
  main_window_proc(win32_get_main_wnd(), WM_KEY_UP, 38, 0);
  EXPECT_EQ(pump(), (Heard{"up 30"})) << "no change, no report";
  lockGroup(0);
  // Gaining the focus is the other moment at which the device asks for the layout.
  sendFocus(FocusIn);
  EXPECT_EQ(pump(), (Heard{"layout us"}));
  kbd->enableLayoutChangeTracking(false);
  lockGroup(1);
  sendFocus(FocusIn);
  EXPECT_EQ(pump(), (Heard{}));
  // Puts the server back to plain us, which the library test below expects to hear.
  lockGroup(0);
  run("setxkbmap -layout us");
}

TEST_F(Keyboard, LockChangesAreReportedWhenTracked)
{
  create();
  kbd->enableLocksChangeTracking(true);
  EXPECT_EQ(pump(), (Heard{"locks 0"}));
  run("xdotool key Caps_Lock");
  Heard h = pump();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0], "down 58 0");
  EXPECT_EQ(h[1], "up 58");
  // The value for Caps Lock is left open; it must only differ from 0 and follow the same format.
  EXPECT_NE(h[2], "locks 0");
  EXPECT_EQ(h[2].rfind("locks ", 0), 0u);
  run("xdotool key Caps_Lock");
  EXPECT_EQ(pump(), (Heard{"down 58 0", "up 58", "locks 0"}));
  kbd->enableLocksChangeTracking(false);
  // Two taps bring the lock back to off, so the next test can again expect "locks 0".
  run("xdotool key Caps_Lock key Caps_Lock");
  EXPECT_EQ(pump(), (Heard{"down 58 0", "up 58", "down 58 0", "up 58"}));
}

TEST_F(Keyboard, MissingLayoutLibraryOrFunctionOnlySwitchesTrackingOff)
{
  struct Case
  {
    std::vector<const char *> names;
    const char *line; // the line the device logs, or null when tracking works
  };
  // Each list ends with a null pointer. The first fails at loading, the second loads a library
  // that lacks the function, and the third must go on to its second name.
  const Case cases[] = {
      {{"libzarvo_absent.so", nullptr}, "Library libxkbfile.so not found. Layout/locks handlers disabled"},
      {{"libm.so.6", nullptr}, "Function XkbRF_GetNamesProp not found. Layout/locks handlers disabled"},
      {{"libzarvo_absent.so", "libxkbfile.so.1", nullptr}, nullptr}, // the runtime name after the development one
  };
  for (const Case &c : cases)
  {
    testsupport::LogRecorder log({LOGLEVEL_DEBUG});
    xkbfile_lib_names = c.names.data();
    create();
    kbd->enableLayoutChangeTracking(true);
    kbd->enableLocksChangeTracking(true);
    // The key is never released, yet every case hears a first press and not a repeat, because each
    // new driver starts with no key down.
    main_window_proc(win32_get_main_wnd(), WM_KEY_DOWN, 38, 'a');
    Heard h = pump();
    if (c.line)
    {
      EXPECT_EQ(log.withFmt(c.line).size(), 1u) << c.names[0];
      EXPECT_EQ(h, (Heard{"locks 0", "down 30 97"})) << "keys and locks still work";
    }
    else
    {
      EXPECT_TRUE(log.withFmt("Library libxkbfile.so not found. Layout/locks handlers disabled").empty());
      EXPECT_EQ(h, (Heard{"layout us", "locks 0", "down 30 97"}));
    }
    drv->destroy();
    // Keeps TearDown from destroying the same driver again.
    drv = nullptr;
  }
}
