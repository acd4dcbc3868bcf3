// A reader of the minidump format for the tests: it checks that every
// location lies inside the file and decodes the streams the writer makes.
#pragma once

#include <stdint.h>
#include <map>
#include <string>
#include <vector>

namespace mdtest
{
struct Thread
{
  uint32_t id = 0;
  uint64_t stackStart = 0;
  std::string stack;   // the stack memory's bytes
  std::string context; // the raw register record
};

struct Module
{
  uint64_t base = 0, size = 0;
  std::string name;
  std::string cv; // the code-view record: "BpEL" and the build id
};

struct Dump
{
  std::string error; // empty when the file reads
  std::map<uint32_t, std::string> streams;
  std::vector<Thread> threads;
  std::vector<Module> modules;
  uint16_t arch = 0;
  uint32_t platform = 0, cpus = 0;
  std::string os;
  uint32_t exceptionThread = 0, exceptionCode = 0;
  uint64_t exceptionAddress = 0;
  std::string exceptionContext;
  bool hasAssertion = false;
  std::string assertionExpression, assertionFile;
  uint32_t assertionLine = 0;

  // Registers of a raw AMD64 context.
  static uint64_t rip(const std::string &context);
  static uint64_t rsp(const std::string &context);
};

Dump read_dump(const std::string &bytes);
} // namespace mdtest
