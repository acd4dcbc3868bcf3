// The downloader's C entry point: the one way a host makes a downloader.
#include "kovala2Downloader.h"
#include "kodLoader.h"

extern "C" IKovala2Downloader *kovala2_create_downloader()
{
  return new KodLoader;
}
