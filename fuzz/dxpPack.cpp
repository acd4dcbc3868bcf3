// DDSx texture packs from outside data: the input is one byte of mode, a
// 32-bit length, then two pack files (the first of that length, the second
// the rest), loaded one after the other (the second in patch mode when bit 0
// of the mode is set), so that "$hq*" parts of one can pair with bases of the
// other. Every registered texture's whole data are read back, then both packs
// are released. Whatever the input, nothing is read or written out of bounds,
// a refused pack registers nothing, and releasing frees what loading made.
#include "fuzzTarget.h"

#include <3d/ddsxTexPack.h>
#include <3d/texMgr.h>
#include <generic/zar_tab.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
std::string put_file(const char *tag, const uint8_t *p, size_t n)
{
  char name[96];
  snprintf(name, sizeof(name), "/tmp/zfuzz-dxp-%d-%s.dxp.bin", (int)getpid(), tag);
  FILE *f = fopen(name, "wb");
  if (!f) zfuzz::fail("cannot write the pack file");
  if (n && fwrite(p, 1, n, f) != n) zfuzz::fail("cannot write the pack file");
  fclose(f);
  return name;
}
} // namespace

ZARVO_FUZZ_TARGET(dxpPack)
{
  zfuzz::setup_engine();
  zfuzz::TwoParts in;
  if (!zfuzz::split_two(data, size, in)) return 0;
  const int mode = in.mode;
  const std::string a = put_file("a", in.first, in.firstSize), b = put_file("b", in.second, in.secondSize);
  // Other targets run in the same process may leave textures of their own,
  // which no pack holds.
  std::vector<bool> before(2 * 4096);
  for (int id = 1; id < 2 * 4096; id += 2) before[id] = get_managed_texture_name(id) != nullptr;
  int ra = -1, rb = -1;
  ddsx::load_tex_pack2(a.c_str(), &ra, false);
  ddsx::load_tex_pack2(b.c_str(), &rb, (mode & 1) != 0);
  if (ra < 0 || ra > 4 || rb < 0 || rb > 4 || ra == 3 || rb == 3) zfuzz::fail("a load result outside 0, 1, 2, 4");

  // Read back whatever the packs registered, through the names the registry knows.
  for (int id = 1; id < 2 * 4096; id += 2)
  {
    const char *n = before[id] ? nullptr : get_managed_texture_name(id);
    if (!n) continue;
    Tab<char> bytes;
    ddsx::DDSxDataPublicHdr h;
    ddsx::read_ddsx_contents(n, bytes, h);
  }
  int r;
  if (ra == 0 && (!ddsx::release_tex_pack2(a.c_str(), &r) || r != 1)) zfuzz::fail("a loaded pack did not release");
  if (rb == 0 && (!ddsx::release_tex_pack2(b.c_str(), &r) || r != 1)) zfuzz::fail("a loaded pack did not release");
  for (int id = 1; id < 2 * 4096; id += 2)
    if (!before[id] && get_managed_texture_name(id)) zfuzz::fail("a texture outlived its packs");
  unlink(a.c_str());
  unlink(b.c_str());
  return 0;
}
