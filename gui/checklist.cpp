/*
 * Builds the set-up section from facts already stored in the panel. A step's row shows a spinner
 * while that step is busy, and otherwise its state or a control; pressing the control hands a job
 * to `act`, which marks the panel busy with that step's id, so the next build shows the spinner.
 * The Claude and Codex rows appear only when the panel holds those tools as present. The same
 * conditions decide which steps are counted, and once the count is complete the list can be folded
 * away.
 */
#include "checklist.h"

#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "actions.h"
#include "el/tx.h"
#include "glyphs/glyphs.h"
#include "looks.h"
#include "settings/settings.h"
#include "setup/agents.h"
#include "setup/claude.h"
#include "setup/server.h"

namespace oculet_mcp_gui {

using quarl::el::El;

namespace {

El busy_spinner(const Palette& p) { return spinner(p, 16); }

El claude_row(const Palette& p, const Panel& panel) {
  const RowIcon icon{&glyphs::TERMINAL, 45, 0.14f};
  if (panel.busy == step::kClaudeCode)
    return setup_row(p, icon, "Claude Code", "Adding oculet-mcp to Claude Code", busy_spinner(p));
  // `claude_code` has two layers: the outer is empty until the check has reported, and the inner
  // holds its answer. An outer value with an empty inner one falls through to the Add button, like
  // false.
  if (!panel.claude_code) return setup_row(p, icon, "Claude Code", "Checking…", busy_spinner(p));
  if (*panel.claude_code == std::optional(true))
    return setup_row(p, icon, "Claude Code", "Available in every project", done_mark(p, "Added"));
  return setup_row(p, icon, "Claude Code", "Adds the server for all your projects",
                   button(p, "Add", true).on_press([](Panel& s) {
                     act(s, step::kClaudeCode, [] { return setup::add_to_claude(); });
                   }));
}

// Installed wins over outdated in both the subtitle and the trailing part, so "Update" appears
// only when the skill is outdated and not marked installed.
El skill_row(const Palette& p, const Panel& panel) {
  const RowIcon icon{&glyphs::BOOK, 290, 0.14f};
  const char* subtitle = panel.skill_installed  ? "Claude knows how to test your apps"
                         : panel.skill_outdated ? "A newer version came with this update"
                                                : "Teaches Claude to test your apps";
  El trailing;
  if (panel.busy == step::kSkill) {
    trailing = busy_spinner(p);
  } else if (panel.skill_installed) {
    trailing = done_mark(p, "Installed");
  } else {
    trailing = button(p, panel.skill_outdated ? "Update" : "Install", panel.skill_outdated)
                   .on_press([](Panel& s) {
                     act(s, step::kSkill, [] { return setup::install_skill(); });
                   });
  }
  return setup_row(p, icon, "Agent skill", subtitle, std::move(trailing));
}

El codex_row(const Palette& p, const Panel& panel) {
  const RowIcon icon{&glyphs::TERMINAL, 200, 0.10f};
  if (panel.busy == step::kCodex)
    return setup_row(p, icon, "Codex", "Adding oculet-mcp to Codex", busy_spinner(p));
  // `setup_list` calls this only when `codex` has a value, so what is left below this test is a
  // plain false.
  if (panel.codex == std::optional(true))
    return setup_row(p, icon, "Codex", "Available in every project", done_mark(p, "Added"));
  return setup_row(p, icon, "Codex", "Adds the server to Codex's config",
                   button(p, "Add", true).on_press([](Panel& s) {
                     act(s, step::kCodex, [] { return setup::add(setup::Agent::codex); });
                   }));
}

El hub_row(const Palette& p, const Panel& panel) {
  El trailing;
  if (panel.busy == step::kLaunchAgent) {
    trailing = busy_spinner(p);
  } else {
    // The switch turns to the opposite of what the view showed.
    trailing = switch_(p, panel.launch_agent)
                   .label("Keep the hub running")
                   .on_press([on = panel.launch_agent](Panel& s) {
                     act(s, step::kLaunchAgent, [on] { return setup::set_launch_agent(!on); });
                   });
  }
  return setup_row(p, {&glyphs::POWER, 150, 0.15f}, "Keep the hub running",
                   panel.launch_agent ? "Starts at login, restarts if it stops"
                                      : "Off: agents start it on demand",
                   std::move(trailing));
}

El other_row(const Palette& p) {
  return setup_row(p, {&glyphs::BRACES, 250, 0.02f}, "Other agents", "Any other MCP client",
                   button(p, "Set Up…", false).on_press_tx([](Panel& s, quarl::el::tx::Tx& tx) {
                     // Only the menu-bar panel closes here; the app's own window stays open beside
                     // Settings.
                     if (!s.window) tx.close_window();
                     settings::open(settings::Tab::ai_tools);
                   }));
}

// Shown only once the steps are complete, in place of the count; the chevron turns a quarter (pi /
// 2) while the list is open.
El toggle(const Palette& p, bool shown) {
  El t = looks::middle(El())
             .key("setup-toggle")
             .h(20)
             .px(6)
             .gap(4)
             .rounded(6)
             .hover(looks::with_alpha(p.text, 0.06f))
             .label(shown ? "Hide setup" : "Show setup")
             .on_press([](Panel& s) { s.show_setup = !s.show_setup; })
             .child(quarl::el::icon(glyphs::CHECK, 13).color(p.green))
             .child(quarl::el::text("All set").font(looks::font(11.5f, 600)).color(p.tertiary))
             .child(quarl::el::icon(glyphs::CHEVRON, 12)
                        .color(p.quaternary)
                        .icon_rotation(shown ? std::numbers::pi_v<float> / 2 : 0));
  t.set_role("button");
  return t;
}

}  // namespace

// Counts the steps that `setup_list` shows, so a new step must be added in both; "Other agents" is
// not counted, having no state to finish. Example: Claude present and checked but not added, skill
// installed, Codex absent and launch agent on gives 2 of 3.
Progress progress(const Panel& panel) {
  Progress out;
  const auto count = [&out](bool done) {
    ++out.total;
    out.done += done ? 1 : 0;
  };
  if (panel.claude) {
    // A check still pending counts as not done, as does an empty inner value, so the total does
    // not change when the answer arrives.
    count(panel.claude_code && panel.claude_code->value_or(false));
    count(panel.skill_installed);
  }
  if (panel.codex) count(*panel.codex);
  count(panel.launch_agent);
  // Without Claude or Codex only the launch agent is counted, and the section is complete even at
  // 0 of 1.
  out.complete = out.done == out.total || (!panel.claude && !panel.codex);
  return out;
}

El setup_row(const Palette& p, RowIcon icon, std::string_view title, std::string_view subtitle,
             El trailing) {
  return looks::middle(El())
      .w_full()
      .px(12)
      .py(9)
      .gap(11)
      .child(tile(*icon.glyph, icon.hue, icon.chroma, 26))
      .child(looks::column()
                 .grow(1)
                 .shrink()
                 .gap(1)
                 .child(quarl::el::text(title).font(looks::font(13, 560)).color(p.secondary))
                 .child(quarl::el::text(subtitle)
                            .w_full()
                            .wrap()
                            .font(looks::font(11.5f, 450, 14.5f))
                            .color(p.tertiary)))
      .child(std::move(trailing));
}

El setup_list(const Palette& p, const Panel& panel) {
  const Progress at = progress(panel);
  El trailing = at.complete ? toggle(p, panel.show_setup)
                            : quarl::el::text(fmt::format("{} of {} done", at.done, at.total))
                                  .font(looks::tnum(looks::font(11.5f, 550)))
                                  .color(p.quaternary);
  El out =
      looks::column().key("setup").w_full().gap(7).child(section(p, "Setup", std::move(trailing)));
  // `show_setup` matters only when complete: with steps left the list is always built, and there
  // is no toggle to hide it.
  if (at.complete && !panel.show_setup) return out;
  std::vector<El> rows;
  if (panel.claude) {
    rows.push_back(claude_row(p, panel));
    rows.push_back(skill_row(p, panel));
  }
  if (panel.codex) rows.push_back(codex_row(p, panel));
  rows.push_back(hub_row(p, panel));
  rows.push_back(other_row(p));
  return std::move(out).child(El().key("setup-list")
                                  .w_full()
                                  .transition(looks::appear(0.98f))
                                  .child(group(p, std::move(rows), 49)));
}

}  // namespace oculet_mcp_gui
