// Starting inputs for every fuzz target, made by the system's own writers
// where it has one (DataBlock's text and binary savers, the updater's
// bencode and JSON writers, KoUrl's setters, the zlib and zstd save paths)
// and by small writers here for the formats it only reads (read-only data
// block images, read-only images, LZMA data, CSV and configuration text).
#pragma once

#include <string>
#include <vector>

namespace zfuzz
{
// The seeds of `target`, each framed as the target reads its input.
std::vector<std::string> seeds_for(const std::string &target);
} // namespace zfuzz
