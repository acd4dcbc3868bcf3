// The shaders restart procedure on the recording driver: the level chosen
// from the driver's capability word, the levels tried when files are
// missing, the level limit, start without a dump, and the driver reset.
#include "../shMatRegistry.h"

#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shadersRestart.h>

#include <3d/driver3dDesc.h>
#include <3d/drv3d.h>
#include <ioSys/virtualRomFs.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>
#include <util/restartProc.h>

#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/shaderDumpBuilder.h>
#include <testSupport/tempDir.h>
#include <testSupport/vromfsWriter.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace shaderbindump;
using testsupport::FatalRecorder;
using testsupport::LogRecorder;
using Lines = std::vector<std::string>;

namespace
{
// A small dump with one class to look for. It has the global num_material_passes but no variable
// for the pass number, so both outcomes of looking up a variable at load can be checked.
const char *const DUMP = R"(kind:t="dump"
maxRegSize:i=32
global { name:t="num_material_passes"; type:t="int"; value:i=1; }
vprog { name:t="gui"; file:t="guiDefault.vert"; }
fshader { name:t="gui"; file:t="guiDefault.frag"; }
class {
  name:t="gui"
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t=""; stblkcode:t=""; }
  code { pass { rpass:t="main"; } channel { usage:t="pos"; type:t="float2"; } }
}
)";

class ShadersStart : public ::testing::Test
{
protected:
  void SetUp() override
  {
    zd_init_local_conv();
    fake_d3d::reset();
    bool windowed = true;
    void *wnd = nullptr;
    ASSERT_TRUE(d3d::init_video(nullptr, nullptr, windowed, nullptr, 0, wnd, nullptr, nullptr, nullptr, nullptr, nullptr));
    // The description belongs to the fake driver and is shared by the tests, so the word is saved
    // here for TearDown to put back.
    caps = fake_d3d::driver_desc().shaderLevels;
    ::mkdir(dir.file("dorovi").c_str(), 0755);
    base = dir.file("dorovi/game");
    limitMaxFSHVersion(255);
  }
  void TearDown() override
  {
    // Both masks are shut down, whatever state the test ended in.
    shutdown_game(0x21 | 0x100);
    fake_d3d::driver_desc().shaderLevels = caps;
    limitMaxFSHVersion(255);
  }
  void write(const char *level)
  {
    testsupport::Bytes file;
    testsupport::ShaderDumpBuilder b;
    ASSERT_TRUE(b.build(DUMP, file)) << b.error();
    // The level is part of the file name, for example "gameGL.ps20.shdump.bin". The stream closes
    // when the function returns, so the file is complete before shaders are started.
    std::ofstream f(base + "GL." + level + ".shdump.bin", std::ios::binary);
    f.write((const char *)file.data(), (std::streamsize)file.size());
  }
  // The levels whose files were looked for and missing.
  static Lines missing(const LogRecorder &log)
  {
    Lines out;
    for (const std::string &t : log.texts(LOGLEVEL_DEBUG))
    {
      const size_t at = t.find("GL.ps");
      // Skips the three characters "GL." and takes the next four, so "GL.ps2a.shdump.bin" gives
      // "ps2a". The log order is kept, which makes the result the order of the search.
      if (t.find("not found") != std::string::npos && at != std::string::npos) out.push_back(t.substr(at + 3, 4));
    }
    return out;
  }
  int start(int caps_word, const std::string &name)
  {
    // The word has to be in place before the startup, which picks the level from it. The value
    // returned is the limit in force afterwards.
    fake_d3d::driver_desc().shaderLevels = caps_word;
    startup_shaders(name.c_str(), 255);
    startup_game(0x21);
    return getMaxFSHVersion();
  }

  testsupport::TempDir dir;
  std::string base;
  int caps = 0;
};
} // namespace

TEST_F(ShadersStart, LevelFromTheCapabilityWord)
{
  // Without a base name nothing is loaded, but the level is chosen.
  EXPECT_EQ(start(0x10 | 0x20, ""), 6);
  EXPECT_EQ(shBinDump.classes.size(), 0);
  shutdown_game(0x21);
  // The chosen level stays behind as the limit, so it is opened again; otherwise the next start
  // would be held to 6.
  limitMaxFSHVersion(255);
  // The bits are not in level order: 0x20 alone gives 5, and adding the lower bit 0x10 gave 6.
  EXPECT_EQ(start(0x20, ""), 5);
  shutdown_game(0x21);
  limitMaxFSHVersion(255);
  EXPECT_EQ(start(0x1CF, ""), 9);
}

