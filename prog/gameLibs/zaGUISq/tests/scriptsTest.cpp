// Runs every script in scripts/, each on a fresh machine and scripted scene,
// and compares what it prints, and the error that ends it, with the
// expectations written in the script itself:
//   // expect: <line>   the next line print must write (in order)
//   // error: <text>    the uncaught error that must end the script
// A script without an error line must run to its end.
#include "support/guiSqTestEnv.h"

#include <testSupport/assertRecorder.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
struct Expectation
{
  std::string output, error;
};

Expectation expectationsOf(const std::string &src)
{
  Expectation e;
  std::istringstream in(src);
  std::string line;
  while (std::getline(in, line))
  {
    size_t p;
    if ((p = line.find("// expect: ")) != std::string::npos)
      e.output += line.substr(p + 11) + "\n";
    else if ((p = line.find("// error: ")) != std::string::npos)
      e.error = line.substr(p + 10);
  }
  return e;
}
} // namespace

TEST(GuiScripts, PrintAndFailAsTheyExpect)
{
  namespace fs = std::filesystem;
  const fs::path dir = ZAGUISQ_TEST_SCRIPTS;
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".nut") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << dir;
  for (const fs::path &f : files)
  {
    SCOPED_TRACE(f.filename().string());
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string src = ss.str();
    const Expectation want = expectationsOf(src);
    // Scripts reach failed checks on purpose (an index out of range).
    testsupport::AssertRecorder asserts;
    guisqtest::GuiSqEnv env;
    guisqtest::ScriptResult r = env.run(src, f.filename().c_str());
    EXPECT_TRUE(r.compiled) << r.error;
    EXPECT_EQ(r.output, want.output);
    EXPECT_EQ(r.error, want.error);
    EXPECT_EQ(r.ok, want.error.empty());
    EXPECT_EQ(sq_gettop(env.vm), 0);
  }
}
