// Download-speed history of the content driver.
#include "downloadStats.h"

// Keeps a bounded history of speed samples, newest at the front, and answers averages, minimums
// and maximums over the latest n of them. push makes room by dropping the oldest sample before it
// adds one. The named queries pick a Kind and go through avg or extreme, which limit n with window
// and read each sample with value.
void DownloadStats::push(int32_t p2p, int32_t http)
{
  if ((int)samples.size() >= MAX_SAMPLES) samples.pop_back();
  samples.push_front({p2p, http});
}

int DownloadStats::window(int n) const
{
  // An n of 0 or less, or above the number held, means the whole history: with 5 held, 3 gives 3,
  // while 0 and 9 give 5.
  const int held = (int)samples.size();
  return n <= 0 || n > held ? held : n;
}

int32_t DownloadStats::value(const Sample &s, Kind k) const
{
  switch (k)
  {
    case P2P:
      return s.p2p;
    case HTTP:
      return s.http;
    default:
      return (int32_t)((uint32_t)s.p2p + (uint32_t)s.http); // added in 32 bits
  }
}

int32_t DownloadStats::avg(int n, Kind k) const
{
  const int w = window(n);
  // An empty history answers 0 and keeps the division below from dividing by zero.
  if (!w) return 0;
  double sum = 0;
  for (int i = 0; i < w; i++) sum += value(samples[i], k);
  // The cast cuts the fraction off: samples 1 and 2 average to 1.
  return (int32_t)(sum / w);
}

int32_t DownloadStats::extreme(int n, Kind k, bool max) const
{
  const int w = window(n);
  if (!w) return 0;
  int32_t best = value(samples[0], k);
  for (int i = 1; i < w; i++)
  {
    const int32_t v = value(samples[i], k);
    if (max ? v > best : v < best) best = v;
  }
  return best;
}

int32_t DownloadStats::p2pAvg(int n) const
{
  return avg(n, P2P);
}
int32_t DownloadStats::httpAvg(int n) const
{
  return avg(n, HTTP);
}
int32_t DownloadStats::totalAvg(int n) const
{
  return avg(n, TOTAL);
}
int32_t DownloadStats::p2pMin(int n) const
{
  return extreme(n, P2P, false);
}
int32_t DownloadStats::httpMin(int n) const
{
  return extreme(n, HTTP, false);
}
int32_t DownloadStats::totalMin(int n) const
{
  return extreme(n, TOTAL, false);
}
int32_t DownloadStats::p2pMax(int n) const
{
  return extreme(n, P2P, true);
}
int32_t DownloadStats::httpMax(int n) const
{
  return extreme(n, HTTP, true);
}
int32_t DownloadStats::totalMax(int n) const
{
  return extreme(n, TOTAL, true);
}
