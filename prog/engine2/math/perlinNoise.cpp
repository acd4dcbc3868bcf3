// Gradient noise. The classic tables follow Ken Perlin's reference set-up so
// that a seed always gives the same field; lattice cells come from floor() so
// that negative coordinates need no offset.
#include <math/perlinNoise.h>
#include <emmintrin.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>

namespace perlin_noise
{
static constexpr int B = 256, BM = 255;

static int p[B + B + 2];
static float g1[B + B + 2];
static float g2[B + B + 2][2];
static float g3[B + B + 2][3];

void init_noise(int seed)
{
  uint32_t state = (uint32_t)seed;
  auto value = [&state]() -> uint32_t
  {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  auto grad = [&value]() { return (float)((int)(value() & 511) - B) / B; };

  int i;
  for (i = 0; i < B; i++)
  {
    p[i] = i;
    g1[i] = grad();

    g2[i][0] = grad();
    g2[i][1] = grad();
    float s = sqrtf(g2[i][0] * g2[i][0] + g2[i][1] * g2[i][1]);
    if (s > 0)
      g2[i][0] /= s, g2[i][1] /= s;
    else
      g2[i][0] = 1, g2[i][1] = 0;

    for (int j = 0; j < 3; j++) g3[i][j] = grad();
    s = sqrtf(g3[i][0] * g3[i][0] + g3[i][1] * g3[i][1] + g3[i][2] * g3[i][2]);
    if (s > 0)
      g3[i][0] /= s, g3[i][1] /= s, g3[i][2] /= s;
    else
      g3[i][0] = 1, g3[i][1] = g3[i][2] = 0;
  }
  while (--i)
  {
    int j = (int)(value() & BM);
    int k = p[i];
    p[i] = p[j];
    p[j] = k;
  }
  // The doubled tables let corner indices run past B without masking.
  for (i = 0; i < B + 2; i++)
  {
    p[B + i] = p[i];
    g1[B + i] = g1[i];
    for (int j = 0; j < 2; j++) g2[B + i][j] = g2[i][j];
    for (int j = 0; j < 3; j++) g3[B + i][j] = g3[i][j];
  }
}

int Perm(int i)
{
  return p[i & BM];
}

static inline float s_curve(float t)
{
  return t * t * (3.0f - 2.0f * t);
}
static inline float lerp(float t, float a, float b)
{
  return a + t * (b - a);
}

// Low 8 bits of an integral float. Floats of magnitude 2^31 and more are
// multiples of 256 (as are infinities, by convention), so they give 0 rather
// than an out-of-range conversion.
static inline int lattice(float f)
{
  return fabsf(f) < 2147483648.0f ? (int)f & BM : 0;
}

// Lattice cell and offsets of one coordinate.
static inline void setup(float x, int &b0, int &b1, float &r0, float &r1)
{
  float f = floorf(x);
  b0 = lattice(f);
  b1 = (b0 + 1) & BM;
  r0 = x - f;
  r1 = r0 - 1.0f;
}

float noise1(float x)
{
  int bx0, bx1;
  float rx0, rx1;
  setup(x, bx0, bx1, rx0, rx1);
  float sx = s_curve(rx0);
  return lerp(sx, rx0 * g1[p[bx0]], rx1 * g1[p[bx1]]);
}

float noise2(const float v[2])
{
  int bx0, bx1, by0, by1;
  float rx0, rx1, ry0, ry1;
  setup(v[0], bx0, bx1, rx0, rx1);
  setup(v[1], by0, by1, ry0, ry1);
  int i = p[bx0], j = p[bx1];
  int b00 = p[i + by0], b10 = p[j + by0], b01 = p[i + by1], b11 = p[j + by1];
  float sx = s_curve(rx0), sy = s_curve(ry0);
  auto at2 = [](const float *q, float rx, float ry) { return rx * q[0] + ry * q[1]; };
  float a = lerp(sx, at2(g2[b00], rx0, ry0), at2(g2[b10], rx1, ry0));
  float b = lerp(sx, at2(g2[b01], rx0, ry1), at2(g2[b11], rx1, ry1));
  return lerp(sy, a, b);
}

float noise3(const float v[3])
{
  int bx0, bx1, by0, by1, bz0, bz1;
  float rx0, rx1, ry0, ry1, rz0, rz1;
  setup(v[0], bx0, bx1, rx0, rx1);
  setup(v[1], by0, by1, ry0, ry1);
  setup(v[2], bz0, bz1, rz0, rz1);
  int i = p[bx0], j = p[bx1];
  int b00 = p[i + by0], b10 = p[j + by0], b01 = p[i + by1], b11 = p[j + by1];
  float t = s_curve(rx0), sy = s_curve(ry0), sz = s_curve(rz0);
  auto at3 = [](const float *q, float rx, float ry, float rz) { return rx * q[0] + ry * q[1] + rz * q[2]; };

  float a = lerp(t, at3(g3[b00 + bz0], rx0, ry0, rz0), at3(g3[b10 + bz0], rx1, ry0, rz0));
  float b = lerp(t, at3(g3[b01 + bz0], rx0, ry1, rz0), at3(g3[b11 + bz0], rx1, ry1, rz0));
  float c = lerp(sy, a, b);
  a = lerp(t, at3(g3[b00 + bz1], rx0, ry0, rz1), at3(g3[b10 + bz1], rx1, ry0, rz1));
  b = lerp(t, at3(g3[b01 + bz1], rx0, ry1, rz1), at3(g3[b11 + bz1], rx1, ry1, rz1));
  float d = lerp(sy, a, b);
  return lerp(sz, c, d);
}

// Ken Perlin's fixed permutation for the improved noise, stored twice.
static constexpr unsigned char perm_base[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142, 8,   99,
    37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203, 117, 35,  11,  32,
    57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166,
    77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,
    65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,
    164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212,
    207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,
    221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104,
    218, 246, 97,  228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107,
    49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
    222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

static const struct ImprovedPerm
{
  unsigned char v[512];
  constexpr ImprovedPerm() : v()
  {
    for (int i = 0; i < 512; i++) v[i] = perm_base[i & 255];
  }
} iperm;

// Bits 3-4 of a corner's hash pick three of its four offsets (y z w, w x y,
// z w x, y z w), bits 2, 1 and 0 their signs (clear: negated). The sixteen
// corners are done four at a time: a random hash makes a branch on it a
// coin toss, so the picks and signs are masks; negating is flipping the sign
// bit, and every lane adds, subtracts and multiplies as one corner would.
typedef int v4si __attribute__((vector_size(16)));
typedef float v4sf __attribute__((vector_size(16)));

static inline __m128 grad4x4(__m128i h, __m128 x, __m128 y, __m128 z, __m128 w)
{
  const __m128i pick = _mm_and_si128(_mm_srli_epi32(h, 3), _mm_set1_epi32(3));
  const v4si p1 = (v4si)_mm_cmpeq_epi32(pick, _mm_set1_epi32(1));
  const v4si p2 = (v4si)_mm_cmpeq_epi32(pick, _mm_set1_epi32(2));
  // A vector ?: rather than and-or: the AVX2 build makes it one blend.
  auto sel = [](v4si m, __m128 a, __m128 b) { return (__m128)(m ? (v4sf)a : (v4sf)b); };
  const __m128 a = sel(p1, w, sel(p2, z, y)), b = sel(p1, x, sel(p2, w, z)), c = sel(p1, y, sel(p2, x, w));
  const __m128i nh = _mm_andnot_si128(h, _mm_set1_epi32(7));
  const __m128 sa = _mm_castsi128_ps(_mm_slli_epi32(_mm_srli_epi32(nh, 2), 31));
  const __m128 sb = _mm_castsi128_ps(_mm_slli_epi32(_mm_srli_epi32(nh, 1), 31));
  const __m128 sc = _mm_castsi128_ps(_mm_slli_epi32(nh, 31));
  return _mm_add_ps(_mm_add_ps(_mm_xor_ps(a, sa), _mm_xor_ps(b, sb)), _mm_xor_ps(c, sc));
}

static inline __m128 lerp4(__m128 t, __m128 a, __m128 b)
{
  return _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a)));
}

