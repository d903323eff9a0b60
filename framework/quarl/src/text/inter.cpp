/*
 * Embeds three font files in read-only data when the program is assembled and hands them out as
 * byte spans, so nothing is opened or copied at run time.
 */
#include "text/inter.h"

// Names the digests of the faces below, so a compiler cache sees when they change.
#include "inter_stamp.h"

// The push and pop return the assembler to the section the compiler was emitting into; without the
// pop, what follows would land in .rodata.
#define QUARL_EMBED(name, file)             \
  asm(".pushsection .rodata\n"              \
      ".balign 16\n"                        \
      ".globl " #name                       \
      "\n"                                  \
      ".hidden " #name "\n" #name           \
      ":\n"                                 \
      ".incbin \"" QUARL_INTER_DIR "/" file \
      "\"\n"                                \
      ".globl " #name                       \
      "_end\n"                              \
      ".hidden " #name "_end\n" #name       \
      "_end:\n"                             \
      ".popsection\n")

QUARL_EMBED(quarl_inter_400, "Inter-400.ttf");
QUARL_EMBED(quarl_inter_500, "Inter-500.ttf");
QUARL_EMBED(quarl_inter_600, "Inter-600.ttf");

extern "C" {
extern const std::uint8_t quarl_inter_400[], quarl_inter_400_end[];
extern const std::uint8_t quarl_inter_500[], quarl_inter_500_end[];
extern const std::uint8_t quarl_inter_600[], quarl_inter_600_end[];
}

namespace quarl::text::inter {

std::array<std::span<const std::uint8_t>, 3> faces() {
  // The end label directly follows the last byte, so each pointer pair spans exactly the file's
  // length, with no terminator.
  return {std::span<const std::uint8_t>(quarl_inter_400, quarl_inter_400_end),
          std::span<const std::uint8_t>(quarl_inter_500, quarl_inter_500_end),
          std::span<const std::uint8_t>(quarl_inter_600, quarl_inter_600_end)};
}

}  // namespace quarl::text::inter
