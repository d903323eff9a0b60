/*
 * Checks the update module from outside, using literal inputs and, for the lookup of the installed
 * app, a temporary folder of fake bundles. The cases follow the parts an update depends on:
 * reading a feed into releases, comparing versions, verifying an Ed25519 signature over the
 * message bytes, finding the app, rejecting options and building a process pattern. Signature
 * cases turn hex test vectors into bytes and then base64, since keys and signatures are passed as
 * base64 text and messages as raw bytes. Refusals are compared with the full error text, so
 * rewording a message in the module means changing it here too.
 */
#include "update.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "support/e2e.h"
#include "support/names.h"
#include "support/usage_text.h"

namespace update = oculet_mcp::update;
namespace fs = std::filesystem;

namespace {

// Reads two digits per byte, so "af82" gives 0xaf, 0x82, and a lone last digit would be dropped.
// The bound is written i + 1 < size() because size() - 1 would wrap around for the empty message
// of the first vector.
std::vector<std::uint8_t> hex(std::string_view h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string b64(const std::vector<std::uint8_t>& bytes) { return oculet::base64::encode(bytes); }

std::string item(std::string_view body) { return fmt::format("<item>{}</item>", body); }

// The attributes are pasted in unchanged, so a case can leave one out, use single quotes or write
// an entity such as &amp; itself.
std::string enclosure(std::string_view attributes) {
  return fmt::format("<enclosure {} type=\"application/octet-stream\"/>", attributes);
}

// The least an enclosure needs for its item to be kept. Four base64 characters hold at most 3
// bytes, far from the 64 of a real signature, so parsing keeps the text as it is and leaves
// judging it to verify_signature.
constexpr std::string_view kSigned = "url=\"https://x/a.zip\" su:edSignature=\"c2ln\"";

}  // namespace

TEST(Appcast, ReadsTheReleasesOfTheFeed) {
  std::string feed =
      "<rss><channel><title>Oculet</title>" +
      item(
          "<su:version>42</su:version><su:shortVersionString> 1.4 </su:shortVersionString>"
          "<su:minimumSystemVersion>14.0</su:minimumSystemVersion>" +
          enclosure("url=\"https://example.com/get?a=1&amp;b=2\" length=\"1234\" "
                    "su:edSignature=\"c2lnbmF0dXJl\"")) +
      // No short version: the build's decimal text; no length: 0.
      item("<su:version>+43</su:version>" + enclosure(kSigned)) +
      // Skipped: no version, a version that is not a number, no signature, no url, a channel, no
      // enclosure.
      item(enclosure(kSigned)) + item("<su:version>4x</su:version>" + enclosure(kSigned)) +
      item("<su:version>44</su:version>" + enclosure("url=\"https://x/a.zip\"")) +
      item("<su:version>45</su:version>" + enclosure("su:edSignature=\"c2ln\"")) +
      item("<su:version>99</su:version><su:channel>beta</su:channel>" + enclosure(kSigned)) +
      item("<su:version>46</su:version>") +
      // Empty texts stay empty; a length that is no number is 0; single quotes are not read.
      item(
          "<su:version>47</su:version><su:shortVersionString></su:shortVersionString>"
          "<su:minimumSystemVersion> </su:minimumSystemVersion>" +
          enclosure("url=\"https://x/b.zip\" length='12' su:edSignature=\"c2ln\"")) +
      item("<su:version>48</su:version>" +
           enclosure("url=\"https://x/c.zip\" length=\"-5\" su:edSignature=\"c2ln\"")) +
      // The last item has no end tag and runs to the end of the text.
      "<item><su:version>49</su:version>" + enclosure(kSigned) + "</channel></rss>";

  auto releases = update::parse_appcast(feed);
  // Eleven items go in and six are skipped, leaving 42, 43, 47, 48 and 49 in feed order. This has
  // to be an ASSERT, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(releases.size(), 5u);
  EXPECT_EQ(releases[0].version, 42u);
  EXPECT_EQ(releases[0].display_version, "1.4");
  EXPECT_EQ(releases[0].url, "https://example.com/get?a=1&b=2");
  EXPECT_EQ(releases[0].signature, "c2lnbmF0dXJl");
  EXPECT_EQ(releases[0].minimum_system_version, "14.0");
  EXPECT_EQ(releases[0].length, 1234u);
  EXPECT_EQ(releases[1].version, 43u);
  // The fallback is made from the parsed number and not from the tag's text, so "+43" shows as
  // "43".
  EXPECT_EQ(releases[1].display_version, "43");
  EXPECT_EQ(releases[1].minimum_system_version, std::nullopt);
  EXPECT_EQ(releases[1].length, 0u);
  EXPECT_EQ(releases[2].version, 47u);
  EXPECT_EQ(releases[2].display_version, "");
  // An empty or blank tag gives an empty string, while the missing tag of build 43 gives nullopt;
  // the two must stay distinct.
  EXPECT_EQ(releases[2].minimum_system_version, "");
  EXPECT_EQ(releases[2].length, 0u);
  // "-5" must become 0 and not wrap to a huge unsigned length.
  EXPECT_EQ(releases[3].length, 0u);
  EXPECT_EQ(releases[4].version, 49u);
}

// Covers cut-off or misordered markup: an item that is never closed, an end tag before any start
// tag, and an enclosure tag that the text ends inside. Each must give an empty list.
TEST(Appcast, TextsWithoutItems) {
  for (std::string_view feed :
       {"", "<rss/>", "<item>", "</item><item></item>", "<item><enclosure"}) {
    EXPECT_TRUE(update::parse_appcast(feed).empty()) << feed;
  }
}

// at_least is the expected answer to a >= b. The name becomes part of the test's name, so it must
// be unique and made of characters GoogleTest accepts there.
struct VersionCase {
  const char* name;
  std::string_view a, b;
  bool at_least;
};

class VersionAtLeast : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionAtLeast, ComparesPieceByPiece) {
  EXPECT_EQ(update::version_at_least(GetParam().a, GetParam().b), GetParam().at_least);
}

