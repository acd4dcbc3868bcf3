// Running script files through the file layer, including them once, the list
// of files that ran, executing script text and array.find.
#include "bindTestEnv.h"

#include <bindSquirrel/squirrelDebugger.h>
#include <osApiWrappers/basePath.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

#include <vector>

namespace
{
// Outlives a single test, so SetUp empties it.
std::vector<std::string> errors;
void record_error(const SquirrelError &e)
{
  // The text is copied, since the exception belongs to the caller and may be gone when the test
  // looks.
  errors.push_back(e.desc());
}

struct Files : ScriptEnv
{
  void SetUp() override
  {
    ScriptEnv::SetUp();
    // Makes the temporary directory a root for relative names, so the scripts below are found
    // without a full path.
    zd_add_base_path(dir.withSlash().c_str(), true);
    errors.clear();
    // With a handler set, a failing script is recorded here; without one it is fatal, as
    // FailureWithoutHandlerIsFatal shows.
    bindsquirrel::squirrel_error_handler = record_error;
    // The include path is state outside the machine, so one set by another test is reset here.
    bindsquirrel::set_include_path("");
  }
  void TearDown() override
  {
    // Undone before the machine closes, so the next test starts without this handler and without a
    // root in a removed directory.
    bindsquirrel::squirrel_error_handler = nullptr;
    zd_remove_base_path(dir.withSlash().c_str());
    ScriptEnv::TearDown();
  }
  std::vector<std::string> runFiles()
  {
    Tab<const char *> list(tmpmem);
    bindsquirrel::get_run_files(list);
    // Copied into strings so that lists compare by text, not by pointer.
    return std::vector<std::string>(list.begin(), list.end());
  }
  // A counter in the root table that each test script bumps.
  std::string hits() { return run("return ::rawin(\"hits\") ? ::hits : 0"); }
  testsupport::TempDir dir;
};

// Creates the counter on the first run and adds one per run, so its value is the number of times
// the file ran.
const char BUMP[] = "if (!::rawin(\"hits\")) ::hits <- 0\n::hits++\n";
} // namespace

TEST_F(Files, RunScriptAddsTheSuffixAndRecordsTheOpenedName)
{
  dir.put("main.nut", std::string(BUMP) + "function where() { return ::getstackinfos(1).src }");
  // The suffix is added for opening the file; the compiled source name stays "main". The run list
  // therefore has "main.nut" while the debugger's list has "main".
  EXPECT_TRUE(bindsquirrel::run_script("main"));
  EXPECT_EQ(hits(), "1");
  EXPECT_EQ(run("return where()"), "main"); // compiled under the name as given
  EXPECT_EQ(runFiles(), std::vector<std::string>{"main.nut"});
  DynTab<String> sources(tmpmem);
  zar_sq_debugger.getSourceList(sources);
  bool listed = false;
  for (const String &s : sources) listed = listed || s == "main";
  EXPECT_TRUE(listed);
}

TEST_F(Files, EmptyMissingMarkedAndFailingFiles)
{
  dir.put("empty.nut", "");
  dir.put("bom.nut", std::string("\xEF\xBB\xBF") + BUMP);
  dir.put("bad.nut", "::hits <- 100\nthrow \"broken\"");
  dir.put("syntax.nut", "local = ;");

  // An empty file counts as success, yet leaves no entry in the run list.
  EXPECT_TRUE(bindsquirrel::run_script("empty.nut"));
  EXPECT_TRUE(runFiles().empty());

  {
    testsupport::LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(bindsquirrel::run_script("nothere"));
    EXPECT_TRUE(log.hasText("failed to open script file nothere.nut"));
  }

  // The file starts with a UTF-8 byte order mark, which has to be skipped before compiling.
  EXPECT_TRUE(bindsquirrel::run_script("bom"));
  // Checked before bad.nut runs, since that script sets the counter to 100 ahead of its throw.
  EXPECT_EQ(hits(), "1");

  EXPECT_FALSE(bindsquirrel::run_script("bad.nut"));
  EXPECT_FALSE(bindsquirrel::run_script("syntax.nut"));
  // One error from the throw and one from the compiler: both kinds reach the same handler.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "broken");
  EXPECT_EQ(runFiles(), std::vector<std::string>{"bom.nut"});
  // Not recorded, so including it runs it again.
  bindsquirrel::include_once("bad.nut");
  EXPECT_EQ(errors.size(), 3u);
}

