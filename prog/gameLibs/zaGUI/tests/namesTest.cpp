// Property-name and scene-event tables.
#include "guiTestEnv.h"

#include <testSupport/assertRecorder.h>

#include <string>

using namespace zagui;

// Checks the two lookup tables that turn names into ids and back, one for properties and one for
// scene events. Both tables are shared by the whole process, so ids handed out by one test are
// still there for the next, and the tests compare new ids with each other instead of expecting
// exact numbers, except after a clear. Lookups ignore letter case.
TEST(PropNames, BuiltinNamesAliasesAndLookupAnyCase)
{
  init_prop_names();
  int count = 0;
  const PropNameDesc *d = get_builtin_prop_names(count);
  EXPECT_EQ(count, 197);
  int script = 0;
  for (int i = 0; i < count; i++)
  {
    EXPECT_EQ(get_prop_name_id(d[i].name), d[i].id) << d[i].name;
    // A row counts only if it has a script constant and its id differs from the row before, so
    // neighbouring aliases add one at most.
    script += d[i].scriptConst && (i == 0 || d[i - 1].id != d[i].id);
  }
  EXPECT_EQ(script, 172);
  EXPECT_EQ(get_prop_name_id("BeHaViOr"), PROPID_BEHAVIOUR);
  EXPECT_EQ(get_prop_name_id("BEHAVIOUR"), 4);
  EXPECT_EQ(get_prop_name_id("not-a-property-name"), -1);
  EXPECT_EQ(get_prop_name_id("not-a-property-name"), -1);

  struct
  {
    int id;
    const char *name;
  } byId[] = {{70, "bgcolor"},  {4, "behaviour"}, {9, "centre"},         {92, "tooltip"},
              {125, "fx-type"}, {0, "tag"},       {183, "screen-offset"}};
  for (auto &c : byId) EXPECT_STREQ(get_prop_name_by_id(c.id), c.name) << c.id;
  EXPECT_EQ(get_prop_name_by_id(-1), nullptr);
  // Aliases share ids, so 197 names end at id 183, and 184 has no name.
  EXPECT_EQ(get_prop_name_by_id(184), nullptr);
}

TEST(PropNames, RuntimeNamesStartAt197AndSurviveARestart)
{
  testsupport::AssertRecorder asserts;
  init_prop_names();
  int first = add_prop_name_id("names-test-first");
  // Only a lower bound holds here, because names added earlier in the process keep their ids.
  EXPECT_GE(first, PROPID_FIRST_RUNTIME);
  EXPECT_EQ(add_prop_name_id("NAMES-TEST-FIRST"), first);
  int second = add_prop_name_id("names-test-second");
  EXPECT_EQ(second, first + 1);

  init_prop_names();
  EXPECT_TRUE(asserts.empty());
  EXPECT_EQ(get_prop_name_id("names-test-first"), first);
  EXPECT_EQ(get_prop_name_id("names-test-second"), second);
  EXPECT_STREQ(get_prop_name_by_id(second), "names-test-second");
  EXPECT_EQ(add_prop_name_id("names-test-third"), second + 1);
  EXPECT_EQ(get_prop_name_id("bgcolor"), PROPID_BG_COLOR);
}

TEST(PropNames, FirstNameAfterAFreshStartIs197)
{
  // Clearing drops the built-in names too, so "tag" is unknown until the next init.
  clear_prop_names();
  EXPECT_EQ(get_prop_name_id("tag"), -1);
  init_prop_names();
  EXPECT_EQ(add_prop_name_id("fresh-start-name"), 197);
}

TEST(SceneEvents, BuiltinsFixedCodesAndRuntimeNames)
{
  init_scene_events();
  init_scene_events();
  EXPECT_EQ(add_event_name_id("click"), EVENT_CLICK);
  EXPECT_EQ(get_event_name_id("CLICK"), 0);
  EXPECT_EQ(get_event_name_id("wrap_right"), 24);
  EXPECT_STREQ(get_event_name_by_id(EVENT_CHANGE_VALUE), "change_value");
  for (int code = EVENT_FIXED_CANCEL; code <= EVENT_FIXED_LAST; code++) EXPECT_EQ(get_event_name_by_id(code), nullptr);

  int first = add_event_name_id("events-test-first");
  EXPECT_GE(first, EVENT_FIRST_RUNTIME);
  EXPECT_EQ(add_event_name_id("Events-Test-First"), first);
  EXPECT_EQ(add_event_name_id("events-test-second"), first + 1);
  EXPECT_STREQ(get_event_name_by_id(first), "events-test-first");
  EXPECT_EQ(get_event_name_by_id(-3), nullptr);
  EXPECT_EQ(get_event_name_id("no-such-event"), -1);
}
