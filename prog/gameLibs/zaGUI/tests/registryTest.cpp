// Behaviour, render-element and effect registries, and the standard
// registrations of the host's start sequence.
#include "guiTestEnv.h"

#include "stdBhvBase.h"

#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>

#include <string>

using namespace zagui;

namespace
{
// Registers as the standard behaviours do: by its name, taking its mask.
struct TestBhv final : StdBhvBase
{
  // The mask defaults to 0, so a test that only checks names and ids subscribes to no events.
  explicit TestBhv(const char *n, uint32_t m = 0) : StdBhvBase(n, m) {}
};
} // namespace

// The second registration is refused by its result alone: the count, the id and the log stay as
// the first one left them. The registry hands back the very pointer it was given, which is why the
// behaviours here are static.
TEST(Registries, SingletonTwiceIsRegisteredOnce)
{
  testsupport::LogRecorder log({zar_log_tag("ZGUI")});
  static TestBhv bhv("reg-test-twice");
  // The registry is shared by the whole process, so the count is compared with its value before
  // the call and not with a fixed number.
  int before = get_gui_behaviour_count();
  EXPECT_TRUE(register_gui_behaviour(&bhv));
  EXPECT_FALSE(register_gui_behaviour(&bhv));
  EXPECT_EQ(get_gui_behaviour_count(), before + 1);
  EXPECT_EQ(get_gui_behaviour(bhv.id), &bhv);
  EXPECT_EQ(get_gui_behaviour_id("REG-TEST-TWICE"), bhv.id);
  EXPECT_STREQ(bhv.getBhvNameSlow(), "reg-test-twice");
  // Matched by the unexpanded format string; one record for two calls shows that the refused call
  // logs no registration.
  EXPECT_EQ(log.withFmt("register bhv: %s as #%d").size(), 1u);
  EXPECT_TRUE(unregister_gui_behaviour(&bhv));
  EXPECT_FALSE(unregister_gui_behaviour(&bhv));
}

// An id belongs to the name and outlives the object that took it. While a is registered b is
// refused; once a is gone the slot reads as null, and b then gets the same id back.
TEST(Registries, ReRegistrationUnderTheSameNameReusesTheId)
{
  static TestBhv a("reg-test-reuse"), b("reg-test-reuse");
  ASSERT_TRUE(register_gui_behaviour(&a));
  int id = a.id;
  EXPECT_FALSE(register_gui_behaviour(&b)); // a holds the name's id
  EXPECT_TRUE(unregister_gui_behaviour(&a));
  EXPECT_EQ(get_gui_behaviour(id), nullptr);
  EXPECT_TRUE(register_gui_behaviour(&b));
  EXPECT_EQ(b.id, id);
  EXPECT_EQ(get_gui_behaviour(id), &b);
  unregister_gui_behaviour(&b);
}

