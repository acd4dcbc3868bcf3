// Holders created on first use. InitOnDemand keeps one object, made on inimem
// by the first demandInit() and otherwise left to the end of the process: its
// destructor releases the object only when g_destroy_init_on_demand_in_dtor
// is set, since a static holder may be destroyed while other statics still use it.
#pragma once

#include <memory/memAlloc.h>

#include <new>

extern bool g_destroy_init_on_demand_in_dtor;

template<typename T, bool MT = true> class InitOnDemand
{
public:
  InitOnDemand() = default;
  InitOnDemand(const InitOnDemand &) = delete;
  InitOnDemand &operator=(const InitOnDemand &) = delete;
  ~InitOnDemand()
  {
    if (g_destroy_init_on_demand_in_dtor) demandDestroy();
  }

  T *demandInit()
  {
    if (!obj) obj = new (inimem->alloc(sizeof(T))) T();
    return obj;
  }
  void demandDestroy()
  {
    if (!obj) return;
    obj->~T();
    memfree_anywhere(obj);
    obj = nullptr;
  }
  T *get() const { return obj; }
  T *operator->() { return demandInit(); }

private:
  T *obj = nullptr;
};
