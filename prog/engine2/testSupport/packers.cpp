// The packers: thin calls of zlib, zstd and liblzma (xz's encoder; the
// engine itself only decodes, with the LZMA SDK).
#include <testSupport/packers.h>

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <string.h>
#include <string>

namespace testsupport
{
namespace
{
// Throws instead of returning a status, so callers need no path after it; whatever a library has
// allocated must be released before the call.
[[noreturn]] void fail(const std::string &what)
{
  throw std::runtime_error(what);
}
} // namespace

// A negative window size makes zlib leave out its header and checksum, which is the raw form.
Bytes zlib_pack(const Bytes &data, int level, bool raw)
{
  z_stream s;
  memset(&s, 0, sizeof(s));
  if (deflateInit2(&s, level, Z_DEFLATED, raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("deflateInit2");
  // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can end the
  // stream.
  Bytes out(deflateBound(&s, (uLong)data.size()) + 16);
  s.next_in = (Bytef *)data.data();
  s.avail_in = (uInt)data.size();
  s.next_out = out.data();
  s.avail_out = (uInt)out.size();
  int r = deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  // The stream is released before r is tested, as fail throws and would otherwise leak it.
  deflateEnd(&s);
  if (r != Z_STREAM_END) fail("deflate");
  return out;
}

// Writes the stream by hand to control where blocks end. Each block has a final flag, a 16-bit
// length, low byte first, and that length inverted: a last block of 5 bytes starts 01 05 00 FA FF.
Bytes stored_zlib(const Bytes &data, const std::vector<size_t> &block_sizes)
{
  Bytes out = {0x78, 0x01};
  size_t pos = 0;
  for (size_t i = 0; i < block_sizes.size(); i++)
  {
    size_t n = block_sizes[i];
    // The length field has 16 bits, and the data copied below must exist.
    if (n > 0xFFFF || pos + n > data.size()) fail("stored_zlib: block past the data or over 64 KiB");
    out.push_back(i + 1 == block_sizes.size() ? 1 : 0);
    out.push_back((unsigned char)n);
    out.push_back((unsigned char)(n >> 8));
    out.push_back((unsigned char)~n);
    out.push_back((unsigned char)(~n >> 8));
    out.insert(out.end(), data.begin() + pos, data.begin() + pos + n);
    pos += n;
  }
  if (pos != data.size()) fail("stored_zlib: block sizes do not cover the data");
  uLong a = adler32(adler32(0, nullptr, 0), data.data(), (uInt)data.size());
  // The checksum is stored high byte first, unlike the block lengths.
  for (int sh = 24; sh >= 0; sh -= 8) out.push_back((unsigned char)(a >> sh));
  return out;
}

Bytes zstd_pack(const Bytes &data, int level)
{
  Bytes out(ZSTD_compressBound(data.size()));
  size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
  if (ZSTD_isError(n)) fail(std::string("ZSTD_compress: ") + ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

Bytes lzma_pack(const Bytes &data, bool end_marker, uint32_t preset)
{
  lzma_options_lzma opt;
  if (lzma_lzma_preset(&opt, preset)) fail("lzma_lzma_preset");
  // Set before the encoder is created, because the encoder and the header below must agree on the
  // dictionary size.
  opt.dict_size = 1 << 20;
  opt.ext_flags = 0; // LZMA1EXT without LZMA_LZMA1EXT_ALLOW_EOPM: no end marker
  lzma_filter filters[] = {{end_marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) fail("lzma_raw_encoder");
  Bytes out(data.size() + data.size() / 2 + 4096);
  // The raw encoder writes no header, so its five bytes are made here. With lc 3, lp 0 and pb 2
  // the first is (2 * 5 + 0) * 9 + 3 = 93; the dictionary size follows, low byte first.
  out[0] = (unsigned char)((opt.pb * 5 + opt.lp) * 9 + opt.lc);
  for (int i = 0; i < 4; i++) out[1 + i] = (unsigned char)(opt.dict_size >> (8 * i));
  s.next_in = data.data();
  s.avail_in = data.size();
  s.next_out = out.data() + 5;
  s.avail_out = out.size() - 5;
  lzma_ret r = lzma_code(&s, LZMA_FINISH);
  out.resize(5 + s.total_out);
  lzma_end(&s);
  if (r != LZMA_STREAM_END) fail("lzma_code");
  return out;
}
} // namespace testsupport
