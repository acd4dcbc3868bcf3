#include "roadEnd.h"
#include "roadChild.h"

#include <ctype.h>

const char ROAD_EXIT_LINE[] = "Will exit with code ";

namespace
{
size_t count(const std::string &text, const std::string &line)
{
  size_t n = 0;
  if (!line.empty())
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
  return n;
}
} // namespace

std::string road_end_verdict(const RoadEnd &end)
{
  const size_t exits = count(end.output, ROAD_EXIT_LINE), closes = count(end.output, end.closeLine);
  // The exit line's code is the one the process ends with.
  const bool codeLogged = count(end.output, std::string(ROAD_EXIT_LINE) + "0\n") == 1;
  if (road_exit_code(end.status) == 0 && exits == 1 && codeLogged && closes == 1 && end.savedConfig) return "";
  return "after " + end.closedBy + " the launcher " + road_exit_text(end.status) + ", logged its exit " + std::to_string(exits) +
         " times" + (exits == 1 && !codeLogged ? " (not with code 0)" : "") + ", ran onApplicationClose " +
         std::to_string(closes) + " times and " + (end.savedConfig ? "saved" : "did not save") + " config.blk";
}

namespace
{
// A log line starts with its time: "  12.34 [D]  ...".
bool is_log_line(const std::string &line)
{
  size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos || !isdigit((unsigned char)line[i])) return false;
  while (i < line.size() && (isdigit((unsigned char)line[i]) || line[i] == '.')) i++;
  return line.compare(i, 2, " [") == 0;
}
} // namespace

std::string road_launcher_error(const std::string &output, size_t from)
{
  static const std::string MARK = "Downloader error: ";
  const size_t at = from < output.size() ? output.find(MARK, from) : std::string::npos;
  if (at == std::string::npos) return "";
  size_t end = output.find('\n', at);
  // A line still being written is read at the next look.
  if (end == std::string::npos) return "";
  std::string text = output.substr(at + MARK.size(), end - at - MARK.size());
  // The rest of a message of several lines, up to the next log line.
  for (size_t next; (next = output.find('\n', end + 1)) != std::string::npos; end = next)
  {
    const std::string line = output.substr(end + 1, next - end - 1);
    if (line.empty() || is_log_line(line)) break;
    text += ": " + line;
  }
  return text;
}