// One body, built twice below: the AVX2 clone's VEX forms drop the register
// copies of two-operand SSE and its SSE4.1 rounding makes floorf one
// instruction. Neither build contracts into fused multiply-adds, so both
// round every step alike and give the same bits.
static inline __attribute__((always_inline)) float noise4_body(float x, float y, float z, float w)
{
  const unsigned char *pp = iperm.v;
  float fx = floorf(x), fy = floorf(y), fz = floorf(z), fw = floorf(w);
  // Indices are size_t, never negative: no sign extension before each load.
  size_t X = lattice(fx), Y = lattice(fy), Z = lattice(fz), W = lattice(fw);
  x -= fx, y -= fy, z -= fz, w -= fw;
  // The fade t^3 (t (6 t - 15) + 10) of all four offsets in one vector.
  const __m128 r = _mm_setr_ps(x, y, z, w);
  const __m128 F =
      _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(r, r), r),
                 _mm_add_ps(_mm_mul_ps(r, _mm_sub_ps(_mm_mul_ps(r, _mm_set1_ps(6)), _mm_set1_ps(15))), _mm_set1_ps(10)));

  size_t A = pp[X] + Y, AA = pp[A] + Z, AB = pp[A + 1] + Z;
  size_t B_ = pp[X + 1] + Y, BA = pp[B_] + Z, BB = pp[B_ + 1] + Z;
  size_t AAA = pp[AA] + W, AAB = pp[AA + 1] + W, ABA = pp[AB] + W, ABB = pp[AB + 1] + W;
  size_t BAA = pp[BA] + W, BAB = pp[BA + 1] + W, BBA = pp[BB] + W, BBB = pp[BB + 1] + W;

  // Lanes are the (y, z) corners 00, 10, 01, 11; one vector per x and w
  // corner.
  const __m128 X0 = _mm_set1_ps(x), X1 = _mm_set1_ps(x - 1);
  const __m128 Yc = _mm_setr_ps(y, y - 1, y, y - 1), Zc = _mm_setr_ps(z, z, z - 1, z - 1);
  const __m128 W0 = _mm_set1_ps(w), W1 = _mm_set1_ps(w - 1);
  auto hashes = [&](size_t a0, size_t a1, size_t a2, size_t a3, size_t dw)
  { return _mm_setr_epi32(pp[a0 + dw], pp[a1 + dw], pp[a2 + dw], pp[a3 + dw]); };
  const __m128 U = _mm_shuffle_ps(F, F, _MM_SHUFFLE(0, 0, 0, 0));
  // lerp(u, ...) of each (y, z, w) corner: lanes 00, 10, 01, 11 of w 0, then of w 1.
  const __m128 L0 =
      lerp4(U, grad4x4(hashes(AAA, ABA, AAB, ABB, 0), X0, Yc, Zc, W0), grad4x4(hashes(BAA, BBA, BAB, BBB, 0), X1, Yc, Zc, W0));
  const __m128 L1 =
      lerp4(U, grad4x4(hashes(AAA, ABA, AAB, ABB, 1), X0, Yc, Zc, W1), grad4x4(hashes(BAA, BBA, BAB, BBB, 1), X1, Yc, Zc, W1));
  // lerp(v, ...) across y: lanes (z 0, w 0), (z 1, w 0), (z 0, w 1), (z 1, w 1).
  const __m128 M = lerp4(_mm_shuffle_ps(F, F, _MM_SHUFFLE(1, 1, 1, 1)), _mm_shuffle_ps(L0, L1, _MM_SHUFFLE(2, 0, 2, 0)),
                         _mm_shuffle_ps(L0, L1, _MM_SHUFFLE(3, 1, 3, 1)));
  // lerp(s, ...) across z: lanes w 0, w 1.
  const __m128 N = lerp4(_mm_shuffle_ps(F, F, _MM_SHUFFLE(2, 2, 2, 2)), _mm_shuffle_ps(M, M, _MM_SHUFFLE(2, 2, 2, 0)),
                         _mm_shuffle_ps(M, M, _MM_SHUFFLE(3, 3, 3, 1)));
  alignas(16) float cube[4];
  _mm_store_ps(cube, N);
  return lerp(_mm_cvtss_f32(_mm_shuffle_ps(F, F, _MM_SHUFFLE(3, 3, 3, 3))), cube[0], cube[1]);
}

