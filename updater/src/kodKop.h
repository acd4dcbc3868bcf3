// KodKop: a parsed kop manifest, the description of one release of one
// project's content that every downloader action works on. KodKopStatus: the
// read-only copy of it handed across the boundary as IKovala2Kop.
//
// A kop file is one bencoded dictionary {"info": the torrent's info
// dictionary, "kop": the manifest's own description}. Version 1 lists its
// files in "kop" "files" (path text, hexadecimal "hash", "size"); version 2
// ("kop" "kop_version" above 1) takes them from "info" "files" (path list,
// "length", 20-byte "sha1", "mtime", "attr" where "p" marks padding) and
// tags them through "kop" "tags": tag name -> platform ("linux", else the
// empty key) -> wildcard masks matched against each path and its file name.
// Tags "bin", "exe" and "sign" make a file an archive to unpack, "pack_X"
// puts it into pack X, "ignorable" spares it from the fast check's verdict.
//
// The info hash is the SHA-1 of "info" as the canonical bencode writer puts
// it back, which for a canonical file is the SHA-1 of the stored bytes.
//
// Paths and pack names come from outside: one that is absolute, starts with
// "~", or holds a backslash, an empty or a ".." component fails the parse.
#pragma once

#include "kovala2Downloader.h"
#include "koPath.h"
#include "koStr.h"

#include <atomic>
#include <map>
#include <stdint.h>
#include <string>
#include <vector>

class KodKop
{
public:
  struct File
  {
    KoPath path; // relative to the install folder
    int64_t size = 0;
    int64_t mtime = 0; // seconds since 1970, 0 for none
    std::string hash;  // 40 lower-case hexadecimal digits
    KoStrISet tags;
    unsigned unpackable : 1 = 0;
    unsigned inPack : 1 = 0;
    unsigned ignorable : 1 = 0;
    int32_t unpackType = IKovala2DownloaderProjectCB::UnpackNone;
    // 0 unknown, 1 in place, 2 not wanted, 3 broken. Written by the check
    // and download actions while other threads copy the manifest (getKop, a
    // fast check beside a paused download): every access is atomic.
    int32_t getStatus() const { return std::atomic_ref<int32_t>(const_cast<int32_t &>(status)).load(std::memory_order_relaxed); }
    void setStatus(int32_t value) { std::atomic_ref<int32_t>(status).store(value, std::memory_order_relaxed); }

    // Whether the file carries at least one of the tags.
    bool inPackTags(const KoStrISet &wanted) const;

  private:
    alignas(std::atomic_ref<int32_t>::required_alignment) int32_t status = 0;
  };

  std::string project;
  std::string version;
  KoStrISet packs; // every pack named by a tag, whether a file matched or not
  int32_t pieceLength = 0;
  std::vector<File> files; // in file-list order, padding left out
  // Indices into files per tag, once per matching mask, in file order.
  std::map<std::string, std::vector<uint32_t>, KoStrILess> tagFiles;
  KoBytes infoHash; // 20 bytes once parsed
  // Why a parse refused the manifest, for the error text; empty otherwise.
  std::string refusal;

  void reset();
};

// False (with a log line) when the file cannot be read or is no valid
// manifest; the manifest then holds a partial result and must not be used.
bool kod_parse_kop(const KoPath &path, KodKop &kop);
// Canonical bencode (what the manifest service and every bencode writer
// give) is read in place, without a tree of values; anything else goes
// through kod_parse_kop_from_tree.
bool kod_parse_kop_from_buf(const KoBytes &buffer, KodKop &kop);
// The same reader over a full bencode tree: it takes keys in any order,
// repeated keys and integers with leading zeros, and hashes "info" as the
// canonical writer puts it back. The in-place reader must agree with it.
bool kod_parse_kop_from_tree(const KoBytes &buffer, KodKop &kop);

class KodKopStatus final : public IKovala2Kop
{
public:
  class File final : public IKovala2KopFile
  {
  public:
    const char *getPath() const override { return path.c_str(); }
    const char *getHash() const override { return hash.c_str(); }
    int64_t getSize() const override { return size; }
    uint32_t getTagsCount() const override { return uint32_t(tagTexts.size()); }
    const char *getTag(uint32_t index) const override { return index < tagTexts.size() ? tagTexts[index] : nullptr; }
    bool isUnpackable() const override { return unpackable; }
    IKovala2DownloaderProjectCB::UnpackType getUnpackType() const override { return unpackType; }
    bool isInPack(const char *pack) const override;
    int getStatus() const override { return status; }

    void init(const KodKop::File &file);

  private:
    KoPath path;
    std::string hash;
    int64_t size = 0;
    bool unpackable = false;
    IKovala2DownloaderProjectCB::UnpackType unpackType = IKovala2DownloaderProjectCB::UnpackNone;
    int status = 0;
    KoStrISet tags;
    // The texts of `tags` in the set's order; set nodes never move.
    std::vector<const char *> tagTexts;
  };

  KodKopStatus() = default;
  KodKopStatus(const KodKopStatus &) = delete;
  KodKopStatus &operator=(const KodKopStatus &) = delete;

  const char *getProject() const override { return project.c_str(); }
  const char *getVersion() const override { return version.c_str(); }
  int getPieceSize() const override { return pieceLength; }
  uint32_t getFileCount() const override { return uint32_t(files.size()); }
  const IKovala2KopFile *getFile(uint32_t index) const override { return index < files.size() ? &files[index] : nullptr; }
  void free() override { delete this; }

  void init(const KodKop &kop);

private:
  ~KodKopStatus() = default;

  std::string project;
  std::string version;
  int32_t pieceLength = 0;
  std::vector<File> files; // sized once in init, never grown
};
