// Test doubles for the file layer: the base-path list set for one test, and
// read-only images held in memory and served through the file layer's image
// lookup.
#pragma once

#include <osApiWrappers/basePath.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>
#include <osApiWrappers/aux_/vromfsLookup.h>

#include <algorithm>
#include <map>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

// Replaces the base-path list for its lifetime.
struct ScopedBasePaths
{
  explicit ScopedBasePaths(std::vector<std::string> paths)
  {
    zd_init_local_conv();
    for (int i = 0; i < ZAR_MAX_BASE_PATHS && zf_base_path[i]; i++) saved.push_back(zf_base_path[i]);
    zd_clear_base_paths();
    for (auto &p : paths) zd_add_base_path(p.c_str());
  }
  ~ScopedBasePaths()
  {
    zd_clear_base_paths();
    for (auto &p : saved) zd_add_base_path(p.c_str());
  }
  std::vector<std::string> saved;
};

// Images as the mount table would hold them: names simplified and lower-cased,
// sorted, looked up in slot order under their mount paths.
struct FakeImages : IVromfsLookup
{
  struct Image
  {
    std::string mount;
    std::map<std::string, std::string> files;
    unsigned char firstPriority = 1;
    std::string packFile; // set: read on demand from this file at packOffsets
    std::map<std::string, int64_t> packOffsets;
    int64_t mtime = -1;
    std::vector<const char *> names;
  };

  FakeImages() { zar_set_vromfs_lookup(this); }
  ~FakeImages() { zar_set_vromfs_lookup(nullptr); }

  Image &add(const std::string &mount, std::map<std::string, std::string> files)
  {
    Image img;
    img.mount = mount;
    img.files = std::move(files);
    images.push_back(std::move(img));
    for (Image &i : images)
    {
      i.names.clear();
      for (auto &f : i.files) i.names.push_back(f.first.c_str());
    }
    return images.back();
  }

  bool findFile(const char *name, VromfsFileInfo *out) override
  {
    char n[ZARVO_MAX_PATH];
    snprintf(n, sizeof(n), "%s", name);
    zd_simplify_fname_c(n);
    zd_strlwr(n);
    lookups++;
    for (Image &img : images)
    {
      if (strncmp(n, img.mount.c_str(), img.mount.size()) != 0) continue;
      auto it = img.files.find(n + img.mount.size());
      if (it == img.files.end()) continue;
      if (!img.packFile.empty() && !out) return false;
      if (out)
      {
        out->size = (int64_t)it->second.size();
        out->data = it->second.empty() ? (const char *)1 : it->second.data();
        out->packFileName = img.packFile.empty() ? nullptr : img.packFile.c_str();
        out->packOffset = img.packFile.empty() ? 0 : img.packOffsets[it->first];
        if (out->packFileName) out->data = nullptr;
        out->firstPriority = img.firstPriority;
        out->mtime = img.mtime;
      }
      return true;
    }
    return false;
  }
  void forEachImage(void (*fn)(void *, const VromfsImageView &), void *ctx) override
  {
    for (Image &img : images) fn(ctx, VromfsImageView{img.mount.c_str(), img.names.data(), (int64_t)img.names.size()});
  }

  std::vector<Image> images;
  int lookups = 0;
};
