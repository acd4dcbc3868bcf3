// A writer of read-only file-system images (vromfs), made in memory, so a
// test or a fuzz seed shows exactly what it feeds the loader.
//
// The body is the 48-byte head, the name table at 48 (8 bytes per file), the
// data table (16-aligned, 16 bytes per file: offset and size), the name
// strings, then the file contents, each 16-aligned; files go in strcmp order
// of their names. The image is the 16-byte header ("VRFs", platform, body
// size, packed size with its flags), the body (stored, zlib or zstd), then,
// unless left out, the MD5 of the unpacked body and the signature.
//
//   Bytes img = VromfsWriter().add("a.blk", "x:i=1").image({.pack = VromfsPack::Zstd});
//
// To make a damaged image, take body() with its layout, patch words with
// put32 and wrap() the result.
#pragma once

#include <testSupport/bytes.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace testsupport
{
struct VromfsFile
{
  std::string name;
  std::string data;
};

// Where body() put each part, for tests that patch it.
struct VromfsLayout
{
  uint32_t nameTable = 48, dataTable = 0, dirSize = 0;
  std::vector<uint32_t> nameOfs, dataOfs; // per file, in sorted order
};

enum class VromfsPack
{
  Stored,
  Zlib,
  Zstd
};

struct VromfsImageOptions
{
  VromfsPack pack = VromfsPack::Stored;
  uint32_t platform = 0x43500000; // "\0\0PC"
  bool digest = true;             // false: neither digest nor signature follows
  Bytes signature = {};
  bool signPlainBody = false; // header bit 31: the signature covers the unpacked body
};

class VromfsWriter
{
public:
  VromfsWriter() = default;
  explicit VromfsWriter(std::vector<VromfsFile> f) : files(std::move(f)) {}

  VromfsWriter &add(std::string name, std::string data);

  // The unpacked body.
  Bytes body(VromfsLayout *layout = nullptr) const;
  // The whole image.
  Bytes image(const VromfsImageOptions &o = {}) const { return wrap(body(), o); }
  // An image around a body made (or patched) elsewhere.
  static Bytes wrap(const Bytes &body, const VromfsImageOptions &o = {});

private:
  std::vector<VromfsFile> files;
};
} // namespace testsupport
