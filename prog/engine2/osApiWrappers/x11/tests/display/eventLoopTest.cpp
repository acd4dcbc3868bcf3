// The event loop on the fixture's Xvfb: events that a second client sends to
// the main window come out of idle_loop as the engine's window messages, the
// window manager's ping is answered, close requests end the program unless
// the GUI manager refuses, and selection requests are answered from our copy
// of the clipboard text.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <osApiWrappers/clipboard.h>
#include <osApiWrappers/x11Window.h>

#include <osApiWrappers/aux_/x11State.h>

#include <osApiWrappers/process.h>
#include <osApiWrappers/wndProc.h>
#include <startup/globals.h>
#include <startup/mainWndProc.h>

#include <testSupport/fixtureDisplay.h>
#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <string.h>

#include <string>
#include <vector>

// Set once XInitThreads has run; read before this program makes any X call.
extern "C" void *_Xglobal_lock;

namespace
{
// One message as the recorder saw it. w is unsigned, so an expected wheel step of -100 has to be
// cast to uintptr_t before it compares equal.
struct Msg
{
  unsigned msg;
  uintptr_t w;
  intptr_t l;
  bool operator==(const Msg &o) const { return msg == o.msg && w == o.w && l == o.l; }
};
std::ostream &operator<<(std::ostream &o, const Msg &m)
{
  // w is shown signed, so a failed comparison prints a downward wheel step as -100 and not as a
  // huge number.
  return o << "{" << m.msg << ", " << (intptr_t)m.w << ", " << m.l << "}";
}

// Records every message the window procedure offers to its components.
struct Recorder : IWndProcComponent
{
  void *window = nullptr;
  std::vector<Msg> msgs;
  RetCode process(void *wnd, unsigned msg, uintptr_t w, intptr_t l, intptr_t &) override
  {
    window = wnd;
    msgs.push_back({msg, w, l});
    return PASS_ON;
  }
};

// The other client, which sends events to our window and asks for selections.
struct OtherClient
{
  // A connection of its own, so the server treats requests made here as another client's, even
  // though both ends live in one process and one thread.
  Display *d = XOpenDisplay(nullptr);
  Window self = 0, target = 0;
  OtherClient(Window our_window) : target(our_window)
  {
    self = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  }
  ~OtherClient()
  {
    XDestroyWindow(d, self);
    XCloseDisplay(d);
  }
  // With an empty mask the server delivers the event to the client that created the target window,
  // whatever that client selected. The event is taken by value because its window is overwritten
  // here. The sync makes sure the server has handled it before the test pumps the main window's
  // loop.
  void send(XEvent ev, long mask = 0)
  {
    ev.xany.window = target;
    XSendEvent(d, target, False, mask, &ev);
    XSync(d, False);
  }
  // The keycode comes from the server's own keyboard map, and state carries the modifiers: XK_a
  // with ShiftMask keeps the keycode of a but yields the text A.
  void key(int type, KeySym sym, unsigned state = 0)
  {
    XEvent ev = {};
    ev.xkey.type = type;
    ev.xkey.display = d;
    ev.xkey.root = DefaultRootWindow(d);
    ev.xkey.keycode = XKeysymToKeycode(d, sym);
    ev.xkey.state = state;
    ev.xkey.same_screen = True;
    send(ev);
  }
  void button(int type, unsigned b)
  {
    XEvent ev = {};
    ev.xbutton.type = type;
    ev.xbutton.button = b;
    ev.xbutton.same_screen = True;
    send(ev);
  }
  // Enough for events of which the loop reads nothing but the type, such as MotionNotify and
  // LeaveNotify.
  void plain(int type)
  {
    XEvent ev = {};
    ev.type = type;
    send(ev);
  }
  void focus(int type, int mode, int detail)
  {
    XEvent ev = {};
    ev.xfocus.type = type;
    ev.xfocus.mode = mode;
    ev.xfocus.detail = detail;
    send(ev);
  }
  // The loop tells a ping from a close request by data.l[0]. Atoms belong to the server, not to a
  // connection, so one interned here equals the one the main window stored.
  void client_message(Atom first)
  {
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)first;
    ev.xclient.data.l[1] = 1234; // the ping's time stamp
    send(ev);
  }
  Atom atom(const char *name) { return XInternAtom(d, name, False); }