TEST(Registries, UnknownNamesAndTheNoneEffect)
{
  // Deleting the scene leaves the registrations in place, and the lookups below rely on them.
  delete guitest::host_select_scene(nullptr, 4096); // registers; the scene is not needed
  testsupport::LogRecorder log({LOGLEVEL_ERR});
  EXPECT_EQ(get_gui_behaviour_id("no-such-bhv"), -1);
  EXPECT_TRUE(log.hasText("can't find bhv: <no-such-bhv>"));
  // Cleared so that the empty check covers the "NONE" lookup alone: that name gives -1 silently,
  // while an unknown name gives -1 with an error.
  log.clear();
  EXPECT_EQ(get_gui_effect_id("NONE"), -1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(get_gui_effect_id("no-such-effect"), -1);
  EXPECT_TRUE(log.hasText("can't find effect: <no-such-effect>"));
  EXPECT_EQ(get_gui_effect_id("FADE"), get_gui_effect_id("fade"));
}

TEST(Registries, HostSequenceTwiceGivesTheStandardIdsAndMasks)
{
  ObjScene *scene = guitest::host_select_scene(nullptr, 4096);
  // Added between the two runs of the start sequence, to show that the second run keeps the ids of
  // names added at run time.
  int runtimeProp = add_prop_name_id("host-twice-prop");
  int bhvCount = get_gui_behaviour_count(), effectCount = get_gui_effect_count();
  // The old scene goes in and the result replaces it; the scene count of 1 below shows that the
  // two do not coexist.
  scene = guitest::host_select_scene(scene, 4096);
  EXPECT_EQ(get_gui_behaviour_count(), bhvCount);
  EXPECT_EQ(get_gui_effect_count(), effectCount);
  EXPECT_EQ(get_prop_name_id("host-twice-prop"), runtimeProp);
  EXPECT_EQ(ObjScene::getSceneCount(), 1);
  scene->createEmptyScene();
  EXPECT_EQ(scene->getRootPos(), (IPoint2{10, 20}));
  EXPECT_EQ(scene->getRootSize(), (IPoint2{1280, 720}));
  EXPECT_EQ(scene->getStrTableSize(), 4096);

  // A selection, so the ids have gaps. Each row pins the id and the event mask; the ids follow
  // from the registration order, so a behaviour inserted in the middle shifts the rows after it.
  struct
  {
    const char *name;
    int id;
    uint32_t events;
  } std_bhv[] = {{"accesskey", 0, 0x20000},
                 {"button", 2, 0x280070B3},
                 {"dropdown-select", 4, 0x619940FF},
                 {"select", 8, 0x381B20B7},
                 {"window-size", 11, 0xC5},
                 {"listbox+slide", 15, 0x219B00BF},
                 {"drag", 23, 0},
                 {"ScrollBox", 25, 0x61930139},
                 {"spinnerListBox", 33, 0x289900BF},
                 {"OverflowScroller", 35, 0x1000000},
                 {"screenStick", 39, 0x210005},
                 {"basicSize", 40, 0x8000},
                 {"shakeRotation", 50, 0x8000},
                 {"effects", 51, 0x810000}};
  for (auto &c : std_bhv)
  {
    EXPECT_EQ(get_gui_behaviour_id(c.name), c.id) << c.name;
    IBehaviour *b = get_gui_behaviour(c.id);
    // Fatal to the test, since the mask is read through this pointer next.
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(b, get_std_behaviour(c.name));
    EXPECT_EQ(b->events, c.events) << c.name;
  }
  // The position in this array is the expected id, 0 for "fade" up to 6 for "sector".
  const char *effects[] = {"fade", "blend", "pblend", "flash", "expand", "move", "sector"};
  for (int i = 0; i < 7; i++)
  {
    EXPECT_EQ(get_gui_effect_id(effects[i]), i);
    EXPECT_EQ(get_gui_effect(i), get_std_effect(effects[i]));
  }
  EXPECT_EQ(get_gui_rendelem_type("root"), 0);
  EXPECT_EQ(get_gui_rendelem_type("ROTATIONFG"), 21);
  EXPECT_EQ(get_gui_rendelem_type(nullptr), 0);
  delete scene;
}

TEST(Registries, RenderElementTypesAndCreation)
{
  delete guitest::host_select_scene(nullptr, 4096);
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  {
    // Lives for this one lookup, so that the fatal report of an unknown name is recorded here. The
    // lookup still returns a type, that of "root".
    testsupport::FatalRecorder fatal;
    EXPECT_EQ(get_gui_rendelem_type("no-such-element"), get_gui_rendelem_type("root"));
    EXPECT_EQ(fatal.messages(), std::vector<std::string>{"not exist element: 'no-such-element'"});
  }
  int transparent = get_gui_rendelem_type("Transparent");
  EXPECT_EQ(transparent, 17);
  // A created element already carries one reference for its creator, which delRef below gives
  // back. No layout has run yet, so pos still holds its start value.
  IRenderElem *re = create_gui_rendelem(transparent);
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(re->type, transparent);
  EXPECT_EQ(re->getRefCount(), 1);
  EXPECT_EQ(re->pos, (IPoint2{-777, -777}));
  re->delRef();
  EXPECT_EQ(create_gui_rendelem(-1), nullptr);
  EXPECT_TRUE(log.hasText("can't create GUI control element: (null)"));
}

TEST(Registries, SetEventsPutsATimerOnceAndDelEventsRecomputesOneObject)
{
  ObjScene *scene = guitest::host_select_scene(nullptr, 4096);
  scene->createEmptyScene();
  // Bit 0x1 is there to survive: the timer bit is 0x8000, so an object with both shows 0x8001, and
  // 0x1 once the timer is dropped.
  static TestBhv timerBhv("reg-test-timer", 0x1);
  ASSERT_TRUE(register_gui_behaviour(&timerBhv));
  Object *a = scene->createObject(scene->getRoot(), -1, -1);
  scene->addObject(scene->getRoot(), a, -1);
  Object *b = scene->createObject(scene->getRoot(), -1, -1);
  scene->addObject(scene->getRoot(), b, -1);
  a->bhv.push_back(&timerBhv);
  b->bhv.push_back(&timerBhv);
  // Timers are listed by behaviour and not by object, so the same behaviour set for a and then for
  // b stays a single entry.
  timerBhv.setEvents(a, BHV_EV_TIMER);
  EXPECT_EQ(scene->getTimers().size(), 1);
  timerBhv.setEvents(b, BHV_EV_TIMER); // the behaviour's mask already has the timer bit
  EXPECT_EQ(scene->getTimers().size(), 1);
  EXPECT_EQ(a->bhvCommonMask, 0x8001u);
  EXPECT_EQ(b->bhvCommonMask, 0x8001u);
  // The timer bit leaves the behaviour's own mask, but only the object passed in has its common
  // mask recomputed: b keeps 0x8001.
  timerBhv.delEvents(a, BHV_EV_TIMER);
  EXPECT_EQ(timerBhv.events, 0x1u);
  EXPECT_EQ(a->bhvCommonMask, 0x1u);
  EXPECT_EQ(b->bhvCommonMask, 0x8001u);

  // Unregistering also detaches the behaviour from the object and from the timer list. It comes
  // before the scene is deleted because the checks still read both.
  unregister_gui_behaviour(&timerBhv);
  EXPECT_EQ(a->bhv.size(), 0);
  EXPECT_EQ(scene->getTimers().size(), 0);
  delete scene;
}