// Pieces compare as numbers: 14.10 is above 14.9 because 10 > 9, though as text it would sort
// below. Missing, empty and non-numeric pieces count as 0, so "1..2" equals 1.0.2 and the "0 beta"
// of "15.0 beta" equals 0. The twenty-digit piece doesn't fit in 64 bits and also counts as 0,
// which puts it below 1.
INSTANTIATE_TEST_SUITE_P(Cases, VersionAtLeast,
                         testing::Values(VersionCase{"LongerAtLeastShorter", "14.2", "14", true},
                                         VersionCase{"ShorterBelowLonger", "14", "14.2", false},
                                         VersionCase{"TenAboveNine", "14.10", "14.9", true},
                                         VersionCase{"NineBelowTen", "14.9", "14.10", false},
                                         VersionCase{"PaddedWithZeros", "1.2", "1.2.0", true},
                                         VersionCase{"PaddedTheOtherWay", "1.2.0", "1.2", true},
                                         VersionCase{"BetaPieceIsZero", "15.0 beta", "15.0", true},
                                         VersionCase{"BetaBelowOne", "15.0 beta", "15.1", false},
                                         VersionCase{"PlusSign", "+15", "15", true},
                                         VersionCase{"EmptyAgainstZeros", "", "0.0", true},
                                         VersionCase{"EmptyBelowFifteen", "", "15.0", false},
                                         VersionCase{"OlderMac", "14.6.1", "15.0", false},
                                         VersionCase{"EmptyPieces", "1..2", "1.0.2", true},
                                         VersionCase{"HugePieceIsZero", "99999999999999999999", "1",
                                                     false}),
                         oculet_test::named([](const VersionCase& c) { return c.name; }));

// RFC 8032, 7.1: public key, message, signature.
struct Vector {
  std::string_view key, message, signature;
};
// The messages are 0, 1, 2 and 64 bytes long. Other tests rely on the first entry having the empty
// message, as they pass {} together with its key and signature.
constexpr Vector kVectors[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
     "b46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f1"
     "1d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984d"
     "c6594a7c15e9716ed28dc027beceea1ec40a"},
    {"ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
     "ebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431"
     "e0303dca179c138ac17ad9bef1177331a704"},
};

constexpr std::string_view kMismatch =
    "the update's EdDSA signature doesn't match the app's key; not installing it";

