// The frame of every fuzz target. ZARVO_FUZZ_TARGET(name) opens the body of
// the target's one-input function: libFuzzer's LLVMFuzzerTestOneInput in the
// fuzz build, or, compiled with ZARVO_FUZZ_REPLAY, a function registered
// under `name` that the replay test calls for every stored input. The body
// returns 0.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace zfuzz
{
using OneInput = int (*)(const uint8_t *data, size_t size);

struct Target
{
  const char *name;
  OneInput run;
};

// The targets compiled into this program, in registration order.
std::vector<Target> &targets();
bool add_target(const char *name, OneInput run);

// The engine's hooks and switches for fuzzing: fatal errors and failed checks
// are declined, so a damaged input comes back as the parser's own error
// instead of ending the process. The fuzz build silences the log
// (ZARVO_FUZZ_LOG=1 keeps it); the replay build keeps it and counts its
// error lines. Idempotent; engine targets call it first.
void setup_engine();
// Declined fatal errors, failed checks and (replay build) error lines since the last take.
int take_complaints();

// An input read as a mode byte, a 4-byte length and two parts: the first
// `len` bytes (clamped to what is there) and the rest. False when the input
// is too short to hold the header.
struct TwoParts
{
  int mode = 0;
  const uint8_t *first = nullptr, *second = nullptr;
  size_t firstSize = 0, secondSize = 0;
};
inline bool split_two(const uint8_t *data, size_t size, TwoParts &out)
{
  if (size < 5) return false;
  out.mode = data[0];
  uint32_t len;
  memcpy(&len, data + 1, 4);
  data += 5, size -= 5;
  if (len > size) len = (uint32_t)size;
  out.first = data, out.firstSize = len;
  out.second = data + len, out.secondSize = size - len;
  return true;
}

// A property of the target does not hold: says which, then traps.
[[noreturn]] inline void fail(const char *what)
{
  fprintf(stderr, "zfuzz: %s\n", what);
  __builtin_trap();
}
} // namespace zfuzz

#ifdef ZARVO_FUZZ_REPLAY
#define ZARVO_FUZZ_TARGET(name)                                                                                                  \
  static int zfuzz_one_##name(const uint8_t *data, size_t size);                                                                 \
  [[maybe_unused]] static const bool zfuzz_registered_##name = zfuzz::add_target(#name, &zfuzz_one_##name);                      \
  static int zfuzz_one_##name(const uint8_t *data, size_t size)
#else
#define ZARVO_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
#endif
