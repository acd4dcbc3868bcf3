// Global math constants. The NaNs and spherical-harmonic sets are constant
// expressions; the colour tables are computed by a static initialiser.
#include <math/mathConst.h>
#include <bit>
#include <math.h>
#include <stdint.h>

const float realQNaN = std::bit_cast<float>(0xffffffffu);
const float realSNaN = std::bit_cast<float>(0xffbfffffu);
const double doubleQNaN = std::bit_cast<double>(0xffffffffffffffffull);
const double doubleSNaN = std::bit_cast<double>(0xfff7ffffffffffffull);

const SH3Lighting SH3Lighting::ZERO = {};
const SHDirLighting SHDirLighting::ZERO = {{{}, {}, {}, {}, {}, {}, {}, {}, {0, 0, std::bit_cast<float>(0xffffffffu)}}};

const float zar_gamma = 2.2f;

float zar_byte_to_real[256];
float zar_byte_to_linear[256];

namespace
{
struct ByteTablesInit
{
  ByteTablesInit()
  {
    // i times the single-precision 1/255, not i / 255: the two differ in the
    // last bit for about half the entries, and images compare bit for bit.
    const float inv255 = 1.0f / 255.0f;
    for (int i = 1; i < 255; i++)
    {
      zar_byte_to_real[i] = float(i) * inv255;
      zar_byte_to_linear[i] = powf(zar_byte_to_real[i], zar_gamma);
    }
    zar_byte_to_real[0] = zar_byte_to_linear[0] = 0.f;
    zar_byte_to_real[255] = zar_byte_to_linear[255] = 1.f;
  }
} byte_tables_init;
} // namespace
