// Writers of the compiled shader blob forms.
#include <testSupport/packers.h>
#include <testSupport/shaderBlobs.h>

#include <string.h>

namespace testsupport
{
namespace
{
// Wraps GLSL text in the blob forms as 32-bit words. Each form is built as bytes and goes through
// words_of, which fills the last word with zeros: five bytes give two words.
ShaderBlob words_of(const Bytes &b)
{
  ShaderBlob w((b.size() + 3) / 4, 0);
  if (!b.empty()) memcpy(w.data(), b.data(), b.size());
  return w;
}
} // namespace

Bytes shader_blob_payload(const std::string &glsl, uint32_t word0, uint32_t word1)
{
  Bytes b;
  put32(b, 0, word0);
  put32(b, 4, word1);
  put32(b, 8, (uint32_t)glsl.size());
  b.insert(b.end(), glsl.begin(), glsl.end());
  return b;
}

// The packed size is a separate argument, so it can differ from the bytes given.
ShaderBlob shader_blob_packed(const Bytes &zlib, int32_t packed_size)
{
  Bytes b;
  put32(b, 0, 0x7A2E4C47u);
  put32(b, 4, (uint32_t)packed_size);
  b.insert(b.end(), zlib.begin(), zlib.end());
  return words_of(b);
}

ShaderBlob shader_blob_packed(const std::string &glsl)
{
  Bytes z = zlib_pack(shader_blob_payload(glsl), 9);
  return shader_blob_packed(z, (int32_t)z.size());
}

ShaderBlob shader_blob_headed(const std::string &glsl, uint32_t word0, uint32_t word1)
{
  Bytes b;
  put32(b, 0, word0);
  put32(b, 4, word1);
  b.insert(b.end(), glsl.begin(), glsl.end());
  // The headed form stores no length, so the text ends with a zero byte.
  b.push_back(0);
  return words_of(b);
}

ShaderBlob shader_blob_plain(const std::string &glsl)
{
  Bytes b(glsl.begin(), glsl.end());
  b.push_back(0);
  return words_of(b);
}
} // namespace testsupport
