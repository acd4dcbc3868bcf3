// Fuzz target: kop manifests from outside (the manifest service, a file in
// the install folder) through the downloader's reader. A manifest that
// parses must parse again to the same result, name only confined paths and
// pack names, list sizes of at least one byte and index its tags within its
// file list; its boundary copy must hold the same files.
#include "kodFiles.h"
#include "kodKop.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const KoBytes bytes(reinterpret_cast<const char *>(data), reinterpret_cast<const char *>(data) + size);
  KodKop kop;
  if (!kod_parse_kop_from_buf(bytes, kop)) return 0;

  if (kop.infoHash.size() != 20) abort();
  for (const KodKop::File &f : kop.files)
  {
    if (f.size < 1 || f.hash.empty()) abort();
    if (!kod_is_safe_relative(f.path.str())) abort();
    if (f.unpackable != (f.unpackType != IKovala2DownloaderProjectCB::UnpackNone)) abort();
  }
  for (const std::string &pack : kop.packs)
    if (!kod_is_safe_relative(pack)) abort();
  for (const auto &[tag, indices] : kop.tagFiles)
    for (uint32_t i : indices)
      if (i >= kop.files.size() || !kop.files[i].tags.count(tag)) abort();

  KodKop again;
  if (!kod_parse_kop_from_buf(bytes, again)) abort();
  if (again.infoHash != kop.infoHash || again.files.size() != kop.files.size() || again.packs != kop.packs) abort();
  for (size_t i = 0; i < kop.files.size(); ++i)
    if (!(again.files[i].path == kop.files[i].path) || again.files[i].hash != kop.files[i].hash ||
        again.files[i].tags != kop.files[i].tags)
      abort();

  KodKopStatus *view = new KodKopStatus();
  view->init(kop);
  if (view->getFileCount() != kop.files.size() || view->getFile(view->getFileCount())) abort();
  for (uint32_t i = 0; i < view->getFileCount(); ++i)
  {
    const IKovala2KopFile *f = view->getFile(i);
    if (strcmp(f->getPath(), kop.files[i].path.c_str()) != 0 || f->getTagsCount() != kop.files[i].tags.size()) abort();
    for (uint32_t t = 0; t < f->getTagsCount(); ++t)
      if (!f->getTag(t)) abort();
  }
  view->free();
  return 0;
}
