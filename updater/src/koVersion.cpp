// Local and remote versions of a project and release tag, and their
// comparison.
#include "koVersion.h"
#include "koBencode.h"
#include "koResults.h"
#include "koSessionStatus.h"

namespace
{
bool nonEmpty(const char *text)
{
  return text && *text;
}
} // namespace

Kovala2Status CommonVersionAction::parseVersion(const KoBytes &reply, KoBytes &version)
{
  const KoSessionStatus::RawReply raw = KoSessionStatus::fromRaw(reply);
  if (raw.kind == KoSessionStatus::Raw::Word) return raw.status;
  if (raw.kind == KoSessionStatus::Raw::Done)
    version.clear();
  else
    version = reply;
  return KOVALA2_OK;
}

bool CommonVersionAction::readLocalVersion(const KoPath &manifest, KoBytes &version)
{
  KoBencode decoder;
  if (!decoder.decode(manifest)) return false;
  const KoParserVal &root = decoder.root;
  const KoParserVal &value = root.at("kop").at("version");
  if (!value.isString() || value.t().empty()) return false;
  version = value.t();
  return true;
}

bool GetKopVersionAction::run(const KoPath &manifest)
{
  if (callback)
  {
    KoBytes version;
    if (readLocalVersion(manifest, version))
      report(KOVALA2_OK, static_cast<IKovala2Binary *>(KoBinary::make(version)));
    else
      report(KOVALA2_NOT_FOUND, nullptr);
  }
  delete this;
  return true;
}

Kovala2Status GetKopVersionAction::runSync(const KoPath &manifest, IKovala2Binary **out)
{
  KoBytes version;
  if (!readLocalVersion(manifest, version)) return KOVALA2_NOT_FOUND;
  *out = KoBinary::make(version);
  return KOVALA2_OK;
}

KoHttp::Params GetVersionAction::fields(const std::string &project, const std::string &tag)
{
  KoHttp::Params params{{"proj", project}};
  if (!tag.empty()) params["tag"] = tag;
  return params;
}

bool GetVersionAction::run(const std::string &project, const std::string &tag)
{
  handle = KoHttp::self().post(session.endpoint(KoSession::EP_GAME_VERSION), fields(project, tag), this);
  return handle != nullptr;
}

Kovala2Status GetVersionAction::runSync(const std::string &project, const std::string &tag, IKovala2String **out)
{
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!postSync(session.endpoint(KoSession::EP_GAME_VERSION), fields(project, tag), body, status)) return status;
  KoBytes version;
  status = parseVersion(body, version);
  if (status == KOVALA2_OK) *out = new KoSessionString(version.data(), version.size());
  return status;
}

void GetVersionAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  KoBytes version;
  const Kovala2Status status = parseVersion(body, version);
  if (!callback) return;
  report(status,
         status == KOVALA2_OK ? static_cast<IKovala2String *>(new KoSessionString(version.data(), version.size())) : nullptr);
}

KoHttp::Params CheckVersionAction::fields(const std::string &project, const std::string &tag)
{
  return {{"proj", project}, {"tag", tag}};
}

Kovala2Status CheckVersionAction::compareVersions(const KoBytes &reply, const KoPath &manifest, bool &differs)
{
  differs = false;
  KoBytes remote;
  const Kovala2Status status = parseVersion(reply, remote);
  if (status != KOVALA2_OK) return status;
  KoBytes local;
  if (!readLocalVersion(manifest, local)) local.clear();
  differs = remote != local;
  return KOVALA2_OK;
}

bool CheckVersionAction::run(const KoPath &path, const std::string &project, const std::string &tag)
{
  manifest = path;
  handle = KoHttp::self().post(session.endpoint(KoSession::EP_GAME_VERSION), fields(project, tag), this);
  return handle != nullptr;
}

