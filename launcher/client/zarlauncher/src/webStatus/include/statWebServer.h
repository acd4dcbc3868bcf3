// The local web status page: an embedded HTTP and WebSocket server (CivetWeb)
// that shows the current download in a browser. "/" serves "webui.html" and
// "/launcher-status" serves "launcher-status.html" from the launcher's file
// images; every WebSocket message is answered with one JSON document of the
// download's state, sizes, speeds, peer counts and peers.
//
// The server listens on the loopback addresses only and refuses a WebSocket
// whose Origin is a page other than its own, so that neither another machine
// nor a web page open in the browser can read download state and peer
// addresses.
#pragma once

#include <kovala2Downloader.h>

#include <stddef.h>
#include <string>

struct mg_connection;
struct mg_context;

class StatWebServer
{
public:
  // The launcher's downloader project, as far as the server reads it.
  class IProjectSource
  {
  public:
    // The project of the current job, or null; read at every message.
    virtual IKovala2DownloaderProject *registeredProject() = 0;

  protected:
    ~IProjectSource() = default;
  };
  // The launcher's file images.
  class IPageSource
  {
  public:
    // The bytes of a file of the images, which stay valid while the images
    // are loaded; false when there is no such file.
    virtual bool getFile(const char *name, const char *&data, int &size) = 0;

  protected:
    ~IPageSource() = default;
  };

  // Set by the application layer before start and left alone until stop:
  // the server's worker threads read them. Null: no downloader project, no
  // file manager.
  static IProjectSource *projects;
  static IPageSource *pages;

  // Starts serving on `port` of 127.0.0.1 (and ::1 where the system has
  // it); nothing when already active. A server that cannot start leaves
  // pContext null, unreported.
  static void start(int port);
  static void stop();

  // CivetWeb's callbacks, on its worker threads.
  static int onRequestBegin(mg_connection *conn);                                                // 1: answered
  static int onWebsocketConnect(const mg_connection *conn, void *);                              // 0: accept
  static int onWebsocketGetsData(mg_connection *conn, int bits, char *data, size_t len, void *); // 0: close

  // Copies the state's text with its terminator into `buf`, at most `size`
  // bytes (a longer text is cut without a terminator); empty for an unknown state.
  static char *koloadStateToString(int state, char *buf, int size);
  // The document answering one message: an array of one object, on one line
  // followed by "\n".
  static std::string statusDocument(IKovala2DownloaderProject *project);

  static bool active;
  static mg_context *pContext;
  static int listeningPort;
};