float noise4_baseline(float x, float y, float z, float w)
{
  return noise4_body(x, y, z, w);
}

// Not under ThreadSanitizer: it instruments the clones' resolver, which the
// loader runs before the sanitizer's runtime is up.
#if defined(__SANITIZE_THREAD__)
#define NOISE_CLONES_OFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NOISE_CLONES_OFF 1
#endif
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__AVX2__) && !defined(NOISE_CLONES_OFF)
__attribute__((target_clones("avx2", "default")))
#endif
float noise4(float x, float y, float z, float w)
{
  return noise4_body(x, y, z, w);
}

float turbulence3(const float v[3], float freq)
{
  float t = 0;
  for (; freq >= 1.0f; freq /= 2)
  {
    const float vec[3] = {freq * v[0], freq * v[1], freq * v[2]};
    t += fabsf(noise3(vec)) / freq;
  }
  return t;
}

float bias(float a, float b)
{
  return powf(a, logf(b) / logf(0.5f));
}

float gain(float a, float b)
{
  if (a < 0.001f) return 0;
  if (a > 0.999f) return 1;
  float p = logf(1.0f - b) / logf(0.5f);
  if (a < 0.5f) return powf(2 * a, p) / 2;
  return 1.0f - powf(2 * (1.0f - a), p) / 2;
}

