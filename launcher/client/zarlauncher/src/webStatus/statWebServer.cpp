// The local web status server over CivetWeb, and its JSON documents.
#include "statWebServer.h"

#include "civetStop.h"

#include <kernel/log.h>

#include <civetweb.h>
#include <json/json.h>

#include <stdio.h>
#include <string.h>
#include <strings.h>

// Serves a status page and a launcher page over HTTP on the loopback interface, and answers each
// web socket data message with a JSON document about the registered download. start() launches
// CivetWeb, whose worker threads then call the handlers below; the handlers reach the page files
// and the project through the static source pointers, so those should be set before start() and
// cleared after stop(). A page request goes through onRequestBegin, while a socket passes the
// origin check in onWebsocketConnect before onWebsocketGetsData turns the current project into
// text with statusDocument.
StatWebServer::IProjectSource *StatWebServer::projects = nullptr;
StatWebServer::IPageSource *StatWebServer::pages = nullptr;
bool StatWebServer::active = false;
mg_context *StatWebServer::pContext = nullptr;
int StatWebServer::listeningPort = 0;

namespace
{
// Indexed by the numeric download state, so the order is fixed by those numbers: state 4 gives
// "Downloading". A new state needs its text at the matching position.
const char *const STATE_TEXT[] = {"Idle", "Checking", "Preparing", "Copying", "Downloading", "Finished", "Seeding", "Other"};

// Each word brings its own trailing space, so a peer known from the tracker and PEX reads "TRACKER
// PEX ". The tests compare that last space too.
std::string peer_source(const Kovala2DownloaderPeerInfo &p)
{
  std::string s;
  if (p.fromTracker) s += "TRACKER ";
  if (p.fromDht) s += "DHT ";
  if (p.fromPex) s += "PEX ";
  if (p.fromLsd) s += "LSD ";
  if (p.fromResumeData) s += "RESUMED ";
  return s;
}

// The first three words come from flags that are not set. A zeroed peer therefore reads "UNCHOKED
// R-UNCHOKED INCOMING ", and the text is empty only when both sides are choked, we connected and
// no other flag is set.
std::string peer_state(const Kovala2DownloaderPeerInfo &p)
{
  std::string s;
  if (!p.choked) s += "UNCHOKED ";
  if (!p.remoteChoked) s += "R-UNCHOKED ";
  if (!p.localConnection) s += "INCOMING ";
  if (p.handshake) s += "HANDSHAKE ";
  if (p.connecting) s += "CONNECTING ";
  if (p.queued) s += "QUEUED ";
  if (p.onParole) s += "ON-PAROLE ";
  if (p.seed) s += "SEED ";
  if (p.snubbed) s += "SNUBBED ";
  if (p.holepunched) s += "NAT ";
  return s;
}

const char *peer_protocol(int protocol)
{
  switch (protocol)
  {
    case 0:
      return "TCP";
    case 1:
      return "UTP";
    case 2:
      return "HTTP BEP19";
    case 3:
      return "HTTP BEP17";
    default:
      return "";
  }
}

Json::Value peer_object(const Kovala2DownloaderPeerInfo &p)
{
  Json::Value o(Json::objectValue);
  char ip[64];
  snprintf(ip, sizeof(ip), "%s:%d", p.ip, p.port);
  o["peer_download_speed"] = p.downloadSpeed;
  o["peer_upload_speed"] = p.uploadSpeed;
  o["peer_ip"] = ip;
  o["peer_downloaded"] = Json::Int64(p.downloaded);
  o["peer_uploaded"] = Json::Int64(p.uploaded);
  o["peer_source"] = peer_source(p);
  o["peer_state"] = peer_state(p);
  o["peer_protocol"] = peer_protocol(p.protocol);
  o["peer_failcount"] = p.failcount;
  o["peer_client"] = p.client;
  o["peer_send_quota"] = p.sendQuota;
  o["peer_download_rate_peak"] = p.downloadRatePeak;
  // A peer we connected to has a time once it is past connecting and handshake, even if that time
  // is 0. An incoming peer gets "N/A" when its time is 0. In the remaining cases the member is
  // left out, so a reader must cope with its absence.
  if (p.localConnection && !p.connecting && !p.handshake)
    o["peer_round_trip_time"] = p.roundTripTime;
  else if (!p.localConnection && p.roundTripTime == 0)
    o["peer_round_trip_time"] = "N/A";
  return o;
}

// An Origin a page of this server sends: its own address on a loopback name.
bool own_origin(const char *origin)
{
  if (!origin) return true; // not a browser: nothing a web page could use
  char own[64];
  for (const char *host : {"127.0.0.1", "localhost", "[::1]"})
  {
    snprintf(own, sizeof(own), "http://%s:%d", host, StatWebServer::listeningPort);
    if (strcasecmp(origin, own) == 0) return true;
  }
  return false;
}
} // namespace