TEST(Signature, RfcVectorsVerifyAndAnyChangeIsRefused) {
  for (const Vector& v : kVectors) {
    auto key = hex(v.key), message = hex(v.message), signature = hex(v.signature);
    // Surrounding white space is not part of the texts.
    EXPECT_TRUE(update::verify_signature(message, " " + b64(key) + "\n", "\t" + b64(signature)))
        << v.key;
    // Appending a byte, even a zero, works for the empty message too, which has no byte to flip.
    auto changed = message;
    changed.push_back(0);
    EXPECT_EQ(update::verify_signature(changed, b64(key), b64(signature)).error(), kMismatch);
    auto flipped = signature;
    // Byte 10 lies in the first half of the signature, the encoded point R; the scalar S in bytes
    // 32 to 63 is altered by the next test.
    flipped[10] ^= 1;
    EXPECT_EQ(update::verify_signature(message, b64(key), b64(flipped)).error(), kMismatch);
  }
  // Another key's signature.
  EXPECT_EQ(update::verify_signature({}, b64(hex(kVectors[1].key)), b64(hex(kVectors[0].signature)))
                .error(),
            kMismatch);
}

// Multiplying the base point by L gives the neutral element, so S + L satisfies the same curve
// equation as S. Only a check that S is below L tells them apart, and without it one message would
// have several accepted signatures.
TEST(Signature, RefusesASignatureWhoseScalarHasTheGroupOrderAdded) {
  auto signature = hex(kVectors[0].signature);
  // L = 2^252 + 27742317777372353535851937790883648493, little-endian.
  auto order = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  // Adds L to S byte by byte from the lowest: 0x5f + 0xed = 0x14c stores 0x4c and carries 1 into
  // the next byte.
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // A carry out of the top byte would mean the sum was cut to 256 bits and no longer equals S + L,
  // so the refusal would prove nothing.
  ASSERT_EQ(carry, 0u);
  EXPECT_EQ(update::verify_signature({}, b64(hex(kVectors[0].key)), b64(signature)).error(),
            kMismatch);
}

TEST(Signature, KeyAndSignatureTexts) {
  std::string key = b64(hex(kVectors[0].key));
  std::string signature = b64(hex(kVectors[0].signature));
  constexpr std::string_view kBadKey = "the app's SUPublicEDKey isn't a 32-byte base64 key";
  constexpr std::string_view kBadSignature =
      "the update's signature isn't a 64-byte base64 signature";
  // One byte too few and one too many, to pin the exact lengths. Each call pairs the bad text with
  // a good counterpart, so the error can come from one side only.
  std::vector<std::uint8_t> short_key(31, 1), long_signature(65, 1);
  EXPECT_EQ(update::verify_signature({}, b64(short_key), signature).error(), kBadKey);
  EXPECT_EQ(update::verify_signature({}, "not base64!", signature).error(), kBadKey);
  EXPECT_EQ(update::verify_signature({}, "", signature).error(), kBadKey);
  EXPECT_EQ(update::verify_signature({}, key, b64(long_signature)).error(), kBadSignature);
  EXPECT_EQ(update::verify_signature({}, key, "%%%").error(), kBadSignature);

  // Keys that are no point: y = 2 has no x; y = 2^255 - 1 is not below the prime; y = 1 has x = 0,
  // whose sign bit must be clear.
  std::vector<std::uint8_t> no_x(32, 0), too_big(32, 0xff), negative_zero(32, 0);
  // The encoding is little-endian: byte 0 is the lowest of y, and the top bit of byte 31 is the
  // sign of x. Setting byte 31 to 0x7f therefore keeps y at 2^255 - 1 with the sign clear, and
  // 0x80 sets the sign alone.
  no_x[0] = 2;
  too_big[31] = 0x7f;
  negative_zero[0] = 1;
  negative_zero[31] = 0x80;
  EXPECT_EQ(update::verify_signature({}, b64(no_x), signature).error(),
            "the app's SUPublicEDKey is invalid: no x coordinate on the curve belongs to its y "
            "coordinate");
  EXPECT_EQ(update::verify_signature({}, b64(too_big), signature).error(),
            "the app's SUPublicEDKey is invalid: its y coordinate isn't below 2^255 - 19");
  EXPECT_EQ(update::verify_signature({}, b64(negative_zero), signature).error(),
            "the app's SUPublicEDKey is invalid: its x coordinate is 0, but its sign bit is set");
  // The same y with the sign bit clear is the point (0, 1).
  negative_zero[31] = 0;
  // The key now decodes, so the refusal comes from the signature comparison instead.
  EXPECT_EQ(update::verify_signature({}, b64(negative_zero), signature).error(), kMismatch);
}

