// Text dumps of compiled function prototypes, so that tests compare golden
// instruction lists and the sqProtoDump tool shows what a script compiles to.
#pragma once

#include <sqFuncProto.h>

#include <string>
#include <vector>

const char *sq_opcode_name(SQOpcode op);

// "NAME A W B C", with " X" appended for LOAD_INT64 (and wherever X is set).
std::string sq_dump_instruction(const SQInstruction &i);
std::vector<std::string> sq_dump_code(const SQFunctionProto *f);
// A literal as the dumps show it: "text" for strings, 5 for integers, 5L for
// int64, 1.5f for floats.
std::string sq_dump_value(const tagSQObject &o);
// Everything a prototype holds, its nested prototypes indented below it.
std::string sq_dump_proto(const SQFunctionProto *f, int indent = 0);
