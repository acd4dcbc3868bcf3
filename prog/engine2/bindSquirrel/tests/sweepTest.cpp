// Every bound function and method called with arguments of every kind, on its
// own instance, a clone without a record and an instance of another class:
// each call either works or fails as a script error, never with a fatal
// error, a failed check or a fault.
#include "bindTestEnv.h"

#include <bindSquirrel/localization.h>
#include <bindSquirrel/sqBindDataBlock.h>
#include <bindSquirrel/sqBindMath.h>
#include <bindSquirrel/sqZarvoApi.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>

TEST_F(ScriptEnv, EveryBoundFunctionRefusesBadArgumentsSafely)
{
  bindsquirrel::register_math_classes();
  bindsquirrel::register_data_block();
  bindsquirrel::register_zarvo_basic_api();
  bindsquirrel::register_zarvo_localization_api_sqplus();
  testsupport::FatalRecorder fatal;
  testsupport::AssertRecorder asserts;
  const char *sweep = R"(
::args <- [[], [null], [1], [-1], [3000000000], [2.5], ["s"], [true], [{}], [[Point3(1, 2, 3)]], [Point2()], [Point3()],
  [TMatrix()], [Color3()], [DataBlock()], [1, 2], ["a", "b"], ["a", 1], ["a", Point3()], [1, 2, 3], [1, 2, 3, 4],
  [Point2(), Point2()], [Point2(), 2.0], [1, 2, 3, 4, 5]]
local classes = [Point2, Point3, Color3, Color4, TMatrix, BSphere3, BezierSpline, BBox2, DataBlock]
::calls <- 0
function receivers(cls) {
  local own = null
  try { own = cls() } catch (e) { own = cls([Point3(), Point3(1, 1, 1)]) }
  // (A DataBlock answers every member name itself, getclass included.)
  local b = own instanceof DataBlock ? own.addBlock("sub") : own
  return [own, clone own, Point2(), b]
}
function tryAll(fn, self) {
  foreach (a in ::args) {
    local call = [self]
    foreach (x in a) call.append(x)
    try { fn.acall(call) } catch (e) {}
    ::calls++
  }
}
foreach (cls in classes)
  foreach (name, member in cls)
    if (typeof member == "function" || typeof member == "native function")
      foreach (self in receivers(cls))
        tryAll(member, self)
foreach (t in [::math, ::zarvo])
  foreach (name, fn in t)
    if (name != "fatal" && name != "runScript" && name != "includeOnce")
      tryAll(fn, t)
foreach (name in ["loc", "find_files", "find_files_ex", "find_files_in_folder", "zd_file_exist", "datablock_set_root"])
  tryAll(getroottable()[name], getroottable())
return ::calls
)";
  std::string calls = run(sweep);
  ASSERT_GT(atoi(calls.c_str()), 5000) << calls;
  EXPECT_TRUE(fatal.empty()) << fatal.messages()[0];
  EXPECT_TRUE(asserts.empty()) << asserts.reports()[0];
  run("datablock_set_root(\".\")");
}
