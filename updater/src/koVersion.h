// The version operations of the web-service session: the version recorded
// in an installed kop manifest (GetKopVersionAction), the version the kop
// master names for a project and tag (GetVersionAction), and whether the two
// differ (CheckVersionAction).
#pragma once

#include "koPath.h"
#include "koSessionAction.h"

#include <string>

class CommonVersionAction
{
public:
  // The raw reply of the version service: a status word's status, or 0 and
  // the version text ("DONE" is the empty version; nothing is trimmed).
  static Kovala2Status parseVersion(const KoBytes &reply, KoBytes &version);
  // The "kop"/"version" text of a bencoded manifest file; false when the file
  // cannot be read or decoded or has no such non-empty text.
  static bool readLocalVersion(const KoPath &manifest, KoBytes &version);
};

class GetKopVersionAction : public AsyncAction, public CommonVersionAction
{
public:
  static constexpr uint32_t actionId = 9;
  static constexpr Kovala2Msg message = KOVALA2_MSG_LOCAL_VERSION;

  GetKopVersionAction(KoSession &session, IKovala2Cb *callback) : AsyncAction(session, callback, actionId, message) {}

  // Needs no request: reports and destroys the action before it returns.
  bool run(const KoPath &manifest);
  Kovala2Status runSync(const KoPath &manifest, IKovala2Binary **out);
  // Never running outside its start.
  void stop() override {}
};

class GetVersionAction : public AsyncHttpAction, public CommonVersionAction
{
public:
  static constexpr uint32_t actionId = 27;
  static constexpr Kovala2Msg message = KOVALA2_MSG_REMOTE_VERSION;

  GetVersionAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  bool run(const std::string &project, const std::string &tag);
  Kovala2Status runSync(const std::string &project, const std::string &tag, IKovala2String **out);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;

  // "proj", and "tag" only when there is one.
  static KoHttp::Params fields(const std::string &project, const std::string &tag);
};

class CheckVersionAction : public AsyncHttpAction, public CommonVersionAction
{
public:
  static constexpr uint32_t actionId = 7;
  static constexpr Kovala2Msg message = KOVALA2_MSG_CHECK_VERSION;

  CheckVersionAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  bool run(const KoPath &manifest, const std::string &project, const std::string &tag);
  Kovala2Status runSync(const KoPath &manifest, const std::string &project, const std::string &tag, bool *differs);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;

  // The manifest is read when the reply is there, so a manifest replaced in
  // the meantime is the one compared.
  static Kovala2Status compareVersions(const KoBytes &reply, const KoPath &manifest, bool &differs);

private:
  static KoHttp::Params fields(const std::string &project, const std::string &tag);

  KoPath manifest;
};
