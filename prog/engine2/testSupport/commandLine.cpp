// The test command line.
#include <testSupport/commandLine.h>

#include <startup/globals.h>

namespace testsupport
{
CommandLine::CommandLine(std::vector<std::string> args) : texts(std::move(args))
{
  // Comes before the pointers are taken, because inserting moves the strings. The closing null is
  // not counted in argc.
  texts.insert(texts.begin(), "prog");
  for (auto &t : texts) ptrs.push_back(t.data());
  ptrs.push_back(nullptr);
  zgs_init_argv((int)texts.size(), ptrs.data());
}
} // namespace testsupport
