#include "app/sysop_files.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "console/colours.h"
#include "console/console_kit.h"
#include "console/screen_ops.h"
#include "platform/board_paths.h"
#include "platform/board_user.h"
#include "platform/dos_codes.h"
#include "platform/file_trust.h"
#include "run/end_run.h"
#include "run/run_context.h"

namespace merix::app {

namespace {

// One piece of a refusal's message: the program's own text, or text from
// the board's files or the host, shown literally.
struct Piece {
  std::string_view text;
  bool literal = false;
};

// The refusal in blinking red on the error stream, a bell first, and the
// end of the run with code.
[[noreturn]] void EndRefused(run::RunContext& ctx, std::initializer_list<Piece> message,
                             std::uint16_t code) {
  console::ConsoleKit& kit = ctx.console;
  kit.CurrentAttribute() = console::kBlinkingLightRed;
  kit.SetErrorText(true);
  kit.Out("\x07");
  for (const Piece& piece : message) {
    if (piece.literal) {
      kit.OutLiteral(piece.text);
    } else {
      kit.Out(piece.text);
    }
  }
  console::ShowCursor(kit);
  run::EndRun(code);
}

}  // namespace

void RefuseUnlessTheSysops(run::RunContext& ctx, const std::string& dosPath,
                           std::optional<platform::CheckedFile>& checked) {
  checked.reset();
  if (!platform::RunningAsRoot() || dosPath.empty()) return;
  checked.emplace();
  std::string hostPath;
  if (ctx.filesOnce.HostPath(dosPath, &hostPath) != dos::kOk) return;
  const std::string fault = platform::OthersCanWrite(hostPath, &*checked);
  if (fault.empty()) return;
  EndRefused(ctx,
             {{"Refused to run as root on a file others can write: "}, {dosPath, true},
              {"\r\n"}, {fault, true}, {"\r\n"}},
             run::exit_code::kFileOthersCanWrite);
}

void RequireTheCheckedFile(run::RunContext& ctx, const std::string& dosPath, platform::Handle handle,
                           const std::optional<platform::CheckedFile>& checked) {
  if (!checked) return;
  platform::FileIdentity opened;
  const std::uint16_t code = ctx.filesOnce.Identify(handle, &opened);
  if (code == dos::kOk && checked->Is(opened.device, opened.inode)) return;
  EndRefused(ctx,
             {{"Refused to run as root on a file others can write: "}, {dosPath, true},
              {"\r\n"}, {"it is not the file that was checked: its name was given to another since"},
              {"\r\n"}},
             run::exit_code::kFileOthersCanWrite);
}

void KeepOnTheBoard(run::RunContext& ctx, const std::string& dosPath, const std::string& record) {
  if (!ctx.switches.pathsOnTheBoard || dosPath.empty()) return;
  const std::string why = platform::PathOffTheBoard(ctx.system, ctx.filesOnce, dosPath);
  if (why.empty()) return;
  EndRefused(ctx,
             {{"Path off the board refused, in "}, {record, true}, {": "}, {dosPath, true},
              {"\r\n"}, {why, true}, {"\r\n"}},
             run::exit_code::kPathOffTheBoard);
}

namespace {

[[noreturn]] void CannotBecome(run::RunContext& ctx, const std::string& why) {
  EndRefused(ctx, {{"Cannot do the board's work as its user: "}, {why, true}, {"\r\n"}},
             run::exit_code::kCannotBecomeBoardUser);
}

// Who the stage tells is the board's user, or nullopt when it tells nothing.
std::optional<platform::BoardUser> UserOfStage(run::RunContext& ctx, UserStage stage) {
  if (!ctx.switches.userOption.empty()) {
    std::string error;
    auto user = platform::LookUpUser(ctx.switches.userOption, &error);
    if (!user) CannotBecome(ctx, "--user=" + ctx.switches.userOption + ": " + error);
    return user;
  }
  const std::string& dosPath = stage == UserStage::kStart ? ctx.args[0]
                               : stage == UserStage::kBeforeSystemFile
                                   ? ctx.settings.systemFilePath
                                   : ctx.settings.downloadLogPath;
  std::string host;
  if (dosPath.empty() || ctx.filesOnce.HostPath(dosPath, &host) != dos::kOk) return std::nullopt;
  // The download log's directory, as the walk kept to the board reaches it;
  // the configuration file and the system file as their check found them,
  // the file then read being that one.
  std::optional<platform::BoardUser> owner;
  if (stage == UserStage::kBeforeBoardFiles) {
    owner = platform::OwnerOfItsDirectory(ctx.system, ctx.filesOnce, dosPath);
  } else {
    const auto& checked = stage == UserStage::kStart ? ctx.switches.configChecked
                                                     : ctx.switches.systemFileChecked;
    if (checked && checked->found) owner = platform::UserOf(checked->uid, checked->gid);
  }
  // A file of root's, that nobody else can write, leaves it to the next.
  if (owner && owner->uid == 0 && stage != UserStage::kBeforeBoardFiles) return std::nullopt;
  return owner;
}

// The configuration file's date is the last-run record, which only its
// owner may set: for a user who does not own it, the file is opened now,
// as root, and held with the right to stamp it once. Without that right
// (none to be had) the stamp fails at the end as that user's would.
void HoldTheConfigurationForItsStamp(run::RunContext& ctx, const platform::BoardUser& user) {
  // Started as root, the configuration file has been checked: its owner is
  // the one the check found, and the file held must be that very file.
  const std::optional<platform::CheckedFile>& checked = ctx.switches.configChecked;
  if (!checked || !checked->found || checked->uid == user.uid) return;
  platform::Handle handle = platform::kNoHandle;
  if (ctx.filesOnce.Open(ctx.args[0], platform::OpenMode::kRead, &handle) != dos::kOk) return;
  platform::FileIdentity held;
  const bool same = ctx.filesOnce.Identify(handle, &held) == dos::kOk && held.regular &&
                    checked->Is(held.device, held.inode);
  if (same && ctx.filesOnce.HoldStampRight(handle) == dos::kOk) {
    ctx.switches.configForStamp = handle;
  } else {
    ctx.filesOnce.Close(handle);
  }
}

}  // namespace

void BecomeTheBoardsUser(run::RunContext& ctx, UserStage stage) {
  run::RunSwitches& s = ctx.switches;
  if (s.userSettled || !platform::RunningAsRoot()) return;
  const std::optional<platform::BoardUser> user = UserOfStage(ctx, stage);
  if (!user) return;
  s.userSettled = true;
  if (user->uid == 0 || s.keepRoot) return;
  HoldTheConfigurationForItsStamp(ctx, *user);
  const std::string why = platform::BecomeUser(*user);
  if (!why.empty()) CannotBecome(ctx, user->name + ": " + why);
}

}  // namespace merix::app
