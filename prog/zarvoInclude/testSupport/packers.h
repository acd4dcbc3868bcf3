// Compressed data made with the reference libraries, for the readers'
// tests: zlib and raw deflate, zlib data of stored blocks written by hand,
// zstd frames and LZMA data as the engine stores it. A packer that fails
// throws std::runtime_error.
#pragma once

#include <testSupport/bytes.h>

#include <stdint.h>
#include <vector>

namespace testsupport
{
// zlib format, or raw deflate with `raw`.
Bytes zlib_pack(const Bytes &data, int level, bool raw = false);
// zlib data of stored blocks only: 2 header bytes, then per block a type byte
// (bit 0 marks the last block), LEN and ~LEN little-endian and the bytes, then
// the Adler-32 of everything, big-endian. The sizes must add up to data.size().
Bytes stored_zlib(const Bytes &data, const std::vector<size_t> &block_sizes);
// One zstd frame.
Bytes zstd_pack(const Bytes &data, int level = 3);
// LZMA as the engine stores it, from liblzma's raw LZMA1 encoder: the
// properties byte, the dictionary size (little-endian, 1 MiB) and the coded
// bytes, with or without the end marker.
Bytes lzma_pack(const Bytes &data, bool end_marker, uint32_t preset = 6);
} // namespace testsupport
