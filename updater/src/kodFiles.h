// kodFiles: the file helpers the downloader's actions share.
//
// Sections: the state files kept beside a manifest and the pending-file
// list; time comparison and mask matching; SHA-1 digests and their text;
// confinement of names from outside; plain file handles; moving replaced
// files aside; unpacking one zip entry. The helpers keep no state; each
// reports failure by its result and a line in the library log.
//
// Files beside a manifest "<folder>/<project>.kop":
//   "<kop>.resume"          BitTorrent fast-resume data
//   "<kop>.update"          the pending-file list, a bencoded list of
//                           manifest paths ("l" "%d:%s"... "e")
//   "<folder>/<project>_old.kop"  the manifest of the release before
//   "<folder>/.obsolete/<name>.<n>"  replaced files, until cleared
//
// Confinement: every name that comes from outside (a manifest path, a zip
// entry, a pack name) must pass kod_is_safe_relative before it is joined to a
// folder, and the helpers below that write, move or remove something under
// an install folder check kod_is_inside first; nothing outside the folder is
// ever touched through them.
#pragma once

#include "koPath.h"
#include "koStr.h"
#include "koSysHandle.h"
#include "kodStrings.h"

#include <set>
#include <stdint.h>
#include <string>
#include <string_view>
#include <zip.h>

struct KoZipFClose
{
  void operator()(zip_file_t *f) const { zip_fclose(f); }
};

using KoZipEntry = KoSysHandle<zip_file_t *, KoZipFClose>;

// ---- state files beside a manifest

KoPath kod_get_resume_file_path(const KoPath &kop);
KoPath kod_get_update_file_path(const KoPath &kop);
KoPath kod_get_old_kop_path(const KoPath &kop);

// Writes the list to the pending-file list; an empty list removes the file
// instead, so that a finished update leaves no stale list behind.
bool kod_save_file_list(const KoPath &kop, const KodStrings &list);
// The pending-file list, or null when it is missing or does not decode; a
// top value that is not a list gives an empty list. The caller frees it.
KodStrings *kod_load_file_list(const KoPath &kop);
// True when the list is gone afterwards.
bool kod_remove_file_list(const KoPath &kop);

// ---- comparison and matching

// No folder counts as FAT32 on this platform.
bool kod_is_fat32(const KoPath &path);
// `expected` is the manifest's time, `actual` the file's. FAT keeps times in
// two-second steps: with fat32 an odd expected time matches one second
// either side of it, and only that.
bool kod_compare_file_time(int64_t expected, int64_t actual, bool fat32);
// Whether the path or its last component matches one of the masks.
bool kod_mask_match(const KoPath &path, const std::set<std::string> &masks);

// ---- digests and text

KoBytes kod_sha1(const char *data, unsigned length);
// SHA-1 of the data followed by zeros up to `total` bytes.
KoBytes kod_zero_filled_sha1(const char *data, unsigned length, unsigned total);
std::string kod_hex_string(const KoBytes &bytes);
std::string kod_sha1_string(const char *data, unsigned length);
// SHA-1 of a whole file, read in pieces; false when it cannot be read.
bool kod_sha1_file(const KoPath &path, KoBytes &digest);

// ---- confinement

// A relative name that stays below the folder it is joined to: not empty,
// no leading "/" or "~", no backslash or NUL byte, no empty or ".." component,
// and short enough to be a file name and a web seed's request: no component
// over KOD_MAX_NAME bytes, not over KOD_MAX_PATH bytes in all.
constexpr size_t KOD_MAX_NAME = 255;
constexpr size_t KOD_MAX_PATH = 1024;
bool kod_is_safe_relative(std::string_view text);
// Whether `full` names something strictly inside `folder`: its text is the
// folder's followed by "/" and a safe relative name, and the deepest of its
// parent folders that exists resolves, links followed, inside the folder.
bool kod_is_inside(const KoPath &folder, const KoPath &full);

// ---- plain file handles

// Opens for binary writing (truncating) or reading, creating the folder tree
// first; a non-zero offset is seeked to.
bool kod_open_file(KoFileHandle &handle, const KoPath &path, bool write, int64_t offset);
bool kod_set_file_pos(KoFileHandle &handle, int64_t offset);
bool kod_set_file_size(KoFileHandle &handle, int64_t size);
bool kod_write_file(KoFileHandle &handle, const KoBytes &data);

// ---- replaced files

// Moves a file (or whatever is there) of the install folder into
// "<folder>/.obsolete" under its name and a random number.
bool kod_move_to_obsolete(const KoPath &file, const KoPath &folder);
// Deletes everything in "<folder>/.obsolete" (folders stay); links are
// removed as links and never followed. True when every deletion succeeded.
bool kod_clear_obsolete(const KoPath &folder);
// Removes the temporary files that unpacking in an earlier process left
// below the folder (".~unzip<pid>.<n>" beside their target, after a kill);
// returns how many went.
unsigned kod_remove_unzip_leftovers(const KoPath &folder);

// ---- unpacking

// Unpacks one zip entry of `size` bytes to `target` inside the install
// folder: the entry goes to a temporary file beside the target in pieces,
// gets its mode and time there, and only when it is whole is whatever held
// the target moved aside and the new file renamed into place. A failure
// leaves the old file where it was.
bool kod_unzip_file(KoZipEntry &entry, const KoPath &folder, const KoPath &target, uint64_t size, int64_t mtime, bool executable);
