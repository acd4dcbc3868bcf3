// A writer of effect parameter blobs and of the texture and effect records
// that game-resource packs carry, so a test, a fuzz seed or a benchmark
// shows the bytes it feeds the effect loaders.
//
// A blob is little-endian 32-bit fields packed without padding; each
// structure opens with its version. Curve records come in three forms
// (single cubic, constant, segmented); the emitter block is the 32-byte
// "stdEmitter" structure (version 2), the sphere block the 20-byte
// "staticVisSphere" (version 1).
//
// A texture record names a managed texture (kind -1, name length, name,
// padding to 4) or carries a DDSx file (kind = its size, then its bytes).
// An effect record is a u16 class-name length, the name, then the blob as
// a block (int32 length, bytes).
#pragma once

#include <testSupport/bytes.h>

#include <initializer_list>
#include <stdint.h>
#include <string>

namespace testsupport
{
class FxBlobWriter
{
public:
  FxBlobWriter &i32(int32_t v);
  FxBlobWriter &u32(uint32_t v);
  FxBlobWriter &f32(float v);
  FxBlobWriter &flag(bool v) { return i32(v ? 1 : 0); }
  FxBlobWriter &ref(int32_t index) { return i32(index); }
  FxBlobWriter &version(int32_t v) { return i32(v); }
  FxBlobWriter &bytes(const Bytes &b);

  // The curve record forms.
  FxBlobWriter &cubic(float c0, float c1, float c2, float c3);
  FxBlobWriter &constant(float v);
  // n = coefficient groups (4 floats each); breakpoints as given (n - 1 of them
  // for a valid record); any n is written as asked.
  FxBlobWriter &segmented(int32_t n, std::initializer_list<float> breakpoints, std::initializer_list<float> coefs);

  FxBlobWriter &emitter(float radius, float height, float width, float depth, bool volume, bool second, int32_t geometry,
                        int32_t ver = 2);
  FxBlobWriter &visSphere(float x, float y, float z, float radius, int32_t ver = 1);
  // The 40-byte standard shader record (version 6) without lighting powers.
  FxBlobWriter &shaderRecord(int32_t texture_ref, int32_t shader, bool sorted = false, bool use_color_mult = false,
                             bool use_alt_pass = false, int32_t ver = 6);

  const Bytes &data() const { return blob; }
  std::string str() const { return string_of(blob); }
  size_t size() const { return blob.size(); }

private:
  Bytes blob;
};

// A texture record naming a managed texture.
Bytes tex_record_named(const std::string &name);
// A texture record carrying a DDSx file (as write_ddsx makes it).
Bytes tex_record_ddsx(const Bytes &ddsx);
// An effect record of `class_name` over `blob`.
Bytes fx_record(const std::string &class_name, const Bytes &blob);
} // namespace testsupport
