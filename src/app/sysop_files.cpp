#include "app/sysop_files.h"

#include "console/colours.h"
#include "console/console_kit.h"
#include "console/screen_ops.h"
#include "platform/board_paths.h"
#include "platform/dos_codes.h"
#include "platform/file_trust.h"
#include "run/end_run.h"
#include "run/run_context.h"

namespace merix {

void RefuseUnlessTheSysops(RunContext& ctx, const std::string& dosPath) {
  if (!platform::RunningAsRoot() || dosPath.empty()) return;
  std::string hostPath;
  if (ctx.files.HostPath(dosPath, &hostPath) != dos::kOk) return;
  const std::string fault = platform::OthersCanWrite(hostPath);
  if (fault.empty()) return;
  console::ConsoleKit& kit = ctx.console;
  kit.CurrentAttribute() = console::kBlinkingLightRed;
  kit.SetErrorText(true);
  kit.Out("\x07" "Refused to run as root on a file others can write: ");
  kit.OutLiteral(dosPath);
  kit.Out("\r\n");
  kit.OutLiteral(fault);
  kit.Out("\r\n");
  console::ShowCursor(kit);
  EndRun(ctx, exit_code::kFileOthersCanWrite);
}

void KeepOnTheBoard(RunContext& ctx, const std::string& dosPath, const std::string& record) {
  if (!ctx.switches.pathsOnTheBoard || dosPath.empty()) return;
  const std::string why = platform::PathOffTheBoard(ctx.system, ctx.files, dosPath);
  if (why.empty()) return;
  console::ConsoleKit& kit = ctx.console;
  kit.CurrentAttribute() = console::kBlinkingLightRed;
  kit.SetErrorText(true);
  kit.Out("\x07" "Path off the board refused, in ");
  kit.OutLiteral(record);
  kit.Out(": ");
  kit.OutLiteral(dosPath);
  kit.Out("\r\n");
  kit.OutLiteral(why);
  kit.Out("\r\n");
  console::ShowCursor(kit);
  EndRun(ctx, exit_code::kPathOffTheBoard);
}

}  // namespace merix
