// The gate's evidence files are outputs like any other: made with 0666 less the user's umask.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "motion_gate/check/recording.h"
#include "motion_gate/gate.h"
#include "quarl_test/env_scope.h"

namespace motion_gate_outputs_test {

namespace fs = std::filesystem;
using quarl::motion_gate::check::Element;
using quarl::motion_gate::check::Recording;

// Writes a dump and a sheet of a small recording under two umasks and reads the permission bits
// back from disk. The environment sets where each goes, and both names come from the base path
// given to evidence.
TEST(MotionGateOutputs, EvidenceFilesTakeTheUmask) {
  std::string made = (fs::temp_directory_path() / "gate-outputs-XXXXXX").string();
  const fs::path tmp = ::mkdtemp(made.data());
  Recording r = Recording::make(40, 40, 60);
  r.sample_with(std::vector{Element{.path = "a", .rect = {0, 0, 10, 10}}}, nullptr);
  for (const mode_t mask : {mode_t{077}, mode_t{022}}) {
    const std::string base = (tmp / ("f" + std::to_string(mask))).string();
    {
      quarl_test::EnvScope env;
      env.set("MOTION_GATE_DUMP", "|");
      env.set("MOTION_GATE_SHEET", "|0|a");
      // The umask belongs to the whole process, so it is put back before the assertion can leave
      // the test.
      const mode_t saved = ::umask(mask);
      const auto done = quarl::motion_gate::gate::evidence("", r, base);
      ::umask(saved);
      ASSERT_TRUE(done) << done.error();
    }
    for (const std::string& name : {base + ".dump", base + ".sheet.png"}) {
      struct stat st {};
      ASSERT_EQ(::stat(name.c_str(), &st), 0) << name;
      // Mask 077 leaves 0600 and mask 022 leaves 0644.
      EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << name;
    }
  }
  fs::remove_all(tmp);
}

}  // namespace motion_gate_outputs_test
