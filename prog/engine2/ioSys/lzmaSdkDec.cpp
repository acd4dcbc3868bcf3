// The LZMA SDK's decoder, compiled from the sources that lzma-dev installs;
// its own warnings are not ours to fix.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#include <lzma/LzmaDec.c>
#pragma GCC diagnostic pop
