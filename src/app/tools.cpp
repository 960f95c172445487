#include "app/tools.h"

#include <string_view>

#include "app/work_database_export.h"
#include "run/end_run.h"
#include "run/work_database_table.h"
#include "platform/board_paths.h"
#include "platform/board_user.h"
#include "platform/caller_terminal.h"
#include "platform/cp437.h"
#include "platform/file_trust.h"
#include "support/colour_codes.h"
#include "support/colour_html.h"
#include "support/error_text.h"
#include "support/replace_file.h"

namespace merix::app {

namespace {

enum class Tool { kShow, kHtml, kShowDb };
enum class DbFormat { kTable, kJson, kCsv };

struct ToolCommand {
  Tool tool = Tool::kShow;
  std::string file;
  std::string output;  // --html only; empty or "-": standard output
  bool ice = false;
  DbFormat format = DbFormat::kTable;  // --show-db only
  std::string user;                    // --user=USER[:GROUP], started as root
};

std::optional<Tool> ToolNamed(std::string_view name) {
  if (name == "--show") return Tool::kShow;
  if (name == "--html") return Tool::kHtml;
  if (name == "--show-db") return Tool::kShowDb;
  return std::nullopt;
}

// The command line after the tool's name; an error text when it is not one
// the tool takes.
std::string ParseToolArguments(const std::vector<std::string>& args, ToolCommand& command) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool colourText = command.tool != Tool::kShowDb;
    if (arg == "--ice" && colourText) {
      command.ice = true;
    } else if (command.tool == Tool::kHtml && (arg == "-o" || arg == "--output")) {
      if (i + 1 == args.size()) return arg + " needs a file name";
      command.output = args[++i];
      if (command.output.empty()) return arg + " needs a file name";
    } else if (command.tool == Tool::kHtml && arg.starts_with("--output=")) {
      command.output = arg.substr(9);
      if (command.output.empty()) return "--output= needs a file name";
    } else if (command.tool == Tool::kShowDb && arg.starts_with("--format=")) {
      const std::string value = arg.substr(9);
      if (value == "table") {
        command.format = DbFormat::kTable;
      } else if (value == "json") {
        command.format = DbFormat::kJson;
      } else if (value == "csv") {
        command.format = DbFormat::kCsv;
      } else {
        return "--format takes table, json or csv, not '" + value + "'";
      }
    } else if (arg.starts_with("--user=")) {
      command.user = arg.substr(7);
      if (command.user.empty()) return "--user= needs a user (--user=USER[:GROUP])";
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg + " for " + args[0];
    } else if (command.file.empty() && !arg.empty()) {
      command.file = arg;
    } else {
      return "one file only: " + arg;
    }
  }
  if (command.file.empty()) return args[0] + " needs a file name";
  return {};
}

std::uint16_t ReadWholeFile(platform::DosFiles& files, const std::string& path,
                            std::string* contents) {
  platform::Handle handle = platform::kNoHandle;
  if (std::uint16_t code = files.Open(path, platform::OpenMode::kRead, &handle)) return code;
  char buffer[65536];
  // A read that succeeds with 0 bytes marks the end of the file. After a failure contents holds
  // the part read so far, so callers must check the code first.
  std::uint16_t code = dos::kOk;
  for (;;) {
    std::size_t got = 0;
    code = files.Read(handle, buffer, sizeof buffer, &got);
    if (code != dos::kOk || got == 0) break;
    contents->append(buffer, got);
  }
  std::uint16_t closeCode = files.Close(handle);
  // A read error takes precedence over a close error, because it came first.
  return code != dos::kOk ? code : closeCode;
}

// Writes the file beside its old self, which it replaces only when it is
// complete and on disk, so a web server never serves half a page and a
// failure leaves the old one.
std::uint16_t WriteWholeFile(platform::DosFiles& files, const std::string& path,
                             std::string_view contents) {
  support::HandleReplacement file(files, path);
  std::uint16_t code = file.Create();
  if (code == dos::kOk) code = file.Write(contents.data(), contents.size(), dos::kDiskFull);
  if (code == dos::kOk) code = file.Commit();
  return code;
}

std::string CallerView(const std::string& cp437, bool colour, bool ice) {
  std::string out;
  for (const support::ColourLine& line : support::ParseColourCodes(cp437)) {
    for (std::size_t i = 0; i < line.size();) {
      const std::uint8_t attribute = line[i].attribute;
      std::string run;
      for (; i < line.size() && line[i].attribute == attribute; ++i)
        run += static_cast<char>(line[i].character);
      platform::AppendCallerText(out, attribute, run, colour, ice);
    }
    platform::AppendCallerLineEnd(out, colour);
  }
  return out;
}

