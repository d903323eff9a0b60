// The AI Tools tab: what agents can do, the set-up snippet of the agent picked, adding the server
// to each agent, Claude Code and the skill.
#include <array>
#include <string>
#include <utility>

#include "common/json.h"
#include "glyphs/glyphs.h"
#include "settings/form.h"
#include "settings/style.h"
#include "settings/tabs.h"
#include "settings/view.h"
#include "setup/claude.h"
#include "setup/server.h"
#include "setup/shell.h"
#include "widgets.h"

namespace oculet_mcp_gui::settings {

namespace {

using quarl::el::El;
using quarl::el::tx::Tx;
using style::column;
using style::font;
using style::quiet;

// The picker's choices. Each label is paired with its value, so the order here decides only the
// order shown.
constexpr std::array<std::pair<Client, std::string_view>, 4> kClients{{
    {Client::claude_code, "Claude Code"},
    {Client::claude_desktop, "Claude Desktop"},
    {Client::cursor, "Cursor"},
    {Client::codex, "Codex"},
}};

// Looked up by the numeric value of Client, so the order must follow the enumerators. A client
// added without a hint makes at() throw while the tab is being drawn.
constexpr std::array<std::string_view, 4> kClientHints{
    "Run this in a terminal, or use Add to Claude Code below.",
    "Add to claude_desktop_config.json.",
    "Add to ~/.cursor/mcp.json.",
    "Add to ~/.codex/config.toml.",
};

// Owns neither member: the glyph is a pointer and the text a view, so what they refer to must live
// as long as the table. abilities() dereferences the glyph without a check, so it must not be
// null.
struct Ability {
  const quarl::text::icon::IconSource* glyph;
  std::string_view text;
};

const std::array<Ability, 5> kAbilities{{
    {&glyphs::EYE, "Read each screen as a tree of labeled elements"},
    {&glyphs::HAND, "Tap, type, press keys and scroll through the app's own input"},
    {&glyphs::CAMERA, "Take screenshots the app renders itself"},
    {&glyphs::ACCESS, "Check labels, contrast, Dynamic Type and target sizes"},
    {&glyphs::DOC, "Read what the app prints, and run the hooks it registers"},
}};

El intro(const Theme& theme) {
  const Palette& p = theme.palette;
  std::vector<El> rows;
  rows.push_back(prose(theme,
                       "Let Claude, Codex and other agents see and use the apps you're building: "
                       "read their screens, tap and type, take screenshots and check "
                       "accessibility."));
  // The text may both grow and shrink, so it takes the width the lock leaves and wraps there
  // instead of pushing the row wider.
  rows.push_back(El().w_full()
                     .px(12)
                     .pt(9)
                     .pb(10)
                     .gap(6)
                     .child(quarl::el::icon(glyphs::LOCK, 13).color(p.tertiary))
                     .child(quarl::el::text("Runs on this Mac only, over a private socket. Nothing "
                                            "is served on the network, and apps need no Screen "
                                            "Recording or Accessibility permission.")
                                .grow(1)
                                .shrink()
                                .wrap()
                                .font(font(11.5f, 450, 15))
                                .color(p.tertiary)));
  return section(theme, std::nullopt, std::move(rows), std::nullopt);
}

// Everything here follows from state.client. The picker's handler only stores the choice; the
// hint, the snippet and the agent row are worked out from it when the tab is next drawn.
El set_up(const Settings& state, const Theme& theme) {
  const auto index = static_cast<std::size_t>(state.client);
  El picker = column()
                  .w_full()
                  .px(12)
                  .py(10)
                  .gap(8)
                  .child(segmented<Client>(theme, "client", kClients, state.client,
                                           [](Settings& s, Client c) { s.client = c; }))
                  .child(quarl::el::text(kClientHints.at(index))
                             .font(font(11.5f, 450))
                             .color(theme.palette.tertiary));
  std::vector<El> rows;
  rows.push_back(std::move(picker));
  // The snippet is a temporary string built on each draw from this machine's server path. That is
  // fine because code() keeps its own copy for the Copy button.
  rows.push_back(
      code(theme, state, "client", snippet(state.client, setup::server_path(state.machine.env))));
  // kAgents has no entry for Claude Code, which has its own section, so its positions are one
  // lower than the client's: Cursor, at 2 in the hints, takes entry 1. The test is needed because
  // index 0 less one would wrap round and make at() throw. The remaining clients must be in the
  // same order in both.
  if (state.client != Client::claude_code)
    rows.push_back(agent_row(theme, state, setup::kAgents.at(index - 1)));
  return section(theme, "Set up", std::move(rows), note(theme, state));
}

El claude_code(const Settings& state, const Theme& theme) {
  const Palette& p = theme.palette;
  El add = El();
  // The tests must run from the outside in, since each one makes the next dereference valid. An
  // outer none is a check still pending and spins, an inner none means Claude Code was not found,
  // and the bool inside tells whether the server has been added. A running action spins whatever
  // the value.
  if (state.busy || !state.claude_code) {
    add = spinner(p, 16);
  } else if (!*state.claude_code) {
    add = quiet(p, "Not installed");
  } else if (!**state.claude_code) {
    add = button(p, "Add", true).on_press_tx([](Settings& s, Tx&) {
      // The environment is captured by value because act() runs this on a worker after the press
      // handler has returned; the settings themselves must not be touched from there.
      act(s, [env = s.machine.env] { return setup::add_to_claude(env); });
    });
  } else {
    add = done_mark(p, "Added");
  }
  // The skill keeps its button while an action runs; `act` ignores the press then.
  El skill = El();
  // Installed wins over outdated. An outdated skill gets the same install action as a missing one,
  // with another label and the flag set.
  if (state.skill_installed) {
    skill = done_mark(p, "Installed");
  } else {
    skill = button(p, state.skill_outdated ? "Update" : "Install", state.skill_outdated)
                .on_press_tx([](Settings& s, Tx&) { act(s, setup::install_skill); });
  }
  std::vector<El> rows;
  rows.push_back(form_row(theme, "Add to Claude Code", "For all your projects.", std::move(add))
                     .key("claude-code"));
  rows.push_back(form_row(theme, "Agent skill",
                          "Teaches Claude the loop: inspect, act, wait, check, and how to audit "
                          "for WCAG.",
                          std::move(skill))
                     .key("skill"));
  return section(theme, "Claude Code", std::move(rows), note(theme, state));
}

El abilities(const Theme& theme) {
  std::vector<El> rows;
  for (const Ability& a : kAbilities) rows.push_back(label_row(theme, *a.glyph, a.text));
  return section(theme, "What it can do", std::move(rows),
                 caption(theme,
                         "Only Debug builds that include the harness connect. Release builds "
                         "never do."));
}

// snippet() puts no quotes of its own around the result, so it relies on dump_string to write the
// whole literal, escapes included.
std::string json_string(std::string_view s) {
  std::string out;
  oculet::json::dump_string(out, s);
  return out;
}

}  // namespace

// The path is quoted by the rules of the format it goes into: shell, JSON or TOML. Putting it in
// raw would break the command for a path with a space, or the config file for one with a quote or
// a backslash.
std::string snippet(Client client, std::string_view server) {
  switch (client) {
    case Client::claude_code:
      return "claude mcp add --scope user oculet -- " + setup::shell_quote(server);
    // Both of these read the same JSON shape, so only the hint above the snippet tells which file
    // it belongs in.
    case Client::claude_desktop:
    case Client::cursor:
      return "{\n  \"mcpServers\": {\n    \"oculet\": {\n      \"command\": " +
             json_string(server) + "\n    }\n  }\n}";
    case Client::codex:
      return std::string(setup::kCodexHeader) + "\ncommand = " + setup::toml_string(server);
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new Client is not handled.
  return {};
}

El agent_row(const Theme& theme, const Settings& state, setup::Agent agent) {
  const Palette& p = theme.palette;
  // One optional fewer than for Claude Code: none already means not installed, and there is no
  // state for a check still pending.
  const std::optional<bool> configured = state.agents.at(static_cast<std::size_t>(agent));
  El control = El();
  if (state.busy) {
    control = spinner(p, 16);
  } else if (!configured) {
    control = quiet(p, "Not installed");
  } else if (!*configured) {
    // The agent is captured by value and passed on to the worker, so the press acts on the agent
    // this row was drawn for even if the picker has moved since.
    control = button(p, "Add", true).on_press_tx([agent](Settings& s, Tx&) {
      act(s, [agent, env = s.machine.env] { return setup::add(agent, env); });
    });
  } else {
    control = done_mark(p, "Added");
  }
  return form_row(theme, std::string("Add to ").append(setup::display_name(agent)),
                  "Edits its config file for you, keeping a backup beside it.", std::move(control))
      .key("agent");
}

// set_up() and claude_code() both take the one state.message as their footer, so the outcome of an
// action shows under both cards, whichever button started it.
El ai_tools(const Settings& state, const Theme& theme) {
  return column()
      .w_full()
      .gap(20)
      .child(intro(theme))
      .child(set_up(state, theme))
      .child(claude_code(state, theme))
      .child(abilities(theme));
}

}  // namespace oculet_mcp_gui::settings
