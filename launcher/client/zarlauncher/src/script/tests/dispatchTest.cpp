// The natives' dispatchers through the real machine: argument checks before
// any conversion, truthiness, low-32-bit numbers, missing and extra
// arguments, any-value parameters and the results of every signature.
#include "natives.h"
#include "scriptHost.h"

#include <stdio.h>

using scripttest::notes;

namespace
{
std::string kind(const SquirrelObject &o)
{
  switch (o.GetType())
  {
    case OT_STRING:
      return std::string("string ") + o.ToString();
    case OT_INTEGER:
      return "integer " + std::to_string(o.ToInteger());
    case OT_NULL:
      return "null";
    case OT_TABLE:
      return "table";
    case OT_USERDATA:
      return "userdata";
    default:
      return "other";
  }
}

// Recording stand-ins of one native for each signature the launcher binds.
void bind_recorders()
{
  using natives::bind;
  bind(
      "set_project", +[](const char *s) { notes().push_back(std::string("set_project ") + s); });
  bind(
      "set_seeding_on", +[](bool b) { notes().push_back(b ? "seeding 1" : "seeding 0"); });
  bind(
      "set_upload_limit", +[](unsigned n) { notes().push_back("limit " + std::to_string(n)); });
  bind(
      "file_exists", +[](const char *s) { return notes().push_back(std::string("exists ") + s), true; });
  bind(
      "shell_execute",
      +[](const char *p, const char *a, const char *f, unsigned flags)
      {
        notes().push_back(std::string("shell ") + p + " " + a + " " + f + " " + std::to_string(flags));
        return true;
      });
  bind(
      "get_default_resolution",
      +[](int w, int h)
      {
        static char buf[64];
        snprintf(buf, sizeof(buf), "%d x %d", w, h);
        return (const char *)buf;
      });
  bind(
      "save_file",
      +[](const char *path, SquirrelObject o)
      {
        notes().push_back(std::string("save ") + path + " " + kind(o));
        return true;
      });
  // One shared buffer, overwritten by every call, as the natives' result text.
  bind(
      "get_status",
      +[]
      {
        static int calls = 0;
        return natives::set_result(("s" + std::to_string(++calls)).c_str());
      });
  bind(
      "get_progress", +[] { return 42; });
  bind(
      "get_complete", +[] { return true; });
  bind(
      "pause_download", +[](bool b) { return b; });
  bind(
      "get_time_diff", +[](bool reset) { return reset ? 0 : 5; });
  bind(
      "make_full_path", +[](const char *a, const char *b) { return natives::set_result((std::string(a) + "/" + b).c_str()); });
  bind(
      "get_localized_text", +[](const char *) { return "localised"; });
  bind(
      "question_message", +[](const char *, const char *) { return true; });
  bind(
      "check_files", +[] { notes().push_back("check"); });
  bind(
      "info_message", +[](const char *t, const char *c) { notes().push_back(std::string("info ") + t + " " + c); });
  bind(
      "fill_video_modes", +[](const char *id, int w, int h)
                          { notes().push_back(std::string("modes ") + id + " " + std::to_string(w) + " " + std::to_string(h)); });
}

class Dispatch : public scripttest::ScriptHost
{
protected:
  void SetUp() override
  {
    ScriptHost::SetUp();
    ASSERT_TRUE(startFile("dispatch.nut", bind_recorders));
  }
  std::vector<std::string> run(const char *fn)
  {
    notes().clear();
    const SQInteger before = depth();
    EXPECT_TRUE(script::run_function(fn)) << fn;
    EXPECT_EQ(depth(), before) << fn;
    return notes();
  }
};

using Notes = std::vector<std::string>;
} // namespace

TEST_F(Dispatch, WrongKindsFailWithoutCallingTheNative)
{
  const std::string bad = "Incorrect function argument";
  EXPECT_EQ(run("wrong_kinds"), (Notes{bad, bad, bad, bad, bad}));
}

TEST_F(Dispatch, BoolsTakeTheMachinesTruth)
{
  EXPECT_EQ(run("truthiness"), (Notes{"seeding 0", "seeding 0", "seeding 0", "seeding 0", "seeding 0", "seeding 1", "seeding 1",
                                      "seeding 1", "seeding 1"}));
}

TEST_F(Dispatch, NumbersTruncateAndKeepTheirLow32Bits)
{
  // 1.9 and -1.9 truncate toward zero; 2^32 + 5 keeps 5; a float beyond the
  // 64-bit range gives 0.
  EXPECT_EQ(run("numbers"), (Notes{"limit 1", "limit 4294967295", "limit 4294967295", "limit 5", "limit 0", "limit 0", "limit 7",
                                   "limit 2147483648"}));
}

TEST_F(Dispatch, MissingArgumentsFailUnlessAnyValueIsTaken)
{
  const std::string bad = "Incorrect function argument";
  EXPECT_EQ(run("too_few"), (Notes{bad, bad, bad, "save a userdata"}));
}

TEST_F(Dispatch, ExtraArgumentsAreIgnored)
{
  Notes n = run("extra_ignored");
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0], "set_project p");
  EXPECT_EQ(n[1], "seeding 1");
  EXPECT_EQ(n[2].substr(0, 1), "s");
}

TEST_F(Dispatch, TextResultsAreCopiesOfTheSharedText)
{
  Notes n = run("texts");
  ASSERT_EQ(n.size(), 1u);
  // Two calls in one expression and a kept first result: three texts, the
  // first unchanged by the second call.
  int a = 0, b = 0, c = 0;
  ASSERT_EQ(sscanf(n[0].c_str(), "s%d|s%d|s%d", &a, &b, &c), 3) << n[0];
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a);
}

// The machine keeps each native's last text for the next call: a changed
// text of the same length must not come back as the old one, and nothing
// kept may outlive its machine (run twice, over a new machine).
TEST_F(Dispatch, RepeatedTextsFollowTheNative)
{
  const Notes expected{"a/b|a/c|a/b|/|localised|2"};
  EXPECT_EQ(run("repeated_texts"), expected);
  script::shutdown();
  ASSERT_TRUE(startFile("dispatch.nut", bind_recorders));
  EXPECT_EQ(run("repeated_texts"), expected);
}

TEST_F(Dispatch, EverySignaturePushesItsResult)
{
  EXPECT_EQ(run("results"), (Notes{"integer 42", "bool true", "bool false", "integer 0", "dir/name", "localised", "800 x 600",
                                   "exists f", "true true", "shell prog args folder 3", "true", "check", "null",
                                   "info text caption", "modes modes 1024 -5"}));
}

TEST_F(Dispatch, AnyValueIsHeldForTheCall)
{
  EXPECT_EQ(run("any_value"), (Notes{"save s string text", "save n integer 5", "save t table", "save z null"}));
}
