// Test-support fakes of the maker's web services on the loopback HTTP(S)
// test server: the kop master's version and manifest services, manifest
// mirrors, and scripted replies for any other service path.
//
//   kotest::FakeKopmaster km;                       // its own server on 127.0.0.1
//   std::string good = km.publish("/m/a.kop", manifest);   // a mirror address
//   km.kopReplies({kotest::FakeKopmaster::kopReply(digest, good)});
//   session->setOptionStringSync(KOVALA2_OPT_KOP_URL, km.kopUrl().c_str());
//
// Every request stays recorded on the server; formFields() decodes the form
// the session posted, so tests assert fields such as "ignore[0]".
#pragma once

#include "httpServer.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kotest
{

// Decodes an application/x-www-form-urlencoded body or query.
std::map<std::string, std::string> formFields(const std::string &encoded);

// Decodes a multipart/form-data body by the boundary its Content-Type
// names: each part's name and its content, byte for byte. A part whose
// headers name no field is skipped; an unreadable body gives no fields.
std::map<std::string, std::string> multipartFields(const HttpRequest &request);

// MD5 of the text as 32 lower-case hexadecimal digits.
std::string md5Hex(const std::string &text);

// A handler answering its replies in turn; the last one repeats.
HttpServer::Handler inTurn(std::vector<HttpReply> replies);

// A reply that sends its headers and one body byte, then nothing more for a
// minute (or until the server stops): a host that has gone silent.
HttpReply silentReply();

class FakeKopmaster
{
public:
  static constexpr const char *versionPath = "/koitem/get_version.php";
  static constexpr const char *kopPath = "/koitem/get_kop.php";

  explicit FakeKopmaster(HttpServerOptions options = {});

  HttpServer &server() { return srv; }
  std::string versionUrl() const { return srv.url(versionPath); }
  std::string kopUrl() const { return srv.url(kopPath); }

  // The version service's reply, whatever the form asks.
  void versionReply(HttpReply reply) { srv.reply(versionPath, std::move(reply)); }
  // The manifest service's replies, one per request in turn.
  void kopReplies(const std::vector<std::string> &bodies);
  // The service's two-line answer.
  static std::string kopReply(const std::string &digest, const std::string &address);

  // Serves the content at path and returns its full address.
  std::string publish(const std::string &path, const std::string &content);
  // Serves a scripted reply at path and returns its full address.
  std::string publish(const std::string &path, HttpReply reply);

  // The decoded forms of every request to the path, in arrival order.
  std::vector<std::map<std::string, std::string>> forms(const std::string &path) const;
  size_t count(const std::string &path) const;

private:
  HttpServer srv;
};

} // namespace kotest
