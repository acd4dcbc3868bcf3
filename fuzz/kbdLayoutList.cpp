// The keyboard's reading of the layout list that any X client can write to
// the root window's rules property: the first byte is the active group, the
// rest the comma-separated list. The code found is at most two letters of
// the group's entry.
#include "fuzzTarget.h"

#include "keyboardDevice.h"

#include <string.h>

#include <string>

ZARVO_FUZZ_TARGET(kbdLayoutList)
{
  if (size < 1) return 0;
  const int group = data[0];
  const std::string list((const char *)data + 1, size - 1);
  char code[3] = "??";
  const bool found = HumanInput::layout_code_of_group(list.c_str(), group, code);
  const size_t len = strlen(code);
  if (len > 2) zfuzz::fail("code longer than two letters");
  if (!found && len) zfuzz::fail("a code without an entry");
  if (strchr(code, ',')) zfuzz::fail("a comma in the code");
  if (found && list.find(code) == std::string::npos) zfuzz::fail("a code that is not in the list");
  return 0;
}
