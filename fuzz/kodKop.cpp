// Fuzz target: kop manifests from outside (the manifest service, a file in
// the install folder) through the downloader's reader. The in-place reader
// and the tree reader must agree on every input, to the last field; a
// manifest that parses must name only confined paths and pack names, list
// sizes of at least one byte, index its tags within its file list, and give
// a boundary copy that holds the same files.
#include "fuzzTarget.h"

#include "kodFiles.h"
#include "kodKop.h"

#include <stdint.h>
#include <string.h>

namespace
{
bool same(const KodKop &a, const KodKop &b)
{
  if (a.project != b.project || a.version != b.version || a.packs != b.packs || a.pieceLength != b.pieceLength ||
      a.infoHash != b.infoHash || a.tagFiles != b.tagFiles || a.files.size() != b.files.size())
    return false;
  for (size_t i = 0; i < a.files.size(); ++i)
  {
    const KodKop::File &x = a.files[i], &y = b.files[i];
    if (!(x.path == y.path) || x.size != y.size || x.mtime != y.mtime || x.hash != y.hash || x.tags != y.tags ||
        x.unpackable != y.unpackable || x.inPack != y.inPack || x.ignorable != y.ignorable || x.unpackType != y.unpackType)
      return false;
  }
  return true;
}
} // namespace

ZARVO_FUZZ_TARGET(kodKop)
{
  const KoBytes bytes(reinterpret_cast<const char *>(data), reinterpret_cast<const char *>(data) + size);
  KodKop kop, tree;
  const bool parsed = kod_parse_kop_from_buf(bytes, kop);
  if (parsed != kod_parse_kop_from_tree(bytes, tree)) zfuzz::fail("the two readers disagree on parsing");
  if (!parsed) return 0;
  if (!same(kop, tree)) zfuzz::fail("the two readers read different manifests");

  if (kop.infoHash.size() != 20) zfuzz::fail("the info hash is not 20 bytes");
  for (const KodKop::File &f : kop.files)
  {
    if (f.size < 1 || f.hash.empty()) zfuzz::fail("a file without size or digest");
    if (!kod_is_safe_relative(f.path.str())) zfuzz::fail("an unconfined path");
    if (f.unpackable != (f.unpackType != IKovala2DownloaderProjectCB::UnpackNone))
      zfuzz::fail("unpackable disagrees with the unpack type");
  }
  for (const std::string &pack : kop.packs)
    if (!kod_is_safe_relative(pack)) zfuzz::fail("an unconfined pack name");
  for (const auto &[tag, indices] : kop.tagFiles)
    for (uint32_t i : indices)
      if (i >= kop.files.size() || !kop.files[i].tags.count(tag))
        zfuzz::fail("a tag indexes a file outside the list or without the tag");

  KodKopStatus *view = new KodKopStatus();
  view->init(kop);
  if (view->getFileCount() != kop.files.size() || view->getFile(view->getFileCount()))
    zfuzz::fail("the boundary copy holds other files");
  for (uint32_t i = 0; i < view->getFileCount(); ++i)
  {
    const IKovala2KopFile *f = view->getFile(i);
    if (strcmp(f->getPath(), kop.files[i].path.c_str()) != 0 || f->getTagsCount() != kop.files[i].tags.size())
      zfuzz::fail("the boundary copy lists other paths or tags");
    for (uint32_t t = 0; t < f->getTagsCount(); ++t)
      if (!f->getTag(t)) zfuzz::fail("a tag of the boundary copy is null");
  }
  view->free();
  return 0;
}
