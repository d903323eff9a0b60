#!/usr/bin/python3
"""scripts/include_graph on temporary copies of a small framework that keeps its layers, each with
one fault planted."""

import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "include_graph")
FIXTURE = os.path.join(HERE, "..", "fixtures", "layers")
SRC = os.path.join("framework", "lib", "src")
TESTS = os.path.join("framework", "lib", "tests")
TABLE = os.path.join("framework", "layers.txt")


class Tree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="include_graph.")
        self.addCleanup(shutil.rmtree, self.root)
        self.repository = os.path.join(self.root, "repository")
        shutil.copytree(FIXTURE, self.repository)

    def write(self, path, text):
        path = os.path.join(self.repository, path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))

    def append(self, path, text):
        with open(os.path.join(self.repository, path), "a", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))

    def edit_table(self, old, new):
        table = os.path.join(self.repository, TABLE)
        with open(table, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(old, text)
        with open(table, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new))

    def include(self, header, target):
        self.append(os.path.join(SRC, header), f'#include "{target}"\n')

    def run_script(self, *options):
        return subprocess.run(
            [SCRIPT, *options, self.repository], capture_output=True, encoding="utf-8", check=False
        )

    def fails(self, *messages):
        done = self.run_script()
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        for message in messages:
            self.assertIn(message, done.stderr)
        return done.stderr

    def passes(self):
        done = self.run_script()
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def allow_today(self):
        listing = self.run_script("--allow-list")
        self.assertEqual(listing.returncode, 0, listing.stderr)
        with open(os.path.join(self.repository, TABLE), encoding="utf-8") as f:
            table = f.read()
        with open(os.path.join(self.repository, TABLE), "w", encoding="utf-8") as f:
            f.write(table[: table.index("[allowed]")] + listing.stdout)
        return listing.stdout


class Layers(Tree):
    def test_the_fixture_keeps_its_layers_and_prints_the_facade_figures(self):
        out = self.passes()
        self.assertIn("app -> core\nbase -> (nothing)\ncore -> base\n", out)
        self.assertIn("core/core.h: 3 headers, 2 framework sources, 3 translation units", out)

    def test_an_include_up_a_layer_fails_with_its_cycle(self):
        self.include("base/base.h", "app/app.h")
        self.fails(
            "include_graph: up base -> app  (base.h -> app/app.h)",
            "include_graph: cycle app base core  "
            "(a cycle between modules: app -> core -> base -> app)",
        )

    def test_an_include_across_a_layer_fails(self):
        self.edit_table("[modules]\napp\n", "[modules]\napp\n side\n")
        self.write(os.path.join(SRC, "side", "side.h"), "#pragma once\n")
        self.include("app/app.h", "side/side.h")
        self.fails("include_graph: across app -> side  (app.h -> side/side.h)")

    def test_a_cycle_between_rooms_fails(self):
        self.include("core/state/state.h", "core/paint/paint.h")
        self.fails(
            "include_graph: up core/state -> core/paint  "
            "(core/state/state.h -> core/paint/paint.h)",
            "include_graph: cycle core/paint core/state  "
            "(a cycle between rooms: core/paint -> core/state -> core/paint)",
        )

    def test_a_cycle_between_headers_of_one_module_fails(self):
        self.write(os.path.join(SRC, "base", "more.h"), '#pragma once\n#include "base/base.h"\n')
        self.include("base/base.h", "base/more.h")
        base = os.path.join(SRC, "base")
        self.fails(
            f"include_graph: cycle {base}/base.h {base}/more.h  (a cycle between headers: "
            f"{base}/base.h -> {base}/more.h -> {base}/base.h)"
        )

    def test_a_module_or_room_no_layer_names_fails(self):
        self.write(os.path.join(SRC, "stray", "stray.h"), "#pragma once\n")
        self.fails("include_graph: module stray is in no layer of")
        shutil.rmtree(os.path.join(self.repository, SRC, "stray"))
        self.write(os.path.join(SRC, "core", "stray", "stray.h"), '#include "core/core.h"\n')
        self.fails("include_graph: room core/stray is in no layer of")

    def test_a_test_is_a_consumer(self):
        self.write(os.path.join(TESTS, "base_test.cpp"), '#include "app/app.h"\n')
        self.passes()


class Facade(Tree):
    def test_more_headers_than_the_limit_fail(self):
        self.write(os.path.join(SRC, "core", "extra.h"), "#pragma once\n")
        self.include("core/core.h", "core/extra.h")
        self.fails("include_graph: headers core/core.h 4  (over 3)")

    def test_more_sources_than_the_limit_fail_but_tests_do_not_count(self):
        self.write(os.path.join(TESTS, "core_test.cpp"), '#include "core/core.h"\n')
        self.passes()
        self.write(os.path.join(SRC, "app", "more.cpp"), '#include "app/app.h"\n')
        self.fails("include_graph: sources core/core.h 3  (over 2)")

    def test_an_allowed_figure_may_not_grow_and_must_come_down_with_the_code(self):
        self.write(os.path.join(SRC, "core", "extra.h"), "#pragma once\n")
        self.write(os.path.join(SRC, "core", "more.h"), "#pragma once\n")
        self.include("core/core.h", "core/extra.h")
        self.include("core/core.h", "core/more.h")
        self.assertIn("headers core/core.h 5  # over 3\n", self.allow_today())
        self.passes()
        self.write(os.path.join(SRC, "core", "most.h"), "#pragma once\n")
        self.include("core/core.h", "core/most.h")
        self.fails("include_graph: headers core/core.h 6: more than the allow-list's 5")
        core = '#pragma once\n#include "core/paint/paint.h"\n'
        self.write(os.path.join(SRC, "core", "core.h"), core + '#include "core/extra.h"\n')
        self.fails("headers core/core.h 5 is now 4: lower it")
        self.write(os.path.join(SRC, "core", "core.h"), core)
        self.fails("headers core/core.h 5 no longer occurs: remove it")


