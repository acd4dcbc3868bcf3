// The slot through which the mount table of read-only images serves the file layer.
#include <osApiWrappers/aux_/vromfsLookup.h>

#include <atomic>

static std::atomic<IVromfsLookup *> installed{nullptr};

void zar_set_vromfs_lookup(IVromfsLookup *lookup)
{
  installed.store(lookup, std::memory_order_release);
}

IVromfsLookup *zar_get_vromfs_lookup()
{
  return installed.load(std::memory_order_acquire);
}
