// The unused-variant report over a builder dump whose run marks are set by
// hand: a class never selected, one partly used, one fully used.
#include <shaders/shaderBinDump.h>
#include <shaders/shaderDbg.h>

#include <testSupport/fakeDrv3d.h>
#include <testSupport/logRecorder.h>
#include <testSupport/shaderDumpBuilder.h>

#include <gtest/gtest.h>

#include <string>

using namespace shaderbindump;
using testsupport::LogRecorder;

namespace
{
// "partial": keys 0..2 of the two-sided mode lead to codes 0, 1, 1; code 1
// has two dynamic variants by the real-two-sided mode, the second with a
// fragment program the run never made.
const char *const DUMP = R"(kind:t="dump"
maxRegSize:i=32
interval { type:t="mode"; mode:i=0; threshold:r=0.5; threshold:r=1.5; }
interval { type:t="mode"; mode:i=1; threshold:r=0.5; }
vprog { name:t="v"; file:t="guiDefault.vert"; }
fshader { name:t="f"; file:t="guiDefault.frag"; }
fshader { name:t="f2"; file:t="guiDefault.frag"; }
class {
  name:t="never"
  shref { name:t="a"; vprog:t="v"; fshader:t="f"; stcode:t=""; stblkcode:t=""; }
  code { pass { rpass:t="a"; } channel { usage:t="pos"; type:t="float2"; } }
}
class {
  name:t="partial"
  shref { name:t="a"; vprog:t="v"; fshader:t="f"; stcode:t=""; stblkcode:t=""; }
  shref { name:t="b"; vprog:t="v"; fshader:t="f2"; stcode:t=""; stblkcode:t=""; }
  stVariants { mapType:t="LOOKUP"; code:i=0; code:i=1; code:i=1; piece { interval:i=0; mul:i=1; } }
  code { codeFlags:i=32768; pass { rpass:t="a"; } channel { usage:t="pos"; type:t="float2"; } }
  code {
    codeFlags:i=32768
    dynVariants { mapType:t="EQUAL"; piece { interval:i=1; mul:i=1; } }
    pass { rpass:t="a"; }
    pass { rpass:t="b"; }
    channel { usage:t="pos"; type:t="float2"; }
  }
}
class {
  name:t="used"
  shref { name:t="a"; vprog:t="v"; fshader:t="f"; stcode:t=""; stblkcode:t=""; }
  code { codeFlags:i=32768; pass { rpass:t="a"; } channel { usage:t="pos"; type:t="float2"; } }
}
)";
} // namespace

// Three classes pass through the builder, the loader and the report in turn. "never" has no code
// with codeFlags 32768 and gets one line without a variant list; "partial" gets the full listing;
// "used" has nothing left unused and so does not appear at all.
TEST(UnusedVariants, GoldenReport)
{
  fake_d3d::reset();
  // The bytes have to outlive the loaded dump: loadData is told not to take ownership, and the
  // dump's tables then point into this buffer.
  testsupport::Bytes file;
  testsupport::ShaderDumpBuilder b;
  ASSERT_TRUE(b.build(DUMP, file)) << b.error();
  ASSERT_TRUE(shBinDump.loadData(file.data(), (int)file.size(), true));
  // The run made the vertex program and the first fragment program.
  shBinDump.vprId[0] = 1;
  shBinDump.fshId[0] = 2;
  // Sizes are whole kilobytes, rounded down by integer division. The two fragment programs are
  // added before dividing, because rounding each alone could lose a kilobyte: 200 and 200 words
  // give 0 + 0 when split, but 1600 / 1024 = 1 together.
  const int v = int(shBinDump.vprogs[0].num * 4 / 1024), f2 = int(shBinDump.fshaders[1].num * 4 / 1024),
            f = int((shBinDump.fshaders[0].num + shBinDump.fshaders[1].num) * 4 / 1024);
  // Each pair reads unused/total. The only vertex program was made, so 0 of 1 is unused; of the
  // two fragment programs only the second was not made, so 1 of 2.
  const std::string sizes =
      "0K/" + std::to_string(v) + "K in 0/1 VS, " + std::to_string(f2) + "K/" + std::to_string(f) + "K in 1/2 PS";

  LogRecorder log({LOGLEVEL_DEBUG});
  dump_unused_shader_variants();
  std::string all;
  // The recorded texts are joined before comparing, so the expectation fixes the characters of the
  // report and not how they are split between log calls.
  for (const std::string &s : log.texts(LOGLEVEL_DEBUG)) all += s;
  // In "partial", key 0 leads to code 0, which is in use and shrinks to "....". Key 1 leads to
  // code 1, listed with its sizes and then its dynamic variants: 0 is in use, 1 is not. Key 2
  // leads to code 1 again, so it prints only "-".
  EXPECT_EQ(all, "dumping unused shader variants\n"
                 "--- unused shader[0] never (0K in 0 VS, 0K in 0 PS)\n"
                 "--- shader[1] partial (" +
                     sizes +
                     ")\n"
                     "    ....\n"
                     "   1 ->     1:   1 (unused " +
                     sizes +
                     ") 2SIDED=1 \n"
                     "    ....\n"
                     "   1 ->     1:   1 unused dynvariant: REAL2SIDED=1 \n"
                     "   2 ->     1:   2 -\n"
                     "total unused " +
                     sizes);
  // The dump is a global and outlives this test, while its tables point into the local buffer, so
  // it is emptied before the buffer goes away.
  shBinDump.clear();
}

