// Writing whole buffers to descriptors, the one loop every writer here uses.
#pragma once

#include <expected>
#include <string_view>

namespace oculet::io {

// Writes every byte, retrying short and interrupted writes and waiting out a full non-blocking
// descriptor. Sockets are written with MSG_NOSIGNAL, so a vanished peer gives EPIPE instead of
// ending the process. Fails with the errno, or with 0 when the descriptor took no bytes.
std::expected<void, int> write_all(int fd, std::string_view bytes);

}  // namespace oculet::io