char *StatWebServer::koloadStateToString(int state, char *buf, int size)
{
  // A state outside the table gives an empty text instead of reading past its ends.
  const char *text = state >= 0 && state < int(sizeof(STATE_TEXT) / sizeof(STATE_TEXT[0])) ? STATE_TEXT[state] : "";
  const int n = int(strlen(text)) + 1;
  // Copies at most size bytes, the terminator counted among them. A buffer that is too small
  // therefore gets a cut text with no terminator; 12 bytes hold the longest one, "Downloading".
  if (size > 0) memcpy(buf, text, size_t(n < size ? n : size));
  return buf;
}

std::string StatWebServer::statusDocument(IKovala2DownloaderProject *project)
{
  // The peer list may be null, which counts as no peers. When there is one, this method must free
  // it before it returns.
  IKovala2DownloaderPeers *peers = project->getPeersInfo();
  const uint32_t peerCount = peers ? peers->count() : 0;
  Kovala2DownloaderNetStatus st;
  memset(&st, 0, sizeof(st));
  st.eta = -1; // unknown unless the download says
  project->getNetStatus(&st);
  const int state = project->getState();

  Json::Value doc(Json::arrayValue);
  // append() returns a reference to the stored element, so what is written to o lands in doc. The
  // document is an array holding this one object.
  Json::Value &o = doc.append(Json::Value(Json::objectValue));
  char text[64];
  o["state"] = koloadStateToString(state, text, sizeof(text));
  const char *waiting = project->getStatusText();
  if (waiting && *waiting) o["status"] = waiting;
  // While files are being checked the document holds only the state and, if there is one, the
  // status text.
  if (state != KOVALA2_DL_CHECKING)
  {
    o["progress"] = double(st.progress);
    // Sizes go out as 64-bit numbers, since a download of 5000000000 bytes does not fit in 32
    // bits.
    o["project_size"] = Json::Int64(st.totalSize);
    o["wanted"] = Json::Int64(st.wanted);
    o["downloaded"] = Json::Int64(st.downloaded);
    o["to_download"] = Json::Int64(st.toDownload);
    o["uploaded"] = Json::Int64(st.uploaded);
    o["upload_speed"] = st.uploadSpeed;
    o["p2p_download_speed"] = st.p2pDownloadSpeed;
    o["http_download_speed"] = st.httpDownloadSpeed;
    o["p2p_peers_available"] = st.p2pPeers;
    o["http_peers_available"] = st.httpPeers;
    o["total_peers"] = Json::UInt(peerCount);
    o["total_peers_used"] = st.numPeers;
    o["active_time"] = st.activeTime;
    o["finished_time"] = st.finishedTime;
    if (st.eta >= 0) o["eta"] = st.eta;
    if (peerCount)
    {
      Json::Value &list = o["peers"] = Json::Value(Json::arrayValue);
      for (uint32_t i = 0; i < peerCount; i++)
        if (const Kovala2DownloaderPeerInfo *p = peers->at(i)) list.append(peer_object(*p));
    }
  }
  // Freed only after the loop, because the peer pointers come from this list, and outside the
  // state test, so that a checking project releases its list too.
  if (peers) peers->free();

  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, doc) + "\n";
}

