// Test-support fakes of the web services; see fakeWebService.h.
#include "fakeWebService.h"

#include <openssl/evp.h>

namespace kotest
{

namespace
{
// Gives 0 to 15, or -1 for any other character, so that decode can tell a broken escape from a
// real digit 0.
int hexValue(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns '+' into a space and "%XX" into one byte. A percent sign without two hexadecimal digits
// after it is kept as it stands: "a%2Bb+c" gives "a+b c", and "50%" stays "50%".
std::string decode(const std::string &text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
  {
    const char c = text[i];
    if (c == '+')
      out.push_back(' ');
    else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0)
    {
      // For "%5B" this is 5 * 16 + 11 = 91, the character '['. The loop's own step then passes the
      // third character of the escape.
      out.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    }
    else
      out.push_back(c);
  }
  return out;
}
} // namespace

std::map<std::string, std::string> formFields(const std::string &encoded)
{
  std::map<std::string, std::string> fields;
  size_t pos = 0;
  while (pos < encoded.size())
  {
    size_t end = encoded.find('&', pos);
    if (end == std::string::npos) end = encoded.size();
    const std::string pair = encoded.substr(pos, end - pos);
    const size_t eq = pair.find('=');
    // The pair is split before it is decoded, so an escaped '&' or '=' stays inside its name or
    // value. A pair without '=' gets an empty value, an empty pair is dropped, and a repeated name
    // keeps its last value: "a=1&&a=2&b" gives a = "2" and b = "".
    if (!pair.empty()) fields[decode(pair.substr(0, eq))] = eq == std::string::npos ? std::string() : decode(pair.substr(eq + 1));
    pos = end + 1;
  }
  return fields;
}

std::map<std::string, std::string> multipartFields(const HttpRequest &request)
{
  std::map<std::string, std::string> fields;
  const std::string type = request.header("Content-Type");
  const size_t b = type.find("boundary=");
  if (b == std::string::npos) return fields;
  // An unquoted boundary runs to the end of the header, so it has to be the last parameter there.
  std::string boundary = type.substr(b + 9);
  if (!boundary.empty() && boundary.front() == '"') boundary = boundary.substr(1, boundary.find('"', 1) - 1);
  const std::string delimiter = "--" + boundary;
  const std::string &body = request.body;
  size_t pos = body.find(delimiter);
  while (pos != std::string::npos)
  {
    pos += delimiter.size();
    if (body.compare(pos, 2, "--") == 0) break; // the closing delimiter
    // A line break after the delimiter opens another part. Anything else ends the parsing with the
    // fields read so far.
    if (body.compare(pos, 2, "\r\n") != 0) break;
    pos += 2;
    const size_t headersEnd = body.find("\r\n\r\n", pos);
    if (headersEnd == std::string::npos) break;
    const std::string headers = body.substr(pos, headersEnd - pos);
    const size_t contentStart = headersEnd + 4;
    // The line break in front of a delimiter belongs to the delimiter, so the content ends before
    // it and keeps any line breaks of its own.
    const size_t next = body.find("\r\n" + delimiter, contentStart);
    if (next == std::string::npos) break;
    const size_t n = headers.find("name=\"");
    if (n != std::string::npos)
    {
      const size_t from = n + 6;
      fields[headers.substr(from, headers.find('"', from) - from)] = body.substr(contentStart, next - contentStart);
    }
    // Stepping over that line break puts pos on the delimiter again, as at the top of the loop.
    pos = next + 2;
  }
  return fields;
}

std::string md5Hex(const std::string &text)
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  static const char digits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i)
  {
    hex.push_back(digits[digest[i] >> 4]);
    hex.push_back(digits[digest[i] & 15]);
  }
  return hex;
}

HttpServer::Handler inTurn(std::vector<HttpReply> replies)
{
  struct State
  {
    std::mutex lock;
    std::vector<HttpReply> replies;
    size_t next = 0;
  };
  // The server copies the handler for each request and runs it on the connection's thread, so the
  // copies share one counter, and the lock in State keeps two requests from taking the same turn.
  auto state = std::make_shared<State>();
  state->replies = std::move(replies);
  return [state](const HttpRequest &)
  {
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->replies.empty()) return HttpReply::text(500, "no reply scripted");
    // Three replies are given out as 0, 1, 2, 2, 2 and so on. The empty list is answered above, as
    // size() - 1 would wrap around for it.
    const size_t i = state->next < state->replies.size() ? state->next++ : state->replies.size() - 1;
    return state->replies[i];
  };
}

HttpReply silentReply()
{
  HttpReply r;
  // The headers announce 1024 bytes, so a client that holds the first one goes on waiting for the
  // rest.
  r.patternBytes = 1024;
  r.trickleBytes = 1;
  r.trickleMs = 60000;
  return r;
}

FakeKopmaster::FakeKopmaster(HttpServerOptions options) : srv(std::move(options))
{
  // These are only defaults: the server prefers the newest route for an exact path, so
  // versionReply and kopReplies override them at any time.
  srv.reply(versionPath, HttpReply::text(200, "DONE"));
  srv.reply(kopPath, HttpReply::text(200, "ERROR"));
}

// Each call starts a new sequence at its first body and hides the earlier one. With an empty list
// the service answers 500.
void FakeKopmaster::kopReplies(const std::vector<std::string> &bodies)
{
  std::vector<HttpReply> replies;
  for (const std::string &b : bodies) replies.push_back(HttpReply::text(200, b));
  srv.route(kopPath, inTurn(std::move(replies)));
}

std::string FakeKopmaster::kopReply(const std::string &digest, const std::string &address)
{
  return digest + "\n" + address + "\n";
}

std::string FakeKopmaster::publish(const std::string &path, const std::string &content)
{
  return publish(path, HttpReply::text(200, content));
}

std::string FakeKopmaster::publish(const std::string &path, HttpReply reply)
{
  srv.reply(path, std::move(reply));
  return srv.url(path);
}

// Works on a copy of the server's log. A GET is read from its query, any other method from its
// body as a URL-encoded form; multipart bodies need multipartFields instead.
std::vector<std::map<std::string, std::string>> FakeKopmaster::forms(const std::string &path) const
{
  std::vector<std::map<std::string, std::string>> result;
  for (const HttpRequest &r : srv.requests())
    if (r.path == path) result.push_back(formFields(r.method == "GET" ? r.query : r.body));
  return result;
}

// The server logs a request before it runs the handler, so the count can include one whose reply
// is still on its way.
size_t FakeKopmaster::count(const std::string &path) const
{
  size_t n = 0;
  for (const HttpRequest &r : srv.requests())
    if (r.path == path) ++n;
  return n;
}

} // namespace kotest
