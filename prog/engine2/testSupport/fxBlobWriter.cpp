// The writer of effect blobs and of texture and effect records.
#include <testSupport/fxBlobWriter.h>

#include <string.h>

namespace testsupport
{
// Appends values to a growing byte buffer, and each method returns the writer so that calls chain
// in the order of the layout. The 32-bit values pass through u32, which puts the low byte first
// whatever the machine's own order. The larger methods fix the field order of curves, emitters,
// spheres and shader records, and the free functions wrap finished data into records.
FxBlobWriter &FxBlobWriter::u32(uint32_t v)
{
  for (int i = 0; i < 4; i++) blob.push_back((unsigned char)(v >> (8 * i)));
  return *this;
}

FxBlobWriter &FxBlobWriter::i32(int32_t v)
{
  return u32((uint32_t)v);
}

FxBlobWriter &FxBlobWriter::f32(float v)
{
  uint32_t w;
  memcpy(&w, &v, 4);
  return u32(w);
}

FxBlobWriter &FxBlobWriter::bytes(const Bytes &b)
{
  blob.insert(blob.end(), b.begin(), b.end());
  return *this;
}

FxBlobWriter &FxBlobWriter::cubic(float c0, float c1, float c2, float c3)
{
  return f32(c0).f32(c1).f32(c2).f32(c3);
}

FxBlobWriter &FxBlobWriter::constant(float v)
{
  // A segment count of 0 after the -1, followed by one value; segmented writes the same -1 with
  // its own count.
  return i32(-1).i32(0).f32(v);
}

FxBlobWriter &FxBlobWriter::segmented(int32_t n, std::initializer_list<float> breakpoints, std::initializer_list<float> coefs)
{
  // n is written as given and not compared with the lists, so the caller has to keep them in step.
  i32(-1).i32(n);
  for (float b : breakpoints) f32(b);
  for (float c : coefs) f32(c);
  return *this;
}

FxBlobWriter &FxBlobWriter::emitter(float radius, float height, float width, float depth, bool volume, bool second,
                                    int32_t geometry, int32_t ver)
{
  return version(ver).f32(radius).f32(height).f32(width).f32(depth).flag(volume).flag(second).i32(geometry);
}

FxBlobWriter &FxBlobWriter::visSphere(float x, float y, float z, float radius, int32_t ver)
{
  return version(ver).f32(x).f32(y).f32(z).f32(radius);
}

FxBlobWriter &FxBlobWriter::shaderRecord(int32_t texture_ref, int32_t shader, bool sorted, bool use_color_mult, bool use_alt_pass,
                                         int32_t ver)
{
  version(ver).ref(texture_ref).i32(shader).i32(0).flag(sorted).flag(use_color_mult).flag(use_alt_pass);
  return f32(0).flag(false).flag(false);
}

Bytes tex_record_named(const std::string &name)
{
  FxBlobWriter w;
  // The -1 stands where tex_record_ddsx has its byte count. The name's length leaves out the
  // padding: a five-letter name makes 13 bytes, filled up to 16.
  w.i32(-1).i32((int32_t)name.size()).bytes(bytes_of(name));
  Bytes b = w.data();
  while (b.size() % 4) b.push_back(0);
  return b;
}

Bytes tex_record_ddsx(const Bytes &ddsx)
{
  FxBlobWriter w;
  return w.i32((int32_t)ddsx.size()).bytes(ddsx).data();
}

Bytes fx_record(const std::string &class_name, const Bytes &blob)
{
  Bytes b(2 + class_name.size());
  // The length takes two bytes, low one first: 300 becomes 0x2C, 0x01. The blob's size follows the
  // name without padding.
  b[0] = (unsigned char)(class_name.size() & 0xFF);
  b[1] = (unsigned char)(class_name.size() >> 8);
  if (!class_name.empty()) memcpy(b.data() + 2, class_name.data(), class_name.size());
  FxBlobWriter w;
  w.i32((int32_t)blob.size()).bytes(blob);
  return concat(b, w.data());
}
} // namespace testsupport