// Returning 0 leaves the request to CivetWeb, which has no document root here and answers 404, or
// goes on with a web socket upgrade. Returning 1 says that the reply has been sent.
int StatWebServer::onRequestBegin(mg_connection *conn)
{
  const mg_request_info *ri = mg_get_request_info(conn);
  const char *path = ri->local_uri;
  const char *file = nullptr;
  // This runs before a socket upgrade as well, so "/" counts as the page only without a query. A
  // socket on the root path has to ask for something like "/?status".
  if (path && strcmp(path, "/") == 0 && !ri->query_string)
    file = "webui.html";
  else if (path && strcmp(path, "/launcher-status") == 0)
    file = "launcher-status.html";
  const char *data = nullptr;
  int size = 0;
  if (!file || !pages || !pages->getFile(file, data, size)) return 0;
  mg_printf(conn, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n", size);
  mg_write(conn, data, size_t(size));
  return 1;
}

// CivetWeb goes on with the handshake on 0 and drops the connection on any other value.
int StatWebServer::onWebsocketConnect(const mg_connection *conn, void *)
{
  const char *origin = mg_get_header(conn, "Origin");
  if (own_origin(origin)) return 0;
  debug("StatWebServer: refused a web socket from %s", origin);
  return 1;
}

int StatWebServer::onWebsocketGetsData(mg_connection *conn, int bits, char *, size_t, void *)
{
  // Control frames (close, ping, pong) ask for nothing; CivetWeb answers them.
  const int opcode = bits & 0xF;
  // The low four bits of the first frame byte are the opcode, the top bit marks a final frame:
  // 0x81 is a final text frame with opcode 1. The content of the message is not looked at.
  if (opcode != MG_WEBSOCKET_OPCODE_TEXT && opcode != MG_WEBSOCKET_OPCODE_BINARY && opcode != MG_WEBSOCKET_OPCODE_CONTINUATION)
    return 1;
  if (!projects)
  {
    debug("StatWebServer::onWebsocketGetsData: no downloader project! Closing web socket");
    return 0;
  }
  // Asked for again at each message, so an open socket follows a change of project. Returning 0
  // below makes CivetWeb close the socket.
  IKovala2DownloaderProject *project = projects->registeredProject();
  if (!project)
  {
    debug("StatWebServer: Couldn't get project info. Closing web socket");
    return 0;
  }
  const std::string doc = statusDocument(project);
  const int sent = mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_TEXT, doc.data(), doc.size());
  if (sent == 0)
    debug("StatWebServer: mg_websocket_write: Connection was closed");
  else if (sent < 0)
    debug("StatWebServer: mg_websocket_write error");
  return 1;
}

void StatWebServer::start(int port)
{
  if (active) return;
  if (!pages) debug("StatWebServer warning: file_manager was not provided");
  mg_init_library(MG_FEATURES_WEBSOCKET | MG_FEATURES_IPV6);

  mg_callbacks cb;
  memset(&cb, 0, sizeof(cb));
  cb.begin_request = onRequestBegin;
  char both[64], v4[32];
  snprintf(v4, sizeof(v4), "127.0.0.1:%d", port);
  snprintf(both, sizeof(both), "127.0.0.1:%d,[::1]:%d", port, port);
  // Set before mg_start, because a worker thread can take a connection at once and own_origin
  // compares against this port.
  listeningPort = port;
  // Without IPv6 on the loopback device the pair does not bind: IPv4 alone then.
  for (const char *ports : {both, v4})
  {
    const char *options[] = {"listening_ports", ports, "num_threads", "4", nullptr};
    // mg_start gives null if it cannot open the listed ports, so the second round tries the
    // shorter list.
    if ((pContext = mg_start(&cb, nullptr, options)) != nullptr) break;
  }
  // The pattern "**" takes sockets on any path. The two null handlers are those for a socket
  // becoming ready and for its closing.
  if (pContext) mg_set_websocket_handler(pContext, "**", onWebsocketConnect, nullptr, onWebsocketGetsData, nullptr, nullptr);
  // Set even when neither list could be bound, so pContext, not active, tells whether a server is
  // running.
  active = true;
}

void StatWebServer::stop()
{
  // Makes a second stop, or one without a start, do nothing.
  if (!active) return;
  stop_civetweb_promptly(pContext);
  pContext = nullptr;
  active = false;
}