  // Asks for a selection in a target and waits for the answer while the
  // main thread's loop runs; the answer's property and its content.
  struct Answer
  {
    // None here means the owner refused; type, format, items and data then keep their empty
    // values.
    Atom property = 0, type = 0;
    int format = 0;
    std::vector<unsigned char> data;
    unsigned long items = 0;
  };
  // Plays both sides on one thread: the request goes out on this connection, idle_loop answers it
  // on the main window's connection, and the poll repeats until the notification is back. Blocking
  // in XNextEvent here would hang, since nobody would then run the loop that answers.
  Answer convert(Atom selection, Atom target_atom)
  {
    Atom prop = atom("OTHER_PROP");
    XConvertSelection(d, selection, target_atom, prop, self, CurrentTime);
    XSync(d, False);
    Answer a;
    XEvent ev;
    if (!testsupport::poll_until(
            [&]
            {
              workcycle_internal::idle_loop();
              // Takes just the SelectionNotify out of the queue; other events for this client stay
              // there.
              return XCheckTypedWindowEvent(d, self, SelectionNotify, &ev);
            }))
    {
      ADD_FAILURE() << "no SelectionNotify";
      return a;
    }
    a.property = ev.xselection.property;
    if (a.property == None) return a;
    unsigned long left = 0;
    unsigned char *data = nullptr;
    // Passing True deletes the property once it is read whole, so the next conversion, which
    // reuses the same name, can't pick up old content. The length is counted in 32-bit units.
    XGetWindowProperty(d, self, prop, 0, 1 << 20, True, AnyPropertyType, &a.type, &a.format, &a.items, &left, &data);
    // Xlib hands out format 32 items as longs, whatever their size on the wire. Two atoms
    // therefore take 16 bytes where long has 8, while 8 items of format 8 take 8 bytes.
    size_t bytes = a.format == 32 ? a.items * sizeof(long) : a.items * (a.format / 8);
    if (data) a.data.assign(data, data + bytes), XFree(data);
    return a;
  }
};

// Opens the main window for each test and listens to its messages. The start-up events are pumped
// out before the recorder is added, so a test's first drain isn't mixed with them.
struct EventLoop : testing::Test
{
  Recorder rec;
  Display *d = nullptr;
  Window w = 0;

  void SetUp() override
  {
    ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
    ASSERT_TRUE(x11_open_main_window("event loop test"));
    d = workcycle_internal::get_root_display();
    w = *(Window *)win32_get_main_wnd();
    // Waits until the server has processed the mapping, so that its events are there for the loop
    // call below.
    XSync(d, False);
    workcycle_internal::idle_loop(); // map and expose traffic
    add_wnd_proc_component(&rec);
    workcycle_internal::window_initing = false;
    // The loop drops pointer motion while the application is inactive, so each test starts from
    // the active state.
    workcycle_internal::application_active = zgs_app_active = true;
  }
  // The recorder is a member of the fixture and a test's GUI manager is a local of its body, so
  // both are unhooked from the globals before the window is closed.
  void TearDown() override
  {
    del_wnd_proc_component(&rec);
    workcycle_internal::window_initing = true;
    workcycle_internal::application_active = zgs_app_active = true;
    zarvo_gui_manager = nullptr;
    x11_close_main_window();
  }
  // Pumps the loop, then empties the recorder by the swap, so each call returns just the messages
  // since the previous one.
  std::vector<Msg> drain()
  {
    workcycle_internal::idle_loop();
    std::vector<Msg> m;
    m.swap(rec.msgs);
    return m;
  }
};

