// Writes the seeds of the named targets into <folder>/<target>/seed-<n>, for
// ./fuzz.sh to start each corpus from.
#include "fuzzSeeds.h"

#include <filesystem>
#include <fstream>
#include <stdio.h>

int main(int argc, char **argv)
{
  if (argc < 3)
  {
    fprintf(stderr, "usage: fuzzSeeds <folder> <target>...\n");
    return 2;
  }
  for (int i = 2; i < argc; i++)
  {
    std::vector<std::string> seeds = zfuzz::seeds_for(argv[i]);
    if (seeds.empty())
    {
      fprintf(stderr, "fuzzSeeds: no seeds for '%s'\n", argv[i]);
      return 1;
    }
    std::filesystem::path dir = std::filesystem::path(argv[1]) / argv[i];
    std::filesystem::create_directories(dir);
    for (size_t k = 0; k < seeds.size(); k++)
      std::ofstream(dir / ("seed-" + std::to_string(k)), std::ios::binary)
          .write(seeds[k].data(), (std::streamsize)seeds[k].size());
  }
  return 0;
}
