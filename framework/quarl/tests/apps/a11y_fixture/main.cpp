// The accessibility fixture's window as a model for the stand-in Quarl app: its elements as the
// runtime lists them and its accessibility tree as JSON, under the window key "main". Usage:
// a11y_fixture OUT.json
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "a11y/dump.h"
#include "common/json.h"
#include "fixture.h"
#include "runtime/a11y/walk.h"
#include "runtime/focus/elements.h"

namespace {

namespace json = oculet::json;

std::string hex(const quarl::color::Color& c) {
  const auto byte = [](float v) {
    return static_cast<unsigned>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255));
  };
  char out[10];
  std::snprintf(out, sizeof out, "#%02x%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
  return out;
}

json::Value element(const quarl::runtime::elements::ElementInfo& e) {
  json::Object o;
  o["path"] = e.path.str();
  o["role"] = e.role;
  o["rect"] = json::Array{e.rect.x, e.rect.y, e.rect.w, e.rect.h};
  o["opacity"] = e.opacity;
  o["fill"] = hex(e.fill);
  if (e.key) o["key"] = *e.key;
  if (e.label) o["label"] = *e.label;
  if (e.text) o["text"] = *e.text;
  if (e.color) o["color"] = hex(*e.color);
  if (e.focusable) o["focusable"] = true;
  if (e.exiting) o["exiting"] = true;
  if (e.inert) o["inert"] = true;
  // The stand-in app types into fields.
  if (e.role == "textbox") o["field"] = true;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: a11y_fixture OUT.json\n");
    return 2;
  }
  const a11y_fixture::Window form;
  json::Array elements;
  for (const auto& e : form.runtime.elements()) elements.push_back(element(e));
  json::Object window{
      {"key", "main"},
      {"title", "Account"},
      {"viewport", json::Array{a11y_fixture::kWidth, a11y_fixture::kHeight}},
      {"elements", std::move(elements)},
      {"accessibility", quarl::a11y::dump::json(*form.runtime.accessibility_tree(), false)},
  };
  std::ofstream out(argv[1], std::ios::binary);
  out << json::pretty(json::Object{{"windows", json::Array{std::move(window)}}}) << '\n';
  if (!out.flush()) {
    std::fprintf(stderr, "a11y_fixture: can't write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
