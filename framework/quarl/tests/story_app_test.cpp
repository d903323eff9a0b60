// quarl-storyapp as a child process: its window's scenes, named as the story browser lists them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/process.h"

namespace story_app_test {

TEST(StoryApp, ListsItsScenesInDeclarationOrder) {
  oculet::process::Command command(QUARL_STORYAPP);
  const std::vector<std::string> args = {"--list-scenes"};
  command.args(std::span<const std::string>(args));
  auto out = command.output();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status.code(), 0) << out->err;
  EXPECT_EQ(out->out,
            "Flows/Onboarding\nButtons/Primary/Large\nFields/\xc3\x96lfeld "
            "\xc3\x9c\nEmpty\nLists/Clippings\n");
}

}  // namespace story_app_test
