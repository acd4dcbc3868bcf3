// The material and element registries.
#include "shMatRegistry.h"

#include <shaders/shaderBinDump.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/shaderDumpSample.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shaders_internal;
using testsupport::AssertRecorder;
using testsupport::LogRecorder;

namespace
{
// The addresses are invented, one per index: mat(1) is 0x1010 and mat(2) is 0x1020. No object lies
// behind them, so the registry may store and compare these pointers but must not follow them.
ShaderMaterial *mat(int i)
{
  return (ShaderMaterial *)(uintptr_t)(0x1000 + 16 * i);
}
ShaderElement *elem(int i)
{
  return (ShaderElement *)(uintptr_t)(0x9000 + 16 * i);
}
const int SHST = zar_log_tag("SHST");
} // namespace

TEST(ShMatRegistry, FreedIndicesAreReusedFirstAndTheTableGrowsBy128)
{
  init_stateblocks();
  LogRecorder log({SHST});
  EXPECT_EQ(register_material(mat(0)), 0);
  EXPECT_EQ(register_material(mat(1)), 1);
  unregister_material(0, mat(0));
  EXPECT_EQ(register_material(mat(2)), 0);
  // Slots 0 and 1 already hold mat(2) and mat(1), so these 126 materials fill slots 2 to 127. From
  // here on mat(i) sits in slot i - 1 for i from 3, which is why slot 2 holds mat(3) further down.
  for (int i = 3; i <= 128; i++) register_material(mat(i));
  EXPECT_EQ(shader_mats.size(), 128);
  EXPECT_EQ(shader_mats.capacity(), 128);
  EXPECT_EQ(register_material(mat(129)), 128); // the 129th
  EXPECT_EQ(shader_mats.capacity(), 256);
  EXPECT_EQ(log.texts(SHST), (std::vector<std::string>{"ready for 128 materials", "ready for 256 materials"}));

  AssertRecorder asserts;
  // With 129 entries the last valid index is 128. Each of the three calls must report an assertion
  // and leave the table as it was.
  unregister_material(129, mat(5)); // index equal to the count
  unregister_material(2, mat(4));   // another pointer: slot 2 holds mat(3)
  unregister_material(-1, mat(0));
  EXPECT_EQ(asserts.reports().size(), 3u);
  EXPECT_EQ(shader_mats[2], mat(3));

  EXPECT_EQ(register_mat_elem(elem(0)), 0);
  EXPECT_EQ(register_mat_elem(elem(1)), 1);
  unregister_mat_elem(1, elem(1));
  unregister_mat_elem(0, elem(0));
  EXPECT_EQ(register_mat_elem(elem(2)), 0); // last freed, first reused
  EXPECT_EQ(shader_mat_elems[1], nullptr);

  log.clear();
  close_registries();
  // Once the registries are closed, a late release is expected to log one line per call.
  unregister_material(2, mat(2));
  unregister_mat_elem(0, elem(2));
  ASSERT_EQ(log.texts(SHST).size(), 2u);
  EXPECT_EQ(log.texts(SHST)[0].rfind("unregister_material(2, ", 0), 0u);
  EXPECT_NE(log.texts(SHST)[1].find(") called after mat system was shutdown"), std::string::npos);
  close_stateblocks();
  lock_block_critsec(); // no lock: nothing happens
  unlock_block_critsec();
}

TEST(ShMatRegistry, DebugSelectionWalksTheClasses)
{
  std::vector<uint8_t> img = testsupport::shdump::build({});
  ASSERT_TRUE(shaderbindump::shBinDump.loadData(img.data(), (int)img.size(), true));
  LogRecorder log({LOGLEVEL_DEBUG});
  debug_prev_shader(); // nothing selected: nothing happens
  EXPECT_TRUE(log.empty());
  debug_next_shader();
  debug_next_shader();
  // Walking on from the last class logs nothing, so the five successful steps and refusals below
  // leave just four lines: two selections, one step back and the deselection.
  debug_next_shader(); // past the last: stays
  EXPECT_STREQ(shaderbindump::shClassUnderDebug->name.p, "gui_default");
  debug_prev_shader();
  debug_prev_shader();
  EXPECT_EQ(shaderbindump::shClassUnderDebug, nullptr);
  EXPECT_EQ(log.texts(LOGLEVEL_DEBUG),
            (std::vector<std::string>{"Selected shader for debug: 'font'", "Selected shader for debug: 'gui_default'",
                                      "Selected shader: 'font'", "Deselected shader for debug"}));
  shaderbindump::shBinDump.clear();
}
