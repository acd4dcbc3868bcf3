// Hot reload: the check's timing, changed files run again, and registered
// function handles and class instances following the new definitions.
#include "bindTestEnv.h"

#include <bindSquirrel/sqScriptReload.h>
#include <fileTimeChecker.h>
#include <osApiWrappers/basePath.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

namespace
{
std::string script(const char *version, const char *extraField = "")
{
  return std::string("function handler() { return \"") + version + "\" }\n" + "::ui <- { onClick = function() { return \"" +
         version + "\" } }\n" + "::__hidden <- { f = function() { return 1 } }\n" + "class Widget { " + extraField +
         " function kind() { return \"" + version + "\" } }\n" + "if (!::rawin(\"w\")) ::w <- Widget()\n";
}

struct Reload : ScriptEnv
{
  void SetUp() override
  {
    ScriptEnv::SetUp();
    zd_add_base_path(dir.withSlash().c_str(), true);
    path = dir.put("main.nut", script("old"));
    ASSERT_TRUE(bindsquirrel::run_script("main.nut"));
  }
  void TearDown() override
  {
    zd_remove_base_path(dir.withSlash().c_str());
    ScriptEnv::TearDown();
  }
  // Rewrites the file with a modification time a minute later.
  void change(const std::string &text)
  {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    testsupport::write_file(path, text);
    struct utimbuf t = {st.st_mtime + 60, st.st_mtime + 60};
    ASSERT_EQ(utime(path.c_str(), &t), 0);
  }
  std::string call(const SquirrelObject &f)
  {
    sq_pushobject(vm, f.GetObjectHandle());
    sq_pushroottable(vm);
    std::string r = "failed";
    if (SQ_SUCCEEDED(sq_call(vm, 1, SQTrue, SQTrue)))
    {
      const char *s = nullptr;
      if (SQ_SUCCEEDED(sq_getstring(vm, -1, &s))) r = s;
      sq_poptop(vm);
    }
    sq_poptop(vm);
    return r;
  }
  testsupport::TempDir dir;
  std::string path;
};
} // namespace

TEST_F(Reload, ChangedFileRunsAgainAndHandlesFollow)
{
  SquirrelObject root = SquirrelVM::GetRootTable();
  SquirrelObject h1 = root.GetValue("handler"), h2 = root.GetValue("handler"), click = root.GetValue("ui").GetValue("onClick");
  bindsquirrel::register_reloadable_function(&h1);
  bindsquirrel::register_reloadable_function(&h2);
  bindsquirrel::register_reloadable_function(&click);
  EXPECT_EQ(bindsquirrel::reloadable_registration_count(), 2); // one record holds both handler handles

  SquirrelObject w = root.GetValue("w");
  bindsquirrel::register_reloadable_class_instance(&w.GetObjectHandle());

  // Nothing changed: no work even once the time is up.
  EXPECT_FALSE(bindsquirrel::check_changed_script_files(1.5f));

  change(script("new"));
  EXPECT_FALSE(bindsquirrel::check_changed_script_files(0.5f));
  EXPECT_FALSE(bindsquirrel::check_changed_script_files(0.5f));
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  EXPECT_TRUE(bindsquirrel::check_changed_script_files(0.5f));
  EXPECT_TRUE(log.hasText("--- 1 script(s) reloaded"));
  EXPECT_EQ(call(h1), "new");
  EXPECT_EQ(call(h2), "new");
  EXPECT_EQ(call(click), "new");
  EXPECT_EQ(run("return w.kind()"), "new"); // the old instance now has the new class
  EXPECT_FALSE(bindsquirrel::check_changed_script_files(1.5f));

  // A class that grew a field cannot take the instance over: it keeps its class.
  change(script("third", "extra = 1;"));
  {
    testsupport::LogRecorder errors({LOGLEVEL_ERR});
    EXPECT_TRUE(bindsquirrel::check_changed_script_files(1.5f));
    EXPECT_TRUE(errors.hasText("[SQ] reload: class instance layout at 'Widget' is gone"));
  }
  EXPECT_EQ(call(h1), "third");
  EXPECT_EQ(run("return w.kind()"), "new");

  bindsquirrel::unregister_reloadable_function(&h1);
  EXPECT_EQ(bindsquirrel::reloadable_registration_count(), 3);
  bindsquirrel::unregister_reloadable_function(&h2);
  bindsquirrel::unregister_reloadable_function(&click);
  bindsquirrel::unregister_reloadable_class_instance(&w.GetObjectHandle());
  EXPECT_EQ(bindsquirrel::reloadable_registration_count(), 0);
}

