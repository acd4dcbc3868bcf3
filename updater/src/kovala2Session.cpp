// The session's C entry point: the one way a host makes a session.
#include "kovala2Session.h"
#include "koHttp.h"
#include "koSession.h"

extern "C" IKovala2Session *kovala2_create_session(const char *userAgent)
{
  if (userAgent && *userAgent) KoHttp::self().userAgentText = userAgent;
  return new KoSession();
}
