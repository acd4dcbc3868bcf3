// Reversed DDSx levels put back in order: the input is a 32-byte header and
// the level data. Whatever the header claims, nothing is read or written
// outside the data, the data keep their bytes (only their order may change),
// and the bit is cleared exactly when the data were reordered.
#include "fuzzTarget.h"

#include <3d/ddsxTex.h>

#include <algorithm>
#include <string.h>
#include <vector>

ZARVO_FUZZ_TARGET(ddsxMipOrder)
{
  zfuzz::setup_engine();
  if (size < sizeof(ddsx::Header)) return 0;
  ddsx::Header hdr;
  memcpy(&hdr, data, sizeof(hdr));
  // Exact-size copy, so ASan sees any access past the data.
  std::vector<uint8_t> body(data + sizeof(hdr), data + size);
  std::vector<uint8_t> before = body;
  const uint32_t flags = hdr.flags;
  ddsx_normalize_mip_order(hdr, body.empty() ? nullptr : body.data(), (int)body.size());
  if ((hdr.flags | ddsx::Header::FLG_REV_MIP_ORDER) != (flags | ddsx::Header::FLG_REV_MIP_ORDER))
    zfuzz::fail("other flag bits changed");
  const bool cleared = (flags & ddsx::Header::FLG_REV_MIP_ORDER) && !(hdr.flags & ddsx::Header::FLG_REV_MIP_ORDER);
  if (!cleared && body != before) zfuzz::fail("data changed without the bit cleared");
  std::sort(before.begin(), before.end());
  std::vector<uint8_t> after = body;
  std::sort(after.begin(), after.end());
  if (after != before) zfuzz::fail("reordering lost or made bytes");
  return 0;
}
