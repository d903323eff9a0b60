// Clips that ffmpeg makes for the media tests, in a folder of the test's: twenty frames at 10 a
// second, 160 x 90, each a distinct solid colour (H.264 in MP4 and VP8 in WebM), and a clip whose
// left half differs from its right, remuxed with a display matrix that turns it a quarter.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quarl_test::media_clips {

// Frame n's colour is (mod(53 n, 200) + 30, mod(97 n, 200) + 30, mod(29 n + 60, 200) + 30).
inline constexpr const char* kColours =
    "color=c=black:s=160x90:r=10:d=2,format=rgb24,geq=r='mod(N*53,200)+30':"
    "g='mod(N*97,200)+30':b='mod(N*29+60,200)+30'";
inline constexpr const char* kHalves =
    "color=c=black:s=160x90:r=10:d=1,format=rgb24,geq=r='if(lt(X,W/2),230,20)':g=40:"
    "b='if(lt(X,W/2),20,230)'";

inline bool ffmpeg(const std::string& arguments) {
  return std::system(("ffmpeg -nostdin -v error -y " + arguments).c_str()) == 0;
}

// clip.mp4 in `dir`.
inline bool colours_mp4(const std::filesystem::path& dir) {
  return ffmpeg(std::string("-f lavfi -i \"") + kColours + "\" -c:v libx264 -pix_fmt yuv420p " +
                (dir / "clip.mp4").string());
}
inline bool colours_webm(const std::filesystem::path& dir) {
  return ffmpeg(std::string("-f lavfi -i \"") + kColours + "\" -c:v libvpx " +
                (dir / "clip.webm").string());
}
// rotated.mp4 in `dir`, from lr.mp4.
inline bool rotated_mp4(const std::filesystem::path& dir) {
  const std::string plain = (dir / "lr.mp4").string();
  return ffmpeg(std::string("-f lavfi -i \"") + kHalves + "\" -c:v libx264 -pix_fmt yuv420p " +
                plain) &&
         ffmpeg("-i " + plain + " -c copy -metadata:s:v:0 rotate=90 " +
                (dir / "rotated.mp4").string());
}

}  // namespace quarl_test::media_clips
