// KodProject::CheckFast: the quick health check of an installed project. It
// hashes nothing: a pending-file list left by an unfinished run names the
// broken files outright; otherwise every requested pack must have its
// version file, and every file of interest must match the manifest in size
// and time. Unpacked archives are checked entry by entry (size, CRC-32,
// time) and unpacked again when an entry is off. Each manifest file gets its
// status (1 fine, 2 not of interest, 3 broken) and the broken ones reach
// onCheckDone.
//
// Runs on its own thread ("Fast files check") beside a paused main action;
// postAction tells the project it ended, which resumes that action.
#pragma once

#include "kodAction.h"
#include "kodStrings.h"

class KodProject::CheckFast final : public KodProject::Action
{
public:
  explicit CheckFast(KodProject &project);
  ~CheckFast() override;

  // Verifies an entry against its unpacked file, or unpacks it in unpack
  // mode.
  bool onZipFile(KoZipEntry &entry, const KoPath &target, const zip_stat_t &stat, int type) override;
  // False, with the files of the packs concerned added to the list, when a
  // requested and enabled pack with files has no version file.
  bool rq2FilesCheck(KodStrings &list);

protected:
  void action() override;
  void postAction() override;

private:
  bool unpackMode = false;
};