TEST_F(Files, FailureWithoutHandlerIsFatal)
{
  bindsquirrel::squirrel_error_handler = nullptr;
  dir.put("bad.nut", "throw \"broken\"");
  // Has to be in place before the script runs, so that the fatal message is caught instead of
  // ending the test.
  testsupport::FatalRecorder fatal;
  EXPECT_FALSE(bindsquirrel::run_script("bad"));
  ASSERT_EQ(fatal.messages().size(), 1u);
  // The message names the file as opened, with the suffix that the call left out.
  EXPECT_EQ(fatal.messages()[0], "Error in script 'bad.nut': broken");
}

TEST_F(Files, IncludeOnceUnderTheIncludePath)
{
  dir.put("scripts/a.nut", BUMP);
  bindsquirrel::set_include_path("scripts");
  EXPECT_STREQ(bindsquirrel::get_include_path(), "scripts/");
  // A slash is added just when it is missing, so setting the path again doesn't double it.
  bindsquirrel::set_include_path("scripts/");
  EXPECT_STREQ(bindsquirrel::get_include_path(), "scripts/");
  bindsquirrel::include_once("a.nut");
  // Another spelling of the same file: names are brought to one form before they are compared,
  // otherwise the counter would reach 2.
  bindsquirrel::include_once("./a.nut");
  // The name without its suffix names the same file.
  bindsquirrel::include_once("a");
  EXPECT_EQ(hits(), "1");
  EXPECT_EQ(runFiles(), std::vector<std::string>{"scripts/a.nut"});
  // An empty file is never recorded, so it is opened each time.
  dir.put("scripts/e.nut", "");
  bindsquirrel::include_once("e.nut");
  EXPECT_EQ(runFiles().size(), 1u);
}

TEST_F(ScriptEnv, ExecScriptCode)
{
  SquirrelObject res;
  // Starts as a table, so the 5 read below shows that the result replaced an old value.
  res = SquirrelVM::CreateTable();
  EXPECT_EQ(bindsquirrel::exec_script_code("return 5", &res), nullptr);
  EXPECT_EQ(res.ToInteger(), 5);
  const char *err = bindsquirrel::exec_script_code("return 5 +", &res);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(std::string(err).find("expression expected"), std::string::npos) << err;
  // A text that doesn't compile leaves the earlier result in place.
  EXPECT_EQ(res.ToInteger(), 5);
  // The thrown table has no text to report, so the default message is returned.
  EXPECT_STREQ(bindsquirrel::exec_script_code("throw {}", &res), "unknown error");
  SquirrelObject self = SquirrelVM::CreateTable();
  self.SetValue("k", SQInteger(9));
  // The third argument becomes "this" of the script, so this.k reads the table's slot and not the
  // root table.
  EXPECT_EQ(bindsquirrel::exec_script_code("return this.k", &res, &self), nullptr);
  EXPECT_EQ(res.ToInteger(), 9);
}

TEST_F(ScriptEnv, ArrayFind)
{
  // A function argument is used as a test: x > 1 first holds for 2, at index 1. Other values are
  // compared: 2.0 equals 2, while a table matches just itself, so the empty table before t is
  // passed over. No match gives -1.
  struct Case
  {
    const char *code, *expected;
  } cases[] = {
      {"return [1, 2, 3].find(2)", "1"},
      {"return [1, 2, 3].find(2.0)", "1"},
      {"return [1, 2, 3].find(function(x) { return x > 1 })", "1"},
      {"return [].find(1)", "-1"},
      {"return [\"a\", \"b\"].find(\"b\")", "1"},
      {"local t = {}; return [{}, t].find(t)", "1"},
      {"return [1, 2].find(5)", "-1"},
      {"try { [1].find(function(x) { return x.nope }) } catch (e) { return e }", "array.find() callback call failed"},
  };
  for (const Case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
  EXPECT_EQ(sq_gettop(vm), 0);
}

TEST_F(ScriptEnv, PrintGoesToTheLog)
{
  testsupport::LogRecorder log({zar_log_tag("SQRL")});
  run("print(\"hello \" + 42)");
  EXPECT_TRUE(log.hasText("hello 42"));
}
