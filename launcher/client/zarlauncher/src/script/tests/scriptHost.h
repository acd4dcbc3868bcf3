// Test support of the script machine: a launcher folder whose loose assets
// hold "script.nut", the file manager over it as the application layer's, and
// a note() native through which scripts hand values back to the test.
#pragma once

#include "nativeDispatch.h"
#include "scriptMachine.h"

#include <app.h>
#include <fileManager.h>
#include <launcherFolder.h>

#include <sqplus/squirrelVM.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace scripttest
{
inline std::vector<std::string> &notes()
{
  static std::vector<std::string> n;
  return n;
}

inline std::string read_script(const char *name)
{
  std::ifstream in(std::string(ZARVO_SCRIPT_TESTS_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ScriptHost : public ::testing::Test
{
protected:
  void SetUp() override
  {
    app::return_code = 0;
    app::exit_requested = app::restart_on_exit = false;
    notes().clear();
  }
  void TearDown() override
  {
    script::shutdown();
    script::after_register_natives = nullptr;
    app::file_manager = nullptr;
  }

  // Runs `text` as "script.nut"; note() is there before its top level runs,
  // and so are the natives `extra` binds.
  bool start(const std::string &text, void (*extra)() = nullptr)
  {
    folder.asset("script.nut", text);
    files = std::make_unique<FileManager>("launcher.vromfs.bin");
    app::file_manager = files.get();
    static void (*more)() = nullptr;
    more = extra;
    script::after_register_natives = []
    {
      natives::bind(
          "note", +[](const char *s) { notes().push_back(s); });
      if (more) more();
    };
    return script::init();
  }
  bool startFile(const char *name, void (*extra)() = nullptr) { return start(read_script(name), extra); }

  static SQInteger depth() { return sq_gettop(SquirrelVM::GetVMPtr()); }

  launchertest::LauncherFolder folder;
  std::unique_ptr<FileManager> files;
};
} // namespace scripttest