class AllowList(Tree):
    def test_listed_violations_pass_and_a_mended_one_fails_until_it_is_removed(self):
        self.write(os.path.join(SRC, "base", "base.cpp"), '#include "core/state/state.h"\n')
        self.include("core/state/state.h", "core/paint/paint.h")
        listing = self.allow_today()
        self.assertEqual(
            listing,
            "[allowed]\n"
            "cycle base core  # a cycle between modules: base -> core -> base\n"
            "cycle core/paint core/state  "
            "# a cycle between rooms: core/paint -> core/state -> core/paint\n"
            "up base -> core  # base.cpp -> core/state/state.h\n"
            "up core/state -> core/paint  # core/state/state.h -> core/paint/paint.h\n",
        )
        self.passes()
        os.remove(os.path.join(self.repository, SRC, "base", "base.cpp"))
        err = self.fails(
            "layers.txt:21: cycle base core no longer occurs: remove it",
            "layers.txt:23: up base -> core no longer occurs: remove it",
        )
        self.assertNotIn("core/state", err)

    def test_a_new_violation_beside_listed_ones_fails(self):
        self.include("core/state/state.h", "core/paint/paint.h")
        self.allow_today()
        self.include("core/paint/paint.h", "core/core.h")
        err = self.fails(
            "include_graph: up core/paint -> core/.  (core/paint/paint.h -> core/core.h)"
        )
        # The rooms' cycle grew: the listed one is gone and the new one is not listed.
        self.assertIn("cycle core/. core/paint core/state  (a cycle between rooms", err)
        self.assertIn("cycle core/paint core/state no longer occurs", err)


class Functions(Tree):
    def bodies(self, name, code):
        """The allow-list's lines for every function body of the code, with no length allowed."""
        self.write(os.path.join(SRC, "base", name), code)
        self.edit_table("lines 30", "lines 0")
        path = os.path.join(SRC, "base", name)
        return [line for line in self.allow_today().splitlines() if path in line]

    def test_a_long_function_fails_and_tests_and_data_tables_do_not(self):
        self.passes()
        self.edit_table("exempt server/src/tools.cpp catalog\n", "")
        self.fails("include_graph: long server/src/tools.cpp catalog  (39 lines from line 4)")
        body = "".join(f"  int v{i} = {i};\n" for i in range(29))
        self.append(os.path.join("server", "src", "tools.cpp"), f"\nvoid grow() {{\n{body}}}\n")
        self.fails("include_graph: long server/src/tools.cpp grow  (31 lines from line 89)")

    def test_the_bodies_found_in_the_forms_code_takes(self):
        found = self.bodies(
            "forms.cpp",
            r'''
            #include "base/base.h"
            #define OPEN {
            namespace outer::inner {
            namespace {
            const int table[] = {1'000'000, '{', 2};
            }  // namespace

            Widget::Widget(int n) : count_{n}, name_("x{"), other_(n) {
              // a { in a comment
              grow();
            }

            template <class T>
            std::vector<std::pair<int, T>> spread(T value) noexcept
            {
              return {{1, value}};
            }

            class Panel final : public Base<void(int)> {
             public:
              bool operator==(const Panel& other) const { return true; }
              auto size() const -> int {
                return R"(})" == nullptr;
              }
             private:
              std::vector<int> rows_{1, 2};
              struct Row { int a; };
            };

            const auto handler = [](int x) {
              return x;
            };

            TEST(Panel, Sizes) {
              EXPECT_EQ(1, 1);
            }
            }  // namespace outer::inner
            ''',
        )
        forms = os.path.join(SRC, "base", "forms.cpp")
        self.assertEqual(
            found,
            [
                f"long {forms} Panel::operator==  # 1 lines from line 22",
                f"long {forms} Panel::size  # 3 lines from line 23",
                f"long {forms} TEST(Panel, Sizes)  # 3 lines from line 35",
                f"long {forms} Widget::Widget  # 4 lines from line 9",
                f"long {forms} handler  # 3 lines from line 31",
                f"long {forms} spread  # 5 lines from line 14",
            ],
        )

    def test_try_blocks_specialisations_and_destructors_are_named_whole(self):
        found = self.bodies(
            "more_forms.cpp",
            """
            extern "C" {
            int c_api(int x) { return x; }
            }
            Holder::Holder() try : a_(1) {
              go();
            } catch (...) {
            }
            template <>
            void spread<int>() {
            }
            Holder::~Holder() {
            }
            """,
        )
        forms = os.path.join(SRC, "base", "more_forms.cpp")
        self.assertEqual(
            found,
            [
                f"long {forms} Holder::Holder  # 4 lines from line 5",
                f"long {forms} Holder::~Holder  # 2 lines from line 12",
                f"long {forms} c_api  # 1 lines from line 3",
                f"long {forms} spread<int>  # 3 lines from line 9",
            ],
        )


if __name__ == "__main__":
    unittest.main()
