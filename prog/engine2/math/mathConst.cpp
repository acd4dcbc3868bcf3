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
    for (int i = 0; i < 256; i++)
    {
      zar_byte_to_real[i] = i / 255.0f;
      zar_byte_to_linear[i] = powf(i / 255.0f, zar_gamma);
    }
  }
} byte_tables_init;
} // namespace
