// The tests' minidump reader.
#include "minidumpReader.h"

#include <string.h>

namespace mdtest
{
namespace
{
// Thrown by the readers below and caught only in read_dump, which turns it into Dump::error, so
// callers of read_dump never see it.
struct Bad
{
  std::string what;
};

// Holds a reference, not a copy, so the string must outlive it; read_dump wraps its own parameter
// for the length of the call.
class Bytes
{
public:
  explicit Bytes(const std::string &b) : b(b) {}
  template<typename T> T at(uint64_t ofs) const
  {
    need(ofs, sizeof(T));
    T v;
    // A copy rather than a cast, because a file offset need not be aligned for T.
    memcpy(&v, b.data() + ofs, sizeof(T));
    return v;
  }
  std::string range(uint64_t ofs, uint64_t n) const
  {
    need(ofs, n);
    return b.substr(size_t(ofs), size_t(n));
  }
  // The format's string: byte length, UTF-16 code units; as UTF-8 (BMP only).
  std::string text(uint32_t rva) const
  {
    const uint32_t n = at<uint32_t>(rva);
    // The length leaves out the terminator, hence the 2 extra bytes. For "ab" it is 4: units at
    // rva + 4 and rva + 6, the zero at rva + 8.
    need(rva + 4, n + 2);
    std::string out;
    for (uint32_t i = 0; i < n / 2; i++) utf8(out, at<uint16_t>(rva + 4 + 2 * i));
    if (at<uint16_t>(rva + 4 + n) != 0) throw Bad{"string without its terminator"};
    return out;
  }
  static void utf8(std::string &out, uint32_t c)
  {
    // For example 0xE9 becomes C3 A9. Each half of a surrogate pair would come out as its own
    // three-byte sequence.
    if (c < 0x80)
      out += char(c);
    else if (c < 0x800)
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    else
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
  }
  void need(uint64_t ofs, uint64_t n) const
  {
    // The second test catches a sum that wraps around 64 bits, which the first would let pass.
    if (ofs + n > b.size() || ofs + n < ofs) throw Bad{"a location past the end of the file"};
  }

private:
  const std::string &b;
};

// Reads a fixed-size field: it ends at the first zero or after max units, so a completely filled
// field needs no terminator.
std::string units(const Bytes &f, uint64_t ofs, int max)
{
  std::string out;
  for (int i = 0; i < max; i++)
  {
    const uint16_t c = f.at<uint16_t>(ofs + 2 * i);
    if (!c) break;
    Bytes::utf8(out, c);
  }
  return out;
}
} // namespace

uint64_t Dump::rip(const std::string &c)
{
  uint64_t v = 0;
  // The register takes bytes 248 to 255; a shorter record yields 0 instead of an error.
  if (c.size() >= 256) memcpy(&v, c.data() + 248, 8);
  return v;
}

uint64_t Dump::rsp(const std::string &c)
{
  uint64_t v = 0;
  if (c.size() >= 160) memcpy(&v, c.data() + 152, 8);
  return v;
}

Dump read_dump(const std::string &bytes)
{
  Dump d;
  const Bytes f(bytes);
  try
  {
    if (f.at<uint32_t>(0) != 0x504d444d) throw Bad{"no MDMP signature"};
    // Only the low 16 bits are compared; the high half may hold anything.
    if ((f.at<uint32_t>(4) & 0xFFFF) != 0xa793) throw Bad{"not version 0xa793"};
    const uint32_t count = f.at<uint32_t>(8), dir = f.at<uint32_t>(12);
    for (uint32_t i = 0; i < count; i++)
    {
      const uint32_t type = f.at<uint32_t>(dir + 12 * i), size = f.at<uint32_t>(dir + 12 * i + 4),
                     rva = f.at<uint32_t>(dir + 12 * i + 8);
      if (d.streams.count(type)) throw Bad{"a stream twice"};
      // Raw bytes are kept for every type, including those the switch does not decode.
      d.streams[type] = f.range(rva, size);
      switch (type)
      {
        case 3: // thread list
          for (uint32_t t = 0, n = f.at<uint32_t>(rva); t < n; t++)
          {
            const uint64_t r = rva + 4 + 48 * uint64_t(t);
            Thread th;
            th.id = f.at<uint32_t>(r);
            th.stackStart = f.at<uint64_t>(r + 24);
            // The size precedes the location in the record, so the arguments read offset 36 before
            // 32; the context, module and exception records follow the same order.
            th.stack = f.range(f.at<uint32_t>(r + 36), f.at<uint32_t>(r + 32));
            th.context = f.range(f.at<uint32_t>(r + 44), f.at<uint32_t>(r + 40));
            d.threads.push_back(th);
          }
          break;
        case 4: // module list
          for (uint32_t m = 0, n = f.at<uint32_t>(rva); m < n; m++)
          {
            const uint64_t r = rva + 4 + 108 * uint64_t(m);
            Module mod;
            mod.base = f.at<uint64_t>(r);
            mod.size = f.at<uint32_t>(r + 8);
            mod.name = f.text(f.at<uint32_t>(r + 20));
            mod.cv = f.range(f.at<uint32_t>(r + 80), f.at<uint32_t>(r + 76));
            d.modules.push_back(mod);
          }
          break;
        case 6: // exception
          d.exceptionThread = f.at<uint32_t>(rva);
          d.exceptionCode = f.at<uint32_t>(rva + 8);
          d.exceptionAddress = f.at<uint64_t>(rva + 24);
          d.exceptionContext = f.range(f.at<uint32_t>(rva + 164), f.at<uint32_t>(rva + 160));
          break;
        case 7: // system information
          d.arch = f.at<uint16_t>(rva);
          d.cpus = f.at<uint8_t>(rva + 6);
          d.platform = f.at<uint32_t>(rva + 20);
          d.os = f.text(f.at<uint32_t>(rva + 24));
          break;
        case 0x47670002: // assertion
          d.hasAssertion = true;
          d.assertionExpression = units(f, rva, 128);
          // The 256 bytes between the expression's 128 units and this field are not decoded.
          d.assertionFile = units(f, rva + 512, 128);
          d.assertionLine = f.at<uint32_t>(rva + 768);
          break;
      }
    }
  }
  catch (const Bad &b)
  {
    // Whatever was decoded before the failure stays in the result, so check error first.
    d.error = b.what;
  }
  return d;
}
} // namespace mdtest
