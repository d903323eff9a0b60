// The media backend on FFmpeg's libraries: files and HTTP(S) URLs opened by libavformat, frames
// decoded by libavcodec and turned into B, G, R, A stills by libswscale.
#pragma once

#include <chrono>
#include <memory>

#include "video/media.h"

namespace quarl::video::ffmpeg {

struct Limits {
  // A network read that brings nothing for this long fails.
  std::chrono::milliseconds read_timeout{15000};
  // Opening media, and rendering one still, end by then whatever the network does.
  std::chrono::milliseconds deadline{60000};
};

std::shared_ptr<macos::MediaBackend> backend(Limits limits = {});

}  // namespace quarl::video::ffmpeg
