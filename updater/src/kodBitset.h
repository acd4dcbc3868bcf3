// KodBitset: one flag per manifest file, by the file's index in the
// manifest's file list. Sizing it to n files gives n clear flags; a flag at
// or beyond n reads as clear and cannot be set.
#pragma once

#include <stddef.h>
#include <vector>

class KodBitset
{
public:
  KodBitset() = default;
  explicit KodBitset(size_t count) : flags(count, false) {}

  void resize(size_t count) { flags.assign(count, false); }
  size_t size() const { return flags.size(); }
  bool test(size_t index) const { return index < flags.size() && flags[index]; }
  void set(size_t index, bool on = true)
  {
    if (index < flags.size()) flags[index] = on;
  }
  void reset(size_t index) { set(index, false); }
  size_t count() const
  {
    size_t n = 0;
    for (bool f : flags) n += f;
    return n;
  }

private:
  std::vector<bool> flags;
};
