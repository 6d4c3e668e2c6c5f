/*
 * Finds program arguments by index and tests for files. A command line kept as one string is
 * scanned from its start on each call, alternating SkipBetween and ReadArgument until the index is
 * reached; an argument vector is simply counted through.
 */
#include "sysutils.h"

#include "file_lookup.h"
#include "process.h"

namespace classes {

std::string ParamStr(int index) {
  if (const std::optional<std::string> line = os::CommandLineText()) {
    return ParamStrOfCommandLine(*line, index, os::IsLeadByte);
  }
  return ParamStrOf(os::CommandLineArguments(), index);
}

namespace {

// Zero is left out on purpose of the skipping: ReadArgument stops at a zero byte and SkipBetween
// does not pass it, so every later argument comes back empty.
bool IsSeparator(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

// Reads the argument that starts at `at` (after the separators) into
// `argument` and returns where the next one's separators start.
std::size_t ReadArgument(const std::string& line, std::size_t at, std::string& argument,
                         bool (*is_lead_byte)(unsigned char)) {
  argument.clear();
  bool quoted = false;
  while (at < line.size()) {
    const char c = line[at];
    if (!quoted && static_cast<unsigned char>(c) <= 32) {
      break;
    }
    // Quotes may open and close in mid-argument: a"b c"d is read as the single argument ab cd.
    if (c == '"') {
      quoted = !quoted;
      ++at;
      continue;
    }
    // A lead byte takes its trail byte with it, whatever that byte is.
    if (is_lead_byte(static_cast<unsigned char>(c)) && at + 1 < line.size()) {
      argument += c;
      argument += line[at + 1];
      at += 2;
      continue;
    }
    argument += c;
    ++at;
  }
  return at;
}

// Skips the separators and the empty quoted arguments between two arguments.
std::size_t SkipBetween(const std::string& line, std::size_t at) {
  for (;;) {
    if (at < line.size() && IsSeparator(line[at])) {
      // Both kinds of filler may alternate, so in x "" y the scan passes the space, the quote pair
      // and the next space, making y argument 1.
      ++at;
    } else if (at + 1 < line.size() && line[at] == '"' && line[at + 1] == '"') {
      at += 2;
    } else {
      return at;
    }
  }
}

}  // namespace

std::string ParamStrOfCommandLine(const std::string& command_line, int index,
                                  bool (*is_lead_byte)(unsigned char)) {
  if (index < 0) {
    return {};
  }
  std::string argument;
  std::size_t at = ReadArgument(command_line, SkipBetween(command_line, 0), argument,
                                is_lead_byte);
  // An empty program path makes every index empty, even when other arguments follow it.
  if (argument.empty()) {
    return {};
  }
  for (int i = 0; i < index; ++i) {
    at = SkipBetween(command_line, at);
    if (at >= command_line.size()) {
      return {};
    }
    at = ReadArgument(command_line, at, argument, is_lead_byte);
  }
  return argument;
}

std::string ParamStrOf(const std::vector<std::string>& argv, int index) {
  if (index < 0 || argv.empty() || argv.front().empty()) {
    return {};
  }
  if (index == 0) {
    return argv.front();
  }
  int seen = 0;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    // The count moves only for non-empty entries: with {"p", "", "a"}, index 1 gives "a".
    if (!argv[i].empty() && ++seen == index) {
      return argv[i];
    }
  }
  return {};
}

bool FileExists(const std::string& name) {
  return os::LookUpFile(name) == os::FileKind::kOther;
}

}  // namespace classes
