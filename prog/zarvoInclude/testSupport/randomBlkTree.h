// Random data-block trees for round trips: every parameter type, names that
// repeat and sub-blocks four levels deep. The caller picks the names and
// texts, so each format is fed what it must carry.
#pragma once

#include <random>

class DataBlock;

namespace testsupport
{
struct RandomBlkWords
{
  const char *names[10];
  const char *strs[8];
  int maxParams; // each block gets fewer parameters than this
};

// Adds random parameters and sub-blocks to `b`; `depth` is b's own level.
void random_blk_tree(DataBlock &b, std::mt19937 &rng, const RandomBlkWords &w, int depth = 0);
} // namespace testsupport
