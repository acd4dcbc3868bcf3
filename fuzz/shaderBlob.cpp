// The driver's compiled-shader blob decoder. The input is the blob; a packed
// blob's length word is clamped to the bytes that follow it (the driver
// trusts its caller's word, which the shader dump's size check vouches for),
// and four NUL bytes end the input so the text forms are terminated. A text
// that comes back must lie in the input or be the unpacked copy of at most
// 1032 bytes per packed byte.
#include "fuzzTarget.h"

#include <glShadersGLSL.h>

#include <memory/memAlloc.h>

#include <string.h>
#include <vector>

ZARVO_FUZZ_TARGET(shaderBlob)
{
  zfuzz::setup_engine();
  std::vector<uint32_t> blob(size / 4 + 3, 0);
  if (size) memcpy(blob.data(), data, size);
  const int32_t after_words = size >= 8 ? int32_t(size - 8) : 0;
  if (blob[0] == drv3d_gl3::BLOB_PACKED_TAG && (int32_t)blob[1] > after_words) blob[1] = uint32_t(after_words);
  char *unpacked = nullptr;
  const char *text = drv3d_gl3::decode_shader_blob(blob.data(), unpacked);
  if (text)
  {
    size_t len = strlen(text);
    if (unpacked)
    {
      if (text != unpacked) zfuzz::fail("a packed text outside its buffer");
      if (len > 1032 * (size_t)blob[1]) zfuzz::fail("more text than the packed bytes can hold");
      tmpmem->free(unpacked);
    }
    else if ((const char *)text < (const char *)blob.data() || text + len >= (const char *)(blob.data() + blob.size()))
      zfuzz::fail("a text outside the blob");
  }
  else if (unpacked)
    zfuzz::fail("a failed decode left its buffer");
  return 0;
}
