// Twelve hours of download-speed samples (one a second), newest first, with
// averages, minima and maxima over the newest n. Used by the content
// driver's thread only: no lock.
#pragma once

#include <deque>
#include <stdint.h>

class DownloadStats
{
public:
  static const int MAX_SAMPLES = 43200;

  void push(int32_t p2p, int32_t http);
  void clear() { samples.clear(); }
  int count() const { return (int)samples.size(); }

  // Over the n newest samples; n <= 0 means all. 0 without samples.
  int32_t p2pAvg(int n) const;
  int32_t httpAvg(int n) const;
  int32_t totalAvg(int n) const;
  int32_t p2pMin(int n) const;
  int32_t httpMin(int n) const;
  int32_t totalMin(int n) const;
  int32_t p2pMax(int n) const;
  int32_t httpMax(int n) const;
  int32_t totalMax(int n) const;

private:
  struct Sample
  {
    int32_t p2p, http;
  };
  enum Kind
  {
    P2P,
    HTTP,
    TOTAL
  };
  int32_t value(const Sample &s, Kind k) const;
  int32_t avg(int n, Kind k) const;
  int32_t extreme(int n, Kind k, bool max) const;
  int window(int n) const;

  std::deque<Sample> samples;
};