TEST_F(ShadersStart, LowerLevelsTriedDownToADump)
{
  write("ps20");
  LogRecorder log({LOGLEVEL_DEBUG});
  // The search begins at level 7 (ps30) and goes down one level at a time: 6 is ps2a, 5 is ps2b,
  // and 4 is ps20, the one file present. The level reported is that of the file found.
  EXPECT_EQ(start(0x40 | 0x20 | 0x10 | 0x8 | 0x4 | 0x2 | 0x1, base), 4);
  EXPECT_EQ(missing(log), (Lines{"ps30", "ps2a", "ps2b"}));
  EXPECT_NE(shBinDump.findShaderClass("gui"), nullptr);
  EXPECT_EQ(numMaterialPassesVarId, VariableMap::getVariableId("num_material_passes"));
  EXPECT_GE(numMaterialPassesVarId, 0);
  // The dump has no such global, so the id stays -1 even after a successful load.
  EXPECT_EQ(materialPassNoVarId, -1);
  shutdown_game(0x21);
  EXPECT_EQ(shBinDump.classes.size(), 0);
  // Ids belong to the loaded dump and are dropped with it.
  EXPECT_EQ(numMaterialPassesVarId, -1);
}

TEST_F(ShadersStart, NoDumpAtAnyLevelIsFatal)
{
  LogRecorder log({LOGLEVEL_DEBUG});
  FatalRecorder fatal;
  start(0x2 | 0x1, base);
  EXPECT_EQ(missing(log), (Lines{"ps13", "ps11"})); // level 0 is never tried
  // One message for the whole search, not one per level; it shows the base name with "psXX" in
  // place of a level.
  EXPECT_EQ(fatal.messages(), (Lines{"Cannot find precompiled shaders for this videocard\n(while looking for files " + base +
                                     ".psXX.shdump.bin)\nThis can imply that videocard doesn't meet game's requirements\n\n"}));
}

TEST_F(ShadersStart, LevelLimitIsTriedFirst)
{
  write("ps14");
  // Set before the startup. The test does not go through start(), which would replace the driver's
  // capability word.
  limitMaxFSHVersion(3);
  LogRecorder log({LOGLEVEL_DEBUG});
  startup_shaders(base.c_str(), 255);
  startup_game(0x21);
  // Level 3 is ps14, the file written above. An empty list shows that no higher level was looked
  // for first.
  EXPECT_TRUE(missing(log).empty());
  EXPECT_EQ(getMaxFSHVersion(), 3);
  EXPECT_NE(shBinDump.findShaderClass("gui"), nullptr);
}

TEST_F(ShadersStart, DriverResetRunsOnlyTheResetProcedure)
{
  write("ps41");
  EXPECT_EQ(start(0x1CF, base), 9);
  // A marker for a program already made. The shutdown half of the reset leaves it, and the startup
  // half puts back -1, the value for a program not made yet.
  shBinDump.vprId[0] = 7; // as if made before the reset
  shutdown_game(0x100);
  EXPECT_EQ(shBinDump.vprId[0], 7);
  startup_game(0x100);
  EXPECT_EQ(shBinDump.vprId[0], -1);
  EXPECT_NE(shBinDump.findShaderClass("gui"), nullptr); // the dump survives
  // A second call updates the one procedure.
  startup_shaders("", 255);
  shutdown_game(0x21);
  startup_game(0x21);
  // The empty base name has replaced the old one, so nothing is loaded. With a second procedure
  // beside the first, the ps41 file would have been loaded again.
  EXPECT_EQ(shBinDump.classes.size(), 0);
}

TEST_F(ShadersStart, DumpFromAMountedImage)
{
  testsupport::Bytes file;
  testsupport::ShaderDumpBuilder b;
  ASSERT_TRUE(b.build(DUMP, file)) << b.error();
  // The name in the image is all lower case, while files on disk are written with "GL", so the
  // lookup in a mounted image must not depend on case.
  const testsupport::Bytes img =
      testsupport::VromfsWriter().add("dorovi/gamegl.ps41.shdump.bin", std::string(file.begin(), file.end())).image();
  VirtualRomFsData *fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), (int64_t)img.size()), tmpmem);
  ASSERT_TRUE(fs);
  add_vromfs(fs);
  // The name does not include the temporary directory, and no file was written there, so the dump
  // has to come from the image.
  EXPECT_EQ(start(0x1CF, "dorovi/game"), 9);
  EXPECT_NE(shBinDump.findShaderClass("gui"), nullptr);
  shutdown_game(0x21);
  remove_vromfs(fs);
  // Freed last, and in the allocator handed to the loader: the dump is unloaded and the image
  // unmounted first, so the list of mounted images never points at freed memory.
  tmpmem->free(fs);
}
