// The zarvo table and the file search functions.
#include "bindTestEnv.h"

#include <bindSquirrel/sqZarvoApi.h>
#include <osApiWrappers/basePath.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

namespace
{
// Fixture whose script machine has the zarvo table and the file search functions. The tests run
// script text through run() and compare the result as a string, where a script error comes back as
// "error: " and its message.
struct Api : ScriptEnv
{
  void SetUp() override
  {
    ScriptEnv::SetUp();
    // This has to follow ScriptEnv::SetUp(), because registration needs a live script machine.
    bindsquirrel::register_zarvo_basic_api();
  }
  // True when part occurs anywhere inside one recorded line. Assertion and stack reports carry
  // more text than the tests spell out.
  bool logged(const testsupport::LogRecorder &log, const std::string &part)
  {
    for (const auto &l : log.lines())
      if (l.text.find(part) != std::string::npos) return true;
    return false;
  }
};
} // namespace

TEST_F(Api, TableFunctions)
{
  testsupport::LogRecorder log({zar_log_tag("SQRL")});
  EXPECT_EQ(run("zarvo.debug(\"hello\")"), "null");
  EXPECT_TRUE(log.hasText("SQ: hello"));
  EXPECT_EQ(run("return typeof zarvo.getCurTime()"), "integer");
  EXPECT_EQ(run("return zarvo.runScript(\"no_such_script\")"), "false");
  EXPECT_EQ(run("zarvo.debug(5)"), "error: Incorrect function argument");

  // A failed assertion reports through the error handler and the script goes on.
  log.clear();
  // null and 0 fail while 1 passes, so two reports are expected. The final return proves that
  // neither failure stopped the script.
  EXPECT_EQ(run("zarvo.assert(null); zarvo.assert(1); zarvo.assertf(0, \"custom text\"); return \"went on\""), "went on");
  EXPECT_TRUE(logged(log, "Script assertion failed\nCALLSTACK:\n"));
  EXPECT_TRUE(logged(log, "custom text\nCALLSTACK:\n"));
  // A table is refused as a wrong argument, not judged true or false.
  EXPECT_EQ(run("zarvo.assert({})"), "error: Incorrect function argument");

  log.clear();
  run("function f() { zarvo.debug_dump_stack() } f()");
  EXPECT_TRUE(logged(log, "*FUNCTION [f()] console_buffer line [1]"));

  // While the recorder is alive it collects the fatal error, so the test can go on and see that
  // the script was ended before its return.
  testsupport::FatalRecorder fatal;
  EXPECT_EQ(run("zarvo.fatal(\"boom\"); return 1"), "error: Script caused fatal error");
  EXPECT_EQ(fatal.messages(), std::vector<std::string>{"Script caused fatal error:\nboom\n"});

  // A second registration reuses the table.
  run("zarvo.mine <- 1");
  // The field added above would be lost if registration replaced the table with a new one.
  bindsquirrel::register_zarvo_basic_api();
  EXPECT_EQ(run("return zarvo.mine"), "1");
}

TEST_F(Api, FileSearch)
{
  testsupport::TempDir dir;
  // Five files of five bytes each. The file in five/sub is there to tell a recursive search from a
  // flat one.
  for (const char *f : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) dir.put(std::string("five/") + f, "12345");
  dir.put("five/sub/x.txt", "1");
  dir.put("mixed/file.blk", "abc");
  dir.put("mixed/folder/inner.txt", "");
  zd_add_base_path(dir.withSlash().c_str(), true);

  EXPECT_EQ(run("return zd_file_exist(\"five/a.txt\") + \",\" + zd_file_exist(\"five/nope.txt\")"), "1,0");
  // Sorted first, so that the check does not depend on the order in which files are found.
  EXPECT_EQ(run("local r = find_files(\"five/*.txt\"); r.sort(); return r.len() + \" \" + r[0] + \" \" + r[4]"), "5 a.txt e.txt");
  // The second argument caps the number of results: 2 gives two and 0 gives none, while leaving it
  // out gives all five.
  EXPECT_EQ(run("return find_files_ex(\"five/*.txt\", 2).len()"), "2");
  EXPECT_EQ(run("return find_files_ex(\"five/*.txt\", 0).len()"), "0");
  EXPECT_EQ(run("return find_files_ex(\"five/*.txt\").len()"), "5");
  // A folder entry has no size field, and its isDirectory is the number 16, not 1, so a script
  // should compare it with zero only.
  EXPECT_EQ(run("local r = find_files_ex(\"mixed/*\"); local s = \"\";"
                "r.sort(function(a, b) { return a.name == b.name ? 0 : a.name < b.name ? -1 : 1 });"
                "foreach (e in r) s += e.name + \":\" + e.isDirectory + \":\" + (\"size\" in e ? e.size : \"-\") + "
                "\":\" + (\"modifyTime\" in e) + \" \"; return s"),
            "file.blk:0:3:true folder:16:-:true ");
  EXPECT_EQ(run("return find_files_ex(5)"), "error: Incorrect function argument");
  EXPECT_EQ(run("return find_files_ex(\"x\", \"y\")"), "error: Incorrect function argument");
  // The last argument decides about subfolders: with true, sub/x.txt makes it 6, with false only
  // the 5 direct files count.
  EXPECT_EQ(run("local r = find_files_in_folder(\"five\", \".txt\", false, true, true); return r.len()"), "6");
  EXPECT_EQ(run("local r = find_files_in_folder(\"five\", \".txt\", false, true, false); return r.len()"), "5");
  zd_remove_base_path(dir.withSlash().c_str());
}
