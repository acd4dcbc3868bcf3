// A command line for one test: the texts are handed to zgs_init_argv and
// kept alive as long as the object, as the process's own would be. They are
// separate strings, so the title area is the program name alone.
#pragma once

#include <string>
#include <vector>

namespace testsupport
{
class CommandLine
{
public:
  // `args` come after the program name, "prog".
  explicit CommandLine(std::vector<std::string> args);
  CommandLine(const CommandLine &) = delete;
  CommandLine &operator=(const CommandLine &) = delete;

private:
  std::vector<std::string> texts;
  std::vector<char *> ptrs;
};
} // namespace testsupport