Kovala2Status CheckVersionAction::runSync(const KoPath &path, const std::string &project, const std::string &tag, bool *differs)
{
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!postSync(session.endpoint(KoSession::EP_GAME_VERSION), fields(project, tag), body, status)) return status;
  // A status word clears the flag: only a failed transfer leaves it alone.
  return compareVersions(body, path, *differs);
}

void CheckVersionAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  bool differs = false;
  const Kovala2Status status = compareVersions(body, manifest, differs);
  bool flag = true;
  report(status, status == KOVALA2_OK && differs ? &flag : nullptr);
}

// The session's version operations.

Kovala2Status KoSession::getLocalVersionSync(const char *folder, const char *project, IKovala2Binary **out)
{
  if (!nonEmpty(folder) || !nonEmpty(project) || !out) return KOVALA2_WRONG;
  KoPath manifest;
  if (!getDescFilePath(folder, project, manifest)) return KOVALA2_NOT_FOUND;
  return koRunSync<GetKopVersionAction>(*this, false, manifest, out);
}

Kovala2Status KoSession::getLocalVersionAsync(const char *folder, const char *project, Kovala2AsyncCall *call)
{
  if (!nonEmpty(folder) || !nonEmpty(project) || !call) return KOVALA2_WRONG;
  KoPath manifest;
  if (!getDescFilePath(folder, project, manifest)) return KOVALA2_NOT_FOUND;
  return koStartAsync<GetKopVersionAction>(*this, false, call, manifest);
}

Kovala2Status KoSession::getRemoteVersionSync(const char *project, const char *tag, IKovala2String **out)
{
  if (!nonEmpty(project) || !out) return KOVALA2_WRONG;
  return koRunSync<GetVersionAction>(*this, false, std::string(project), std::string(tag ? tag : ""), out);
}

Kovala2Status KoSession::getRemoteVersionAsync(const char *project, const char *tag, Kovala2AsyncCall *call)
{
  if (!nonEmpty(project) || !call) return KOVALA2_WRONG;
  return koStartAsync<GetVersionAction>(*this, false, call, std::string(project), std::string(tag ? tag : ""));
}

Kovala2Status KoSession::checkTagVersionSync(const char *folder, const char *project, const char *tag, bool *differs)
{
  if (!nonEmpty(folder) || !nonEmpty(project) || !nonEmpty(tag) || !differs) return KOVALA2_WRONG;
  KoPath manifest;
  if (!getDescFilePath(folder, project, manifest)) return KOVALA2_NOT_FOUND;
  return koRunSync<CheckVersionAction>(*this, false, manifest, std::string(project), std::string(tag), differs);
}

Kovala2Status KoSession::checkVersionSync(const char *folder, const char *project, bool *differs)
{
  if (!nonEmpty(folder) || !nonEmpty(project) || !differs) return KOVALA2_WRONG;
  KoPath manifest;
  if (!getDescFilePath(folder, project, manifest)) return KOVALA2_NOT_FOUND;
  return koRunSync<CheckVersionAction>(*this, false, manifest, std::string(project), std::string(), differs);
}

Kovala2Status KoSession::checkTagVersionAsync(const char *folder, const char *project, const char *tag, Kovala2AsyncCall *call)
{
  if (!nonEmpty(folder) || !nonEmpty(project) || !nonEmpty(tag) || !call) return KOVALA2_WRONG;
  KoPath manifest;
  if (!getDescFilePath(folder, project, manifest)) return KOVALA2_NOT_FOUND;
  return koStartAsync<CheckVersionAction>(*this, false, call, manifest, std::string(project), std::string(tag));
}

Kovala2Status KoSession::checkVersionAsync(const char *folder, const char *project, Kovala2AsyncCall *call)
{
  if (!nonEmpty(folder) || !nonEmpty(project) || !call) return KOVALA2_WRONG;
  KoPath manifest;
  if (!getDescFilePath(folder, project, manifest)) return KOVALA2_NOT_FOUND;
  return koStartAsync<CheckVersionAction>(*this, false, call, manifest, std::string(project), std::string());
}