// Code page 437 lines ended by line feeds, as UTF-8.
std::string LinesAsUtf8(std::string_view cp437) {
  std::string out;
  for (std::size_t start = 0; start < cp437.size();) {
    // The last line may lack its line feed and still gets one in the output: "a\nb" becomes two
    // ended lines. A final line feed adds no empty line, and empty input gives empty output.
    std::size_t end = cp437.find('\n', start);
    if (end == std::string_view::npos) end = cp437.size();
    platform::AppendCp437AsUtf8(out, cp437.substr(start, end - start));
    out += '\n';
    start = end + 1;
  }
  return out;
}

// The last component of a DOS or host path.
std::string_view BaseName(std::string_view path) {
  // The colon covers a drive without a slash: "C:A.TXT" gives "A.TXT".
  const std::size_t slash = path.find_last_of("/\\:");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool OnADrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Started as root, a tool reads and writes as the board's user, as a run
// does: the user --user names, else the owner and group of the directory
// that holds FILE when that owner is not root (for a drive path, the
// directory the walk kept to the board reaches: none past a link off the
// board). Nothing of the board has been opened yet. "" when the tool goes
// on (as that user, or as root), else why it cannot.
std::string BecomeTheBoardsUser(platform::DosFiles& files, platform::System& system,
                                const ToolCommand& command) {
  if (!platform::RunningAsRoot()) return {};
  std::optional<platform::BoardUser> user;
  if (!command.user.empty()) {
    std::string error;
    user = platform::LookUpUser(command.user, &error);
    if (!user) return "--user=" + command.user + ": " + error;
  } else {
    std::string host;
    if (files.HostPath(command.file, &host) != dos::kOk) return {};
    user = OnADrive(command.file) ? platform::OwnerOfItsDirectory(system, files, command.file)
                                  : platform::OwnerOf(platform::HoldingDirectory(host));
  }
  if (!user || user->uid == 0) return {};
  const std::string why = platform::BecomeUser(*user);
  return why.empty() ? why : user->name + ": " + why;
}

int FileError(std::ostream& err, const std::string& path, std::uint16_t code) {
  err << "merix: " << path << ": " << support::ErrorText(static_cast<std::int16_t>(code)) << "\n";
  return code & 0xFF;
}

}  // namespace

std::optional<int> RunToolIfAsked(const std::vector<std::string>& args,
                                  platform::DosFiles& files, platform::System& system,
                                  std::ostream& out, std::ostream& err) {
  if (args.empty()) return std::nullopt;
  std::optional<Tool> tool = ToolNamed(args[0]);
  if (!tool) return std::nullopt;
  ToolCommand command;
  command.tool = *tool;
  if (std::string problem = ParseToolArguments(args, command); !problem.empty()) {
    err << "merix: " << problem << " (merix --help lists the usage)\n";
    return run::exit_code::kUsageError;
  }

  if (std::string why = BecomeTheBoardsUser(files, system, command); !why.empty()) {
    err << "merix: Cannot do the board's work as its user: " << why << "\n";
    return run::exit_code::kCannotBecomeBoardUser;
  }
  // An output that is a device or a pipe is never replaced by a file.
  if (!command.output.empty() && command.output != "-" &&
      !support::IsReplaceable(files, command.output)) {
    err << "merix: Not a regular file: " << command.output << "\n";
    return run::exit_code::kOutputNotRegular;
  }
  std::string contents;
  if (std::uint16_t code = ReadWholeFile(files, command.file, &contents))
    return FileError(err, command.file, code);

  std::string text;
  switch (command.tool) {
    case Tool::kShow:
      text = CallerView(contents, platform::StdoutShowsColour(system), command.ice);
      break;
    case Tool::kHtml:
      text = support::ColourHtmlPage(support::ParseColourCodes(contents), BaseName(command.file),
                                     command.ice);
      break;
    case Tool::kShowDb:
      text = command.format == DbFormat::kJson  ? WorkDatabaseJson(contents)
             : command.format == DbFormat::kCsv ? WorkDatabaseCsv(contents)
                                                : LinesAsUtf8(run::WorkDatabaseTable(contents));
      break;
  }
  if (!command.output.empty() && command.output != "-") {
    if (std::uint16_t code = WriteWholeFile(files, command.output, text))
      return FileError(err, command.output, code);
    return run::exit_code::kNormal;
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) {
    err << "merix: standard output cannot be written\n";
    return dos::kWriteFault;
  }
  return run::exit_code::kNormal;
}

}  // namespace merix::app
