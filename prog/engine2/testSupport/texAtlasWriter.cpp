// Atlas descriptions as BLK text and the packed ".ta.bin" container.
#include <testSupport/texAtlasWriter.h>

#include <testSupport/picture.h>

#include <stdio.h>

namespace testsupport
{
namespace
{
std::string real(float v)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "%.9g", v);
  return buf;
}
std::string quoted(const std::string &s)
{
  std::string q = "\"";
  for (char c : s)
  {
    if (c == '"' || c == '~') q += '~';
    q += c;
  }
  return q + "\"";
}
} // namespace

std::string atlas_blk(const std::vector<AtlasTex> &tex)
{
  std::string s;
  for (const AtlasTex &t : tex)
  {
    s += "tex{\n";
    if (!t.name.empty()) s += "  name:t=" + quoted(t.name) + "\n";
    s += "  wd:r=" + real(t.wd) + "\n  ht:r=" + real(t.ht) + "\n";
    for (const AtlasEntry &e : t.entries)
    {
      s += e.stripe ? "  stripe{\n" : "  pic{\n";
      if (!e.name.empty()) s += std::string(e.stripe ? "    prefix:t=" : "    name:t=") + quoted(e.name) + "\n";
      if (e.stripe) s += "    count:i=" + std::to_string(e.count) + "\n    base:i=" + std::to_string(e.base) + "\n";
      s += "    left:r=" + real(e.left) + "\n    top:r=" + real(e.top) + "\n";
      s += "    wd:r=" + real(e.wd) + "\n    ht:r=" + real(e.ht) + "\n";
      s += "    transf:i=" + std::to_string(e.transf) + "\n  }\n";
    }
    s += "}\n";
  }
  return s;
}

Bytes ta_bin_bytes(const std::string &desc, const Bytes &ddsx, TaBinBroken broken)
{
  Bytes b = {0x00, 'T', 'A', uint8_t(broken == TaBinBroken::WrongMagic ? ',' : '.')};
  const uint32_t descSize = uint32_t(desc.size()) + (broken == TaBinBroken::DescPastEnd ? uint32_t(ddsx.size()) + 1 : 0);
  put32(b, 4, descSize);
  b.insert(b.end(), desc.begin(), desc.end());
  b.insert(b.end(), ddsx.begin(), ddsx.end());
  if (broken == TaBinBroken::CutTexture) b.resize(8 + desc.size() + ddsx.size() / 2);
  return b;
}

bool write_ta_bin(const std::string &path, const std::string &desc, const Bytes &ddsx, TaBinBroken broken, std::string *err)
{
  return write_output_file(path, ta_bin_bytes(desc, ddsx, broken), err);
}
} // namespace testsupport