TEST(InstalledApp, FromTheProgramOrTheFirstLocationWithAnInfoPlist) {
  oculet_test::TempDir tmp;
  // Makes the least that counts as an installed app. The folders come first because ofstream
  // doesn't create them, and the temporary stream closes at the end of its statement, so the file
  // is complete before any lookup.
  auto make = [&](const fs::path& app) {
    fs::create_directories(app / "Contents");
    std::ofstream(app / "Contents/Info.plist") << "<plist/>";
  };
  fs::path system = tmp / "Applications/Oculet.app";
  fs::path home = tmp / "home";
  fs::path user = home / "Applications/Oculet.app";
  make(user);
  // Order is priority. At first only the second location has a bundle, so the lookup has to pass
  // over the missing first one.
  std::vector<fs::path> locations{system, user};
  // Inside a bundle: that bundle, cut after the first ".app/Contents/MacOS/".
  EXPECT_EQ(update::installed_app(fs::path("/Applications/Oculet.app/Contents/MacOS/oculet-mcp"),
                                  locations),
            fs::path("/Applications/Oculet.app"));
  EXPECT_EQ(
      update::installed_app(fs::path("/x/A.app/Contents/MacOS/B.app/Contents/MacOS/p"), locations),
      fs::path("/x/A.app"));
  // Elsewhere: the first location that holds an Info.plist.
  EXPECT_EQ(update::installed_app(fs::path("/usr/bin/oculet-mcp"), locations), user);
  EXPECT_EQ(update::installed_app(std::nullopt, locations), user);
  // With both present the earlier location wins.
  make(system);
  EXPECT_EQ(update::installed_app(std::nullopt, locations), system);
  // A folder where the Info.plist should be is not one.
  fs::remove_all(tmp / "Applications");
  fs::remove_all(user / "Contents/Info.plist");
  fs::create_directories(user / "Contents/Info.plist");
  EXPECT_EQ(update::installed_app(std::nullopt, locations).error(),
            "Oculet.app isn't installed in /Applications or ~/Applications");

  EXPECT_EQ(update::app_locations("/h"),
            (std::vector<fs::path>{"/Applications/Oculet.app", "/h/Applications/Oculet.app"}));
  // Without a home folder only the system-wide location remains.
  EXPECT_EQ(update::app_locations(nullptr), (std::vector<fs::path>{"/Applications/Oculet.app"}));
}

// Each list ends with its unknown argument, and the error must name that one. So a repeated
// --check and a --keep-hub are accepted on the way, while the short form -c and a bare "check" are
// not.
TEST(UpdateOptions, OnlyCheckAndKeepHub) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--force"}, {"--check", "--check", "-c"}, {"--keep-hub", "check"}}) {
    auto out = update::run(args, oculet_test::kUsage);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), fmt::format("unknown option {}\n{}", args.back(), oculet_test::kUsage));
  }
}

// The ^ and the closing ( |$) tie the match to the whole path, optionally followed by arguments:
// "gui --flag" matches, "gui-helper" doesn't. Characters special in a regular expression are
// escaped, or the dot of "O.app" would match any character; spaces and slashes stay as they are.
TEST(MenuBarApp, PatternMatchesOnlyTheExecutableItself) {
  EXPECT_EQ(update::command_line_pattern("/A b/O.app/Contents/MacOS/gui"),
            "^/A b/O\\.app/Contents/MacOS/gui( |$)");
  EXPECT_EQ(update::command_line_pattern("/x+(y)[z]{1}|^$*?\\"),
            "^/x\\+\\(y\\)\\[z\\]\\{1\\}\\|\\^\\$\\*\\?\\\\( |$)");
}
