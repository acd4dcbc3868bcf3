// GRP2 resource packs from files, as the game-resource system meets them on
// disk: the input is read as for grpPack (a mode byte, a 32-bit length, two
// packs), each pack is written to a file of its own and scanned from it (the
// second as a patch when bit 0 of the mode is set, the first a second time
// over when bit 1 is). Every game resource the scans entered is then
// demanded, which loads the packs from their files on demand: through one
// positioned read per range, or through the read-ahead reader when bit 2 is
// set; with bit 3 the first file is rewritten with the second pack between
// scan and load, as a pack replaced on disk would be. The same properties
// hold as for packs in memory.
#include "grpFuzz.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace
{
// A private folder per process, removed with its two packs at exit.
std::string dir_made;

void remove_pack_dir()
{
  for (const char *name : {"/a.grp", "/b.grp"}) remove((dir_made + name).c_str());
  rmdir(dir_made.c_str());
}

const std::string &pack_dir()
{
  if (dir_made.empty())
  {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zfuzz_grp_XXXXXX";
    if (!mkdtemp(tmpl.data())) zfuzz::fail("cannot make a temporary folder");
    dir_made = tmpl;
    atexit(&remove_pack_dir);
  }
  return dir_made;
}

std::string put_pack(const char *name, const uint8_t *data, size_t size)
{
  const std::string path = pack_dir() + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) zfuzz::fail("cannot write the input file");
  if (size && fwrite(data, 1, size, f) != size) zfuzz::fail("short write");
  fclose(f);
  return path;
}
} // namespace

ZARVO_FUZZ_TARGET(grpPackFile)
{
  using namespace zfuzz;
  setup_engine();
  TwoParts in;
  if (!split_two(data, size, in)) return 0;
  const int mode = in.mode;
  grp_factories(int64_t(in.firstSize + in.secondSize));
  const std::string a = put_pack("a.grp", in.first, in.firstSize), b = put_pack("b.grp", in.second, in.secondSize);

  scanGameResPack(a.c_str());
  gameResPatchInProgress = (mode & 1) != 0;
  scanGameResPack(b.c_str());
  gameResPatchInProgress = false;
  if (mode & 2) scanGameResPack(a.c_str());
  if (mode & 8) put_pack("a.grp", in.second, in.secondSize);
  const int64_t directMax = grp_direct_read_max;
  if (mode & 4) grp_direct_read_max = 0;
  demand_all_and_reset();
  grp_direct_read_max = directMax;
  return 0;
}