TEST_F(Reload, RewritesWithinTheSameSecondAreSeen)
{
  // Times are set explicitly: the rewrite keeps the whole second and moves
  // only the nanoseconds, or keeps the time exactly and changes the size.
  auto set_time = [&](time_t sec, long nsec)
  {
    struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
  };
  const time_t base = 1700000000;
  set_time(base, 100000000);
  SquirrelObject root = SquirrelVM::GetRootTable();
  // Runs again so that the recorded time is the one just set.
  testsupport::write_file(path, script("one"));
  set_time(base, 100000000);
  bindsquirrel::check_changed_script_files(1.5f);
  testsupport::write_file(path, script("two"));
  set_time(base, 100000000);
  EXPECT_FALSE(bindsquirrel::check_changed_script_files(1.5f)) << "same size, same time: nothing to see";

  testsupport::write_file(path, script("tri"));
  set_time(base, 600000000);
  EXPECT_TRUE(bindsquirrel::check_changed_script_files(1.5f)) << "same second, later nanoseconds";
  EXPECT_EQ(run("return handler()"), "tri");

  testsupport::write_file(path, script("fourth"));
  set_time(base, 600000000);
  EXPECT_TRUE(bindsquirrel::check_changed_script_files(1.5f)) << "same time to the nanosecond, another size";
  EXPECT_EQ(run("return handler()"), "fourth");
  EXPECT_FALSE(bindsquirrel::check_changed_script_files(1.5f));
}

TEST_F(Reload, WhatCannotBeFound)
{
  SquirrelObject hidden = SquirrelVM::GetRootTable().GetValue("__hidden").GetValue("f");
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  bindsquirrel::register_reloadable_function(&hidden);
  EXPECT_TRUE(log.hasText("[SQ] script function not found for reloading"));
  EXPECT_EQ(bindsquirrel::reloadable_registration_count(), 0);

  // A table that reaches itself does not trap the search.
  run("::loop <- {}; ::loop.self <- ::loop; ::loop.g <- function() {}");
  SquirrelObject g = SquirrelVM::GetRootTable().GetValue("loop").GetValue("g");
  bindsquirrel::register_reloadable_function(&g);
  EXPECT_EQ(bindsquirrel::reloadable_registration_count(), 1);

  // A path that no longer leads to a function is logged and left alone.
  run("::loop.g = 5");
  change(script("new"));
  {
    testsupport::LogRecorder errors({LOGLEVEL_ERR});
    EXPECT_TRUE(bindsquirrel::check_changed_script_files(2.0f));
    EXPECT_TRUE(errors.hasText("[SQ] reload: function at 'loop.g' is gone"));
  }
  bindsquirrel::unregister_reloadable_function(&g);

  SquirrelObject unlisted;
  run("local C = class {}; ::orphan <- C()");
  unlisted = SquirrelVM::GetRootTable().GetValue("orphan");
  testsupport::AssertRecorder asserts;
  bindsquirrel::register_reloadable_class_instance(&unlisted.GetObjectHandle());
  EXPECT_FALSE(asserts.empty());
  EXPECT_TRUE(log.hasText("[SQ] script class not found for reloading"));
  EXPECT_EQ(bindsquirrel::reloadable_registration_count(), 0);
}
