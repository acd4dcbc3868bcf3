// The check of a state-code program before a dump is accepted: legal
// opcodes, complete multi-word instructions, registers inside the register
// file, global variable indices and built-in function calls.
#pragma once

namespace shaders_internal
{
bool check_stcode(const int *code, int count, int max_reg, int glob_var_count);
} // namespace shaders_internal
