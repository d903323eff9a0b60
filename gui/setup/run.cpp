#include "setup/run.h"

#include "common/process.h"
#include "common/text.h"

namespace oculet_mcp_gui::setup {

namespace process = oculet::process;
namespace text = oculet::text;

Outcome run(const std::string& program, const std::vector<std::string>& args) {
  process::Command command(program);
  command.args(args);
  auto done = command.output();
  if (!done)
    return std::unexpected("can't run " + text::lossy(program) + ": " + done.error().message());
  std::string all = text::lossy(done->out) + text::lossy(done->err);
  std::string trimmed(text::trim(all));
  if (done->status.success()) return trimmed;
  return std::unexpected(std::move(trimmed));
}

}  // namespace oculet_mcp_gui::setup
