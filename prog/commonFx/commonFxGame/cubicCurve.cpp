// The piecewise cubic curve sampler.
#include <commonFx/cubicCurve.h>
#include <commonFx/fxBlobReader.h>

#include <memory/memAlloc.h>

#include <string.h>

// Samples a curve made of cubic pieces. A single cubic sits inline in c; with two or more segments
// the coefficients go to an allocated block and c holds the breakpoints between them. The two
// hooks are shared by all samplers and must be set as a pair before the first block is allocated,
// because freeSegments goes by the value of mem_free when it runs.
void *(*CubicCurveSampler::mem_allocator)(size_t) = nullptr;
void (*CubicCurveSampler::mem_free)(void *) = nullptr;

namespace
{
float *alloc_segments(int n)
{
  const size_t bytes = sizeof(float) * 4 * n;
  return (float *)(CubicCurveSampler::mem_allocator ? CubicCurveSampler::mem_allocator(bytes) : defaultmem->alloc(bytes));
}

float cubic(const float *p, float x)
{
  return p[0] + x * (p[1] + x * (p[2] + x * p[3]));
}
} // namespace

CubicCurveSampler::CubicCurveSampler(const CubicCurveSampler &o)
{
  copyFrom(o);
}

CubicCurveSampler &CubicCurveSampler::operator=(const CubicCurveSampler &o)
{
  if (this != &o)
  {
    freeSegments();
    copyFrom(o);
  }
  return *this;
}

void CubicCurveSampler::copyFrom(const CubicCurveSampler &o)
{
  // The old block is not freed here, so callers must have dropped it already.
  n = o.n;
  memcpy(c, o.c, sizeof(c));
  segments = nullptr;
  if (o.segments && n >= 2)
  {
    segments = alloc_segments(n);
    memcpy(segments, o.segments, sizeof(float) * 4 * n);
  }
}

void CubicCurveSampler::freeSegments()
{
  if (!segments) return;
  if (mem_free)
    mem_free(segments);
  else
    memfree_anywhere(segments);
  segments = nullptr;
}

bool CubicCurveSampler::load(FxBlobReader &rd)
{
  freeSegments();
  n = 0;
  memset(c, 0, sizeof(c));
  const uint32_t first = rd.readWord();
  if (!rd.ok()) return false;
  // An all-ones word read as a float is a NaN, so this marker cannot clash with a usable first
  // coefficient.
  if (first != 0xFFFFFFFFu)
  {
    // The single cubic: its first word was c0.
    float v[4];
    memcpy(&v[0], &first, 4);
    for (int i = 1; i < 4; i++) v[i] = rd.readReal();
    if (!rd.ok()) return false;
    memcpy(c, v, sizeof(c));
    n = 1;
    return true;
  }
  const int32_t num = rd.readInt();
  if (!rd.ok()) return false;
  if (num < 0 || num > MAX_SEGMENTS) return rd.fail("curve segment count outside 0..5");
  if (num == 0)
  {
    c[0] = rd.readReal();
    if (!rd.ok()) c[0] = 0;
    return rd.ok();
  }
  // num - 1 breakpoints and 4 * num coefficients make 20 * num - 4 bytes: 56 for three segments.
  // Once they are known to be there, the reads below go unchecked.
  if (rd.left() < 20 * num - 4) return rd.fail("curve record cut short");
  float bp[MAX_SEGMENTS - 1];
  for (int i = 0; i < num - 1; i++) bp[i] = rd.readReal();
  if (num == 1)
  {
    // One segment is the single cubic: its coefficients are the inline ones.
    for (float &v : c) v = rd.readReal();
    n = 1;
    return true;
  }
  segments = alloc_segments(num);
  for (int i = 0; i < 4 * num; i++) segments[i] = rd.readReal();
  memcpy(c, bp, sizeof(float) * (num - 1));
  n = num;
  return true;
}

bool CubicCurveSampler::load(const char *&ptr, int &len)
{
  FxBlobReader rd(ptr, len, "CubicCurve");
  if (!load(rd)) return false;
  ptr += rd.offset();
  len -= rd.offset();
  return true;
}

float CubicCurveSampler::sampleSegments(float x) const
{
  // Later segments are evaluated from their own start. With breakpoints 0.3 and 0.7, x = 0.5 takes
  // segment 1 at 0.2, and x = 0.9 takes the last one at 0.2. n must be at least 2.
  if (x <= c[0]) return cubic(segments, x);
  for (int k = 1; k <= n - 2; k++)
    if (x < c[k]) return cubic(segments + 4 * k, x - c[k - 1]);
  return cubic(segments + 4 * (n - 1), x - c[n - 2]);
}
