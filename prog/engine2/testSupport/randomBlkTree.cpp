// The random tree builder. The draws happen in a fixed order, so a seed is
// the same tree everywhere.
#include <testSupport/randomBlkTree.h>

#include <ioSys/dataBlock.h>

#include <stdint.h>

namespace testsupport
{
// Fills a block with random parameters of eleven types and then recurses into random child blocks,
// all drawing from the one generator. The caller's word lists must hold at least 10 names and 8
// strings, and w.maxParams must not be zero, as it is a divisor.
void random_blk_tree(DataBlock &b, std::mt19937 &rng, const RandomBlkWords &w, int depth)
{
  auto nm = [&] { return w.names[rng() % 10]; };
  for (int i = 0, np = (int)(rng() % (unsigned)w.maxParams); i < np; i++)
  {
    // Steps of 1/8 from -100 to 149.875, which a float holds exactly.
    float f = (float)(rng() % 2000) / 8.f - 100.f;
    switch (rng() % 12)
    {
      case 0:
        b.addStr(nm(), w.strs[rng() % 8]);
        break;
      case 1:
        b.addInt(nm(), (int)rng());
        break;
      case 2:
        b.addReal(nm(), f);
        break;
      case 3:
        b.addPoint2(nm(), Point2{f, -f});
        break;
      case 4:
        b.addPoint3(nm(), Point3{f, 1, 2});
        break;
      case 5:
        b.addPoint4(nm(), Point4{f, 1, 2, 3});
        break;
      case 6:
        b.addIPoint2(nm(), IPoint2{(int)rng(), -1});
        break;
      case 7:
        b.addIPoint3(nm(), IPoint3{1, (int)rng(), 3});
        break;
      case 8:
        b.addBool(nm(), rng() & 1);
        break;
      case 9:
        b.addE3dcolor(nm(), E3DCOLOR::make(rng() & 255, 2, 3, rng() & 255));
        break;
      case 10:
      {
        TMatrix m;
        // Writes the matrix as 12 floats in a row, f to f + 11.
        for (int k = 0; k < 12; k++) (&m.m[0][0])[k] = f + k;
        b.addTm(nm(), m);
        break;
      }
      default:
        b.addInt64(nm(), ((int64_t)rng() << 32) | rng());
        break;
    }
  }
  // From depth 0, blocks go down to depth 4, with at most three children each.
  if (depth < 4)
    for (int i = 0, n = rng() % 4; i < n; i++) random_blk_tree(*b.addNewBlock(nm()), rng, w, depth + 1);
}
} // namespace testsupport
