// KoSessionStatus: how the session turns what comes back from a request into
// a Kovala2Status: libcurl's failure codes, the status word of a JSON reply
// and the prefix word of a raw text reply (versions and manifests).
#pragma once

#include "kovala2Status.h"
#include "koParserVal.h"
#include "koStr.h"

class KoSessionStatus
{
public:
  // libcurl's code of a failed request (22 for an HTTP status other than
  // 200); everything without a status of its own is 65535.
  static Kovala2Status fromTransfer(int curlCode);

  // Decodes the body into `root` and reads its member "status" against the
  // table of words, whole and case-sensitively. A body that is not JSON, a
  // missing member and an unknown word are all 65535.
  static Kovala2Status fromJson(const KoBytes &body, KoParserVal &root);
  // A login reply that says frozen is a lock-out against password guessing
  // when its "error" text says so.
  static Kovala2Status refineLogin(Kovala2Status status, const KoParserVal &root);

  enum class Raw
  {
    Text, // no word begins the body: the whole body (maybe empty) is the result
    Done, // "DONE": success with an empty result
    Word, // another word: `status` says which, and the body is no result
  };
  struct RawReply
  {
    Raw kind;
    Kovala2Status status;
  };
  static RawReply fromRaw(const KoBytes &body);
};
