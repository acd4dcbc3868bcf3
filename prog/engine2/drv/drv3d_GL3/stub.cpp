// The entries that exist for the interface's sake. Occlusion predicates are
// not supported: the predicate table is never filled, so every id given to
// it is an invalid one.
#include <3d/drv3dQueries.h>

#include <generic/zar_tab.h>
#include <kernel/assertion.h>
#include <memory/memAlloc.h>

#include <stdint.h>

namespace d3d
{
struct PredicateGeneric
{
  static constexpr uint32_t NULL_QUERY = 0xFFFFFFFFu;
  uint32_t state;
  uint32_t query;
};

// Predicate records and the indices of free ones.
struct PredicateStorage
{
  Tab<PredicateGeneric> records{midmem};
  Tab<int> freeIndices{midmem};

  bool valid(int id) const { return id >= 0 && id < records.size() && records[id].query != PredicateGeneric::NULL_QUERY; }
};
} // namespace d3d

namespace
{
d3d::PredicateStorage predicates;

bool check_predicate(int id)
{
  if (predicates.valid(id)) return true;
  ZAR_ASSERTF_FAIL("false", "invalid predicate id:%d", id);
  return false;
}
} // namespace

int d3d::create_predicate()
{
  return -1;
}
void d3d::free_predicate(int id)
{
  check_predicate(id);
}
bool d3d::begin_survey(int id)
{
  check_predicate(id);
  return false; // nothing to survey with: even a valid record would not start one
}
void d3d::end_survey(int id)
{
  check_predicate(id);
}
void d3d::begin_conditional_render(int id)
{
  check_predicate(id);
}
void d3d::end_conditional_render(int id)
{
  check_predicate(id);
}

void d3d::beginEvent(const char *) {}
void d3d::endEvent() {}
void *d3d::get_device()
{
  return nullptr;
}
bool d3d::isVcolRgba()
{
  return true;
}
void d3d::change_screen_aspect_ratio(float) {}
float d3d::get_pixel_aspect_ratio(bool)
{
  return 1.0f;
}
