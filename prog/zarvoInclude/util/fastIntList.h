// FastIntList: a set of distinct ints kept in ascending order in one Tab,
// found by bisection.
#pragma once

#include <generic/zar_tab.h>

class FastIntList
{
public:
  explicit FastIntList(IMemAlloc *m = tmpmem) : list(m) {}

  // Inserts `v` at its place unless it is there; true when it was added.
  bool addInt(int v)
  {
    int at = lowerBound(v);
    if (at < (int)list.size() && list[at] == v) return false;
    list.insertOne(at, v);
    return true;
  }
  bool hasInt(int v) const
  {
    int at = lowerBound(v);
    return at < (int)list.size() && list[at] == v;
  }
  // The index of `v`, or -1.
  int getIndex(int v) const
  {
    int at = lowerBound(v);
    return at < (int)list.size() && list[at] == v ? at : -1;
  }
  bool delInt(int v)
  {
    int at = getIndex(v);
    if (at < 0) return false;
    list.erase(at);
    return true;
  }
  void reset() { list.clear(); }
  int size() const { return (int)list.size(); }
  const int *data() const { return list.data(); }
  int operator[](int i) const { return list[i]; }
  const Tab<int> &getList() const { return list; }

private:
  int lowerBound(int v) const
  {
    int lo = 0, hi = (int)list.size();
    while (lo < hi)
    {
      int mid = (lo + hi) / 2;
      if (list[mid] < v)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  Tab<int> list;
};