// Octave weights f^-H for f = 1, lacunarity, lacunarity^2, ...; one cache per
// dimension. Keyed by H and the lacunarity together and grown to the highest
// octave asked for, so that a call with other parameters never reads weights
// made for different ones.
namespace
{
struct FbmWeights
{
  static constexpr int MAX_OCTAVES = 50;
  float w[MAX_OCTAVES + 1];
  float H = -100000.f, lacunarity = 0;
  int filled = 0;
  float nextFreq = 1; // lacunarity^filled, carried on by repeated products

  const float *get(float h, float lac, int last)
  {
    if (fabsf(h - H) > 1e-5f || lac != lacunarity)
    {
      H = h, lacunarity = lac;
      filled = 0;
      nextFreq = 1;
    }
    for (; filled <= last; filled++, nextFreq *= lacunarity) w[filled] = powf(nextFreq, -H);
    return w;
  }
};
FbmWeights fbm_weights1, fbm_weights2, fbm_weights3;

// Whole octave count (clamped) and the fractional remainder.
inline int split_octaves(float octaves, float &rem)
{
  if (octaves > FbmWeights::MAX_OCTAVES) octaves = FbmWeights::MAX_OCTAVES;
  if (!(octaves > 0)) // NaN included
  {
    rem = 0;
    return 0;
  }
  int whole = (int)octaves;
  rem = octaves - whole;
  return whole;
}

template<int N, typename Noise> float fbm(FbmWeights &cache, float *pt, float H, float lacunarity, float octaves, Noise noise)
{
  float rem;
  int whole = split_octaves(octaves, rem);
  if (whole == 0 && rem == 0) return 0;
  const float *w = cache.get(H, lacunarity, whole);
  float value = 0;
  for (int i = 0; i < whole; i++)
  {
    value += noise(pt) * w[i];
    for (int k = 0; k < N; k++) pt[k] *= lacunarity;
  }
  if (rem > 0) value += rem * noise(pt) * w[whole];
  return value;
}
} // namespace

float fBm1(float x, float H, float lacunarity, float octaves)
{
  return fbm<1>(fbm_weights1, &x, H, lacunarity, octaves, [](const float *v) { return noise1(v[0]); });
}

float fBm2(float v[2], float H, float lacunarity, float octaves)
{
  return fbm<2>(fbm_weights2, v, H, lacunarity, octaves, [](const float *q) { return noise2(q); });
}

float fBm3(float v[3], float H, float lacunarity, float octaves)
{
  return fbm<3>(fbm_weights3, v, H, lacunarity, octaves, [](const float *q) { return noise3(q); });
}
} // namespace perlin_noise
