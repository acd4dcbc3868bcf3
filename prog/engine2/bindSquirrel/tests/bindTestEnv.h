// A fixture that opens the engine's script machine for each test and closes
// it afterwards, with helpers that run script text and read its result.
#pragma once

#include <gtest/gtest.h>

#include <bindSquirrel/sqScriptManagement.h>
#include <sqplus/sqPlus.h>

#include <string>

struct ScriptEnv : ::testing::Test
{
  void SetUp() override
  {
    bindsquirrel::init_vm();
    vm = bindsquirrel::get_vm();
  }
  void TearDown() override { bindsquirrel::close_vm(); }

  // The script's result as a string ("null" for null), or "error: <text>".
  std::string run(const char *code)
  {
    SquirrelObject res;
    const char *err = bindsquirrel::exec_script_code(code, &res);
    if (err) return std::string("error: ") + err;
    if (res.IsNull()) return "null";
    sq_pushobject(vm, res.GetObjectHandle());
    sq_tostring(vm, -1);
    const char *s = "";
    sq_getstring(vm, -1, &s);
    std::string out = s;
    sq_pop(vm, 2);
    return out;
  }

  HSQUIRRELVM vm = nullptr;
};
