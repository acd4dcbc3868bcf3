// GRP2 resource packs from outside data: the input is one byte of mode, a
// 32-bit length, then two packs (the first of that length, the second the
// rest), scanned one after the other (the second as a patch when bit 0 of
// the mode is set, a second time over when bit 1 is). Every game resource
// the scans entered is then demanded, which loads the packs from the same
// bytes, with factories for three class ids. Whatever the input, the tables
// stay consistent, every record a factory gets lies inside its pack, and the
// reset frees what the scans and loads made.
#include "grpFuzz.h"

ZARVO_FUZZ_TARGET(grpPack)
{
  using namespace zfuzz;
  setup_engine();
  TwoParts in;
  if (!split_two(data, size, in)) return 0;
  const int mode = in.mode;
  grp_factories(int64_t(in.firstSize + in.secondSize));

  scanGameResPackData("fuzz/a.grp", in.first, int(in.firstSize));
  gameResPatchInProgress = (mode & 1) != 0;
  scanGameResPackData("fuzz/b.grp", in.second, int(in.secondSize));
  gameResPatchInProgress = false;
  if (mode & 2) scanGameResPackData("fuzz/a.grp", in.first, int(in.firstSize));
  demand_all_and_reset();
  return 0;
}
