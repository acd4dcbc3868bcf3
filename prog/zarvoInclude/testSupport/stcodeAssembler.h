// The state-code assembler of the shader-dump builder: one instruction per
// line, written with the opcode names of the state code and its operands in
// the order the debug listing prints them, e.g.
//
//   GET_GVEC 0 viewportRect      register 0 (four cells) = the global vector
//   VPR_CONST 8 0                vertex constant 8 = register 0
//   CALL_FUNCTION time_phase 4 5 6
//   STENCIL/ON 3 1 0 0 2         function, reference, fail, depth fail, pass
//
// Registers are cell numbers; a global operand is a global variable's name
// or its index. Every register an instruction touches must lie inside the
// dump's register file, and every field must fit its bits: the assembler
// writes only programs the interpreters can run, unless told to let
// registers past the file through (a named broken form of the builder).
#pragma once

#include <functional>
#include <stdint.h>
#include <string>
#include <vector>

namespace testsupport
{
struct StcodeLine
{
  std::string text;
  int line; // of the description, for messages
};

struct StcodeEnv
{
  // The index of a global variable, -1 when there is none of that name.
  std::function<int(const std::string &)> globalIndex;
  int globalCount = 0;
  int maxRegSize = 4096;
  bool allowRegistersPastFile = false;
  // Named in messages: "line N: <field>: ...".
  std::string field = "op";
};

// The words of a program; false and `err` naming the first bad line.
bool assemble_stcode(const std::vector<StcodeLine> &lines, const StcodeEnv &env, std::vector<int32_t> &out, std::string &err);
// The lines of a text numbered from `first_line`, blank ones and "//" comments left out.
std::vector<StcodeLine> stcode_lines(const std::string &text, int first_line = 1);
// An opcode by name, -1 when none; "?" for an opcode outside the set.
int stcode_opcode(const std::string &name);
const char *stcode_opname(int op);
} // namespace testsupport
