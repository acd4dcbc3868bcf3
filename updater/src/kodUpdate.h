// KodProject::Update: the main action that brings an installed project from
// its previous manifest to the new one without rehashing the installation,
// and KodProject::Seed, which shares a complete installation at once.
//
// The update decides per file of interest what must be fetched (a new hash,
// a missing file, an unexplained time), sets the time of files whose content
// did not change, copies identical files from other installations, deletes
// what the new manifest no longer lists, writes the pending-file list and
// synthesises fast-resume data: every piece that lies wholly in trusted files
// is declared present unread, the pieces that touch files to fetch are hashed.
// Then it runs the ordinary download, which adds the torrent with that data,
// so the engine checks nothing and fetches only what changed. Any doubt (an
// unfinished earlier run, a size that does not match, a time the previous
// manifest cannot explain, no previous manifest) leaves the resume data out
// and the download checks every file.
//
// Seeding declares every piece of the files of interest present without
// reading a byte and starts the torrent in the download's forced-seeding
// mode.
//
// Sections of the sources: the action, the per-file decision and the
// obsolete files (kodUpdate.cpp); the resume synthesis (kodFastResume.cpp).
//
// Threads: everything on the action's own thread; the stop request is polled
// between files, pieces and slices.
#pragma once

#include "kodDownload.h"

#include <stdio.h>
#include <string>
#include <vector>

class KodProject::Update : public KodProject::Download
{
public:
  Update(KodProject &project, KodStorage &store);
  Update(KodProject &project, KodStorage &store, const std::string &name);
  ~Update() override;

  // Hands the synthesised data over once; false while there is none.
  bool getResumeInfo(KoBytes &out) override;
  // The torrent is taken to have been downloading: its resume data needs no
  // check.
  int getResumeStatus() const override { return KodAlert::DOWNLOADING; }

  // The per-file decision, the copies from other installations and the
  // synthesis; false when abandoned or stopped (true also when a size
  // mismatch leaves everything to a full check).
  bool createResumeInfo(const KodBitset &changed, const KodKop &oldKop);
  // Deletes what the previous manifest lists and the new one does not.
  void removeObsolete();

  // ---- resume synthesis (kodFastResume.cpp)
  // Appends the resume dictionary; false when a stop was requested.
  bool calcResumeInfo(const KodBitset &toUpdate, bool unused);
  // Hashes the pieces first..last and marks the matching ones present;
  // false only when a stop was requested.
  bool checkPieces(std::string &pieces, int first, int last);
  bool createSeedingResumeInfo();

  // One stretch of a piece inside one torrent file.
  struct Slice
  {
    int file = 0;
    int64_t offset = 0; // inside the file
    int64_t length = 0;
  };
  // The piece mapped onto the torrent's files, zero-sized files left out.
  std::vector<Slice> pieceSlices(int piece) const;

protected:
  void action() override;

private:
  // The file on disk behind a torrent file.
  KoPath diskPath(int file) const;
  void closeFile();

  KoBytes resumeData;
  FILE *openFile = nullptr;
  KoPath openFilePath;
  int64_t readPos = 0;
  // Torrent offset of each torrent file, filled by the synthesis.
  std::vector<int64_t> fileOffsets;
};

class KodProject::Seed final : public KodProject::Update
{
public:
  Seed(KodProject &project, KodStorage &store);

protected:
  void action() override;
};
