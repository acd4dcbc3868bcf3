// KodRtti: the downloader's type query. cast(typeId) returns the object
// itself when it is of the asked kind and null otherwise, so a project can
// tell a download action apart, and the polled queue a progress message,
// without knowing their classes.
#pragma once

enum KodTypeId : int
{
  KOD_TYPE_DOWNLOAD = 0,      // the download action and those derived from it
  KOD_TYPE_POLL_PROGRESS = 1, // a queued progress message
};

class KodRtti
{
public:
  virtual KodRtti *cast(int typeId)
  {
    (void)typeId;
    return nullptr;
  }

protected:
  ~KodRtti() = default;
};