// Thousands of variants: static keys alternate between an unselected code
// and a partly used one (every later key of either is "-"), and the partly
// used code's dynamic table lists 3000 variants, nearly all unused.
TEST(UnusedVariants, ManyVariantsReportEachOnce)
{
  // A key count is the number of interval values times the multiplier. Two thresholds give three
  // values, so 3 * 400 = 1200 static keys; one threshold gives two, so 2 * 1500 = 3000 dynamic
  // keys.
  constexpr int ST_MUL = 400, ST_KEYS = 3 * ST_MUL, DYN_MUL = 1500, DYN_KEYS = 2 * DYN_MUL;
  std::string text = R"(kind:t="dump"
maxRegSize:i=32
interval { type:t="mode"; mode:i=0; threshold:r=0.5; threshold:r=1.5; }
interval { type:t="mode"; mode:i=1; threshold:r=0.5; }
vprog { name:t="v"; file:t="guiDefault.vert"; }
fshader { name:t="f"; file:t="guiDefault.frag"; }
fshader { name:t="f2"; file:t="guiDefault.frag"; }
class {
  name:t="many"
  shref { name:t="a"; vprog:t="v"; fshader:t="f"; stcode:t=""; stblkcode:t=""; }
  shref { name:t="b"; vprog:t="v"; fshader:t="f2"; stcode:t=""; stblkcode:t=""; }
  stVariants { mapType:t="LOOKUP"; )";
  // Even keys lead to code 0 and odd keys to code 1, so both codes are met within the first two
  // keys and the other 1198 are repeats.
  for (int k = 0; k < ST_KEYS; k++) text += "code:i=" + std::to_string(k % 2) + "; ";
  text += "piece { interval:i=0; mul:i=" + std::to_string(ST_MUL) + R"(; } }
  code { pass { rpass:t="a"; } channel { usage:t="pos"; type:t="float2"; } }
  code {
    codeFlags:i=32768
    dynVariants { mapType:t="EQUAL"; piece { interval:i=1; mul:i=)" +
          std::to_string(DYN_MUL) + R"(; } }
    pass { rpass:t="a"; }
    pass { rpass:t="b"; }
    channel { usage:t="pos"; type:t="float2"; }
  }
}
)";
  fake_d3d::reset();
  testsupport::Bytes file;
  testsupport::ShaderDumpBuilder b;
  ASSERT_TRUE(b.build(text.c_str(), file)) << b.error();
  ASSERT_TRUE(shBinDump.loadData(file.data(), (int)file.size(), true));
  shBinDump.vprId[0] = 1;
  shBinDump.fshId[0] = 2;
  const int v = int(shBinDump.vprogs[0].num * 4 / 1024), f2 = int(shBinDump.fshaders[1].num * 4 / 1024),
            f = int((shBinDump.fshaders[0].num + shBinDump.fshaders[1].num) * 4 / 1024);
  // Code 1 uses both fragment programs, as does the class as a whole, so one string serves the
  // class header and code 1. Code 0 uses only the first, which was made, hence 0/1 PS even though
  // the code itself was never selected.
  const std::string all_sizes = "0K/" + std::to_string(v) + "K in 0/1 VS, " + std::to_string(f2) + "K/" + std::to_string(f) +
                                "K in 1/2 PS",
                    code0 = "0K/" + std::to_string(v) + "K in 0/1 VS, 0K/" +
                            std::to_string(int(shBinDump.fshaders[0].num * 4 / 1024)) + "K in 0/1 PS";

  char buf[64];
  std::string want = "--- shader[0] many (" + all_sizes + ")\n";
  for (int k = 0; k < ST_KEYS; k++)
  {
    // This undoes the multiplier to get the interval value back from the key: 399 / 400 = 0, 400 /
    // 400 = 1 and 1199 / 400 = 2. The value is printed on repeated keys too, so the last line is
    // "1199 ->     1:   2 -".
    const int piece = (k / ST_MUL) % 3;
    snprintf(buf, sizeof(buf), "%4d -> %5d:   %d ", k, k % 2, piece);
    want += buf;
    if (k >= 2)
      want += "-\n";
    else if (k == 0)
      want += "unused statvariant (" + code0 + ") 2SIDED=" + std::to_string(piece) + " \n";
    else
    {
      want += "(unused " + all_sizes + ") 2SIDED=" + std::to_string(piece) + " \n";
      want += "    ....\n"; // dynamic variant 0 is in use
      // An EQUAL table maps a key to itself, so both number columns show d. The interval value
      // turns from 0 to 1 at d = 1500, and 2999 lines are expected in all.
      for (int d = 1; d < DYN_KEYS; d++)
      {
        snprintf(buf, sizeof(buf), "%4d -> %5d:   %d ", d, d, (d / DYN_MUL) % 2);
        want += std::string(buf) + "unused dynvariant: REAL2SIDED=" + std::to_string((d / DYN_MUL) % 2) + " \n";
      }
    }
  }

  LogRecorder log({LOGLEVEL_DEBUG});
  // Reporting a single class directly leaves out the opening line and the "total unused" line that
  // the whole-dump report adds.
  dumpUnusedVariants(shBinDump.classes[0]);
  std::string got;
  for (const std::string &s : log.texts(LOGLEVEL_DEBUG)) got += s;
  EXPECT_EQ(got, want);
  shBinDump.clear();
}
