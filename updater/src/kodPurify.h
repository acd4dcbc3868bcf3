// KodProject::Purify: deletes everything in the install folder that nothing
// claims. Claimed are the files of interest, what their archives unpack to,
// the paths the caller keeps (relative to the install folder or absolute)
// with every folder above them, the manifest and its previous copy, and the
// request and version files of the packs folder. Files that cannot be
// deleted reach the caller as broken files through onCheckDone; otherwise
// onPurifyDone reports the end.
//
// The walk lists what it finds through links too, but deletes only what it
// reached without one: a file seen through a linked folder is either
// outside the install folder or a second name of a file that may be kept.
#pragma once

#include "kodAction.h"
#include "kodStrings.h"

#include <set>

class KodProject::Purify final : public KodProject::Action
{
public:
  Purify(KodProject &project, const std::set<KoPath> &keep);
  ~Purify() override;

  // Claims the entry's unpacked file; nothing is unpacked.
  bool onZipFile(KoZipEntry &entry, const KoPath &target, const zip_stat_t &stat, int type) override;

protected:
  void action() override;
  void postAction() override;

private:
  void keepFile(const KoPath &full);
  // Whether the path names its entry without a link on the way from the
  // install folder.
  bool reachedDirectly(const KoPath &path) const;

  std::set<KoPath> keptFiles;
  std::set<KoPath> keptFolders;
  std::set<KoPath> *workFiles = nullptr;
  std::set<KoPath> *workFolders = nullptr;
};