// Its refusal makes the loop leave the close request before the window is destroyed; the counter
// proves that the question was really put.
struct RefusingManager : IZarvoGuiManager
{
  int asked = 0;
  bool canCloseNow() override
  {
    asked++;
    return false;
  }
};
} // namespace

TEST(XThreads, InitialisedBeforeTheFirstXlibCall)
{
  // The constructor in x11State.cpp has run before main, so this needs neither the fixture nor a
  // display.
  EXPECT_NE(_Xglobal_lock, nullptr);
}

TEST_F(EventLoop, KeysButtonsWheelAndMotionBecomeWindowMessages)
{
  OtherClient other(w);
  const unsigned a = XKeysymToKeycode(other.d, XK_a), shift = XKeysymToKeycode(other.d, XK_Shift_L),
                 left = XKeysymToKeycode(other.d, XK_Left);
  other.key(KeyPress, XK_a);
  other.key(KeyRelease, XK_a);
  other.key(KeyPress, XK_a, ShiftMask);
  other.key(KeyPress, XK_Shift_L);
  other.key(KeyPress, XK_Left);
  other.button(ButtonPress, 1);
  other.button(ButtonRelease, 1);
  other.button(ButtonPress, 3);
  other.button(ButtonPress, 2);
  other.button(ButtonPress, 4);
  other.button(ButtonRelease, 4);
  other.button(ButtonPress, 5);
  other.button(ButtonRelease, 5);
  other.button(ButtonPress, 6);
  other.button(ButtonPress, 7);
  other.button(ButtonPress, 9);
  other.button(ButtonRelease, 9);
  other.plain(MotionNotify);
  other.plain(LeaveNotify);
  // 19 events give 17 messages, as the two wheel releases are dropped. Wheel buttons 4 and 5
  // become 100 and -100, buttons 6 and 7 count as index 0, and button 9 becomes 9 - 5 = 4. Shift
  // and Left produce no text, hence their 0.
  EXPECT_EQ(drain(), (std::vector<Msg>{
                         // the wheel buttons' releases are no button's
                         {7, a, 'a'},
                         {8, a, 0},
                         {7, a, 'A'},
                         {7, shift, 0},
                         {7, left, 0},
                         {4, 0, 0},
                         {5, 0, 0},
                         {4, 1, 0},
                         {4, 2, 0},
                         {6, 100, 0},
                         {6, (uintptr_t)-100, 0},
                         {4, 0, 0},
                         {4, 0, 0},
                         {4, 4, 0},
                         {5, 4, 0},
                         {3, 0, 0},
                         {3, 0, 0},
                     }));
  // Components get a pointer to the Window variable, not the window id itself.
  EXPECT_EQ(rec.window, (void *)win32_get_main_wnd());
}

TEST_F(EventLoop, KeyTextLongerThanTheFirstBufferIsLookedUpAgain)
{
  // An input method committing 40 bytes answers a smaller buffer with
  // XBufferOverflow and the size it needs.
  static std::vector<int> sizes;
  // Static so that the lambda can reach it without a capture, which it needs to convert to a plain
  // function pointer. Being static, it has to be emptied for a repeated run.
  sizes.clear();
  auto lookup = [](XIC, XKeyPressedEvent *, char *buf, int bytes, KeySym *sym, Status *status) -> int
  {
    // Two bytes for U+00E9 and 38 digits make 40. The literal is split because a digit right after
    // \xA9 would be read as part of the hex escape.
    static const char text[] = "\xC3\xA9"
                               "23456789012345678901234567890123456789";
    sizes.push_back(bytes);
    *sym = NoSymbol;
    int len = (int)strlen(text);
    if (bytes < len)
    {
      *status = XBufferOverflow;
      return len;
    }
    memcpy(buf, text, len);
    *status = XLookupChars;
    return len;
  };
  x11_utf8_lookup = lookup;
  OtherClient other(w);
  other.key(KeyPress, XK_F5);
  std::vector<Msg> msgs = drain();
  x11_utf8_lookup = &Xutf8LookupString;
  EXPECT_EQ(msgs, (std::vector<Msg>{{7, XKeysymToKeycode(other.d, XK_F5), 0xE9}}));
  // First the 32 bytes of the fixed buffer, then the 40 asked for plus one.
  EXPECT_EQ(sizes, (std::vector<int>{32, 41}));
}

