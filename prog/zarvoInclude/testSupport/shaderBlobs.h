// Compiled shader blobs as the shader system hands them to the driver: the
// zlib-packed form ("GL.z", packed length, then a zlib stream of two ignored
// words, the text length and the text), headed text (two ignored words, then
// NUL-terminated text) and plain NUL-terminated text. Words are little-endian.
#pragma once

#include <testSupport/bytes.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace testsupport
{
using ShaderBlob = std::vector<uint32_t>;

// The payload a packed blob inflates to.
Bytes shader_blob_payload(const std::string &glsl, uint32_t word0 = 0, uint32_t word1 = 0);
// A packed blob around `zlib` with `packed_size` in its length word (the real
// size when negative one is not wanted: pass zlib.size()).
ShaderBlob shader_blob_packed(const Bytes &zlib, int32_t packed_size);
ShaderBlob shader_blob_packed(const std::string &glsl);
// Two header words, then the text; the first header word must be at most 4096.
ShaderBlob shader_blob_headed(const std::string &glsl, uint32_t word0 = 1, uint32_t word1 = 0);
// The text from byte 0; its first four bytes must read above 4096.
ShaderBlob shader_blob_plain(const std::string &glsl);
} // namespace testsupport
