#include "roadEnd.h"
#include "roadChild.h"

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