// The key message carries the text's first whole character, also above
// U+FFFF; a cut-off sequence gives none.
TEST_F(EventLoop, KeyTextGivesItsFirstWholeCharacter)
{
  // The lookup reads this when the loop handles the key, so each case sets it before its drain.
  static const char *text = nullptr;
  auto lookup = [](XIC, XKeyPressedEvent *, char *buf, int bytes, KeySym *sym, Status *status) -> int
  {
    const int len = (int)strlen(text);
    *sym = NoSymbol;
    if (bytes < len)
    {
      *status = XBufferOverflow;
      return len;
    }
    memcpy(buf, text, len);
    *status = XLookupChars;
    return len;
  };
  // With the trailing x the conversion stops for lack of room after one character, which still
  // counts as a result. The cut-off sequence writes no character, so the message carries 0.
  const struct
  {
    const char *text;
    intptr_t got;
  } cases[] = {
      {"\xF0\x9F\x98\x80", 0x1F600},  // outside the basic plane
      {"\xF0\x9F\x98\x80x", 0x1F600}, // followed by more
      {"\xE2\x82\xAC", 0x20AC},
      {"\xF0\x9F", 0}, // cut off
  };
  x11_utf8_lookup = lookup;
  OtherClient other(w);
  const unsigned f5 = XKeysymToKeycode(other.d, XK_F5);
  for (const auto &c : cases)
  {
    text = c.text;
    other.key(KeyPress, XK_F5);
    EXPECT_EQ(drain(), (std::vector<Msg>{{7, f5, c.got}})) << c.got;
  }
  x11_utf8_lookup = &Xutf8LookupString;
}

TEST_F(EventLoop, FocusActivatesAndDeactivatesUnlessAGrabCausedIt)
{
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  OtherClient other(w);
  other.focus(FocusOut, NotifyGrab, NotifyAncestor);
  // NotifyInferior means the focus went to a child of the window, so the application still has it.
  other.focus(FocusOut, NotifyNormal, NotifyInferior);
  EXPECT_TRUE(drain().empty());
  EXPECT_TRUE(workcycle_internal::application_active);

  other.focus(FocusOut, NotifyNormal, NotifyAncestor);
  EXPECT_EQ(drain(), (std::vector<Msg>{{1, 0, 0}}));
  EXPECT_FALSE(workcycle_internal::application_active);
  EXPECT_FALSE(zgs_app_active);

  other.plain(MotionNotify); // inactive: nothing
  other.focus(FocusIn, NotifyUngrab, NotifyAncestor);
  EXPECT_TRUE(drain().empty());

  other.focus(FocusIn, NotifyNormal, NotifyNonlinear);
  EXPECT_EQ(drain(), (std::vector<Msg>{{1, 1, 0}}));
  EXPECT_TRUE(workcycle_internal::application_active && zgs_app_active);
  // One record for each real change; the ignored focus events add none.
  EXPECT_EQ(log.withFmt("activate-").size(), 1u);
  EXPECT_EQ(log.withFmt("activate").size(), 1u);
}

TEST_F(EventLoop, PingGoesBackToTheRootAndARefusedCloseIsIgnored)
{
  OtherClient other(w);
  // The loop sends the ping's answer to the root window under the substructure masks, so this
  // client must select them there, and the sync must put that in force before the ping goes out.
  XSelectInput(other.d, DefaultRootWindow(other.d), SubstructureNotifyMask);
  XSync(other.d, False);
  other.client_message(other.atom("_NET_WM_PING"));
  workcycle_internal::idle_loop();
  XSync(d, False);
  XEvent ev = {};
  ASSERT_TRUE(testsupport::poll_until([&] { return XCheckTypedEvent(other.d, ClientMessage, &ev); }));
  EXPECT_EQ(ev.xclient.window, DefaultRootWindow(other.d));
  EXPECT_EQ((Atom)ev.xclient.data.l[0], other.atom("_NET_WM_PING"));
  EXPECT_EQ(ev.xclient.data.l[1], 1234);

  RefusingManager manager;
  zarvo_gui_manager = &manager;
  other.client_message(other.atom("WM_DELETE_WINDOW"));
  drain();
  EXPECT_EQ(manager.asked, 1);
}

TEST_F(EventLoop, CloseRequestEndsTheProgramWithCodeZero)
{
  // The child process starts the test program afresh and opens its own display connection, instead
  // of sharing the parent's socket after a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        OtherClient other(w);
        other.client_message(other.atom("WM_DELETE_WINDOW"));
        for (;;) workcycle_internal::idle_loop();
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(EventLoop, SelectionsAreServedFromOurCopyUntilBothAreLost)
{
  // Clears the owner and the cut buffer that may remain from earlier, so the checks below see the
  // effect of this test's text alone.
  XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), None, CurrentTime);
  XDeleteProperty(d, DefaultRootWindow(d), XA_CUT_BUFFER0);
  const std::string text = "ours \xE2\x82\xAC";
  ASSERT_TRUE(clipboard::set_clipboard_utf8_text(text.c_str()));
  OtherClient other(w);
  Atom clip = other.atom("CLIPBOARD"), utf8 = other.atom("UTF8_STRING");

  auto targets = other.convert(clip, other.atom("TARGETS"));
  ASSERT_NE(targets.property, (Atom)None);
  EXPECT_EQ(targets.type, XA_ATOM);
  ASSERT_EQ(targets.items, 2u);
  const long *atoms = (const long *)targets.data.data();
  EXPECT_EQ((Atom)atoms[0], other.atom("TARGETS"));
  EXPECT_EQ((Atom)atoms[1], utf8);

  // UTF8_STRING is the one text target served, so a request for the Latin-1 STRING is refused
  // instead of left waiting.
  auto refused = other.convert(clip, XA_STRING);
  EXPECT_EQ(refused.property, (Atom)None);

  auto got = other.convert(XA_PRIMARY, utf8);
  EXPECT_EQ(got.type, utf8);
  EXPECT_EQ(std::string(got.data.begin(), got.data.end()), text);

  // The text never goes through the root's cut buffer.
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char *data = nullptr;
  XGetWindowProperty(d, DefaultRootWindow(d), XA_CUT_BUFFER0, 0, 1024, False, AnyPropertyType, &type, &format, &n, &left, &data);
  if (data) XFree(data);
  // A type of None means the property does not exist at all, which is stronger than its being
  // empty.
  EXPECT_EQ(type, (Atom)None);

  // Losing PRIMARY keeps CLIPBOARD served; losing both frees the copy.
  int len = 0;
  // Taking a selection makes the server send SelectionClear to the former owner; the drain passes
  // it on to the clipboard code, so the sync has to come before it.
  XSetSelectionOwner(other.d, XA_PRIMARY, other.self, CurrentTime);
  XSync(other.d, False);
  drain();
  EXPECT_EQ(other.convert(clip, utf8).type, utf8);
  EXPECT_EQ(clipboard_private::owned_utf8_text(XA_PRIMARY, len), nullptr);
  XSetSelectionOwner(other.d, clip, other.self, CurrentTime);
  XSync(other.d, False);
  drain();
  EXPECT_EQ(clipboard_private::owned_utf8_text(clip, len), nullptr);
}
