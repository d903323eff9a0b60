/*
 * Loads a whole audio source into memory, from a file or over HTTP, and hands the bytes to the WAV
 * decoder. decode_foreign picks read_file or fetch by the kind of source. fetch follows redirects
 * itself, one request call a hop, so that it can decide at each hop whether the header pairs may
 * go along. One deadline covers all hops, while the size limit holds for each body.
 */
#include "video/foreign/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "common/io.h"
#include "common/text.h"
#include "video/foreign/wav.h"

namespace quarl::video::foreign {

namespace {

using Steady = std::chrono::steady_clock;

// As browsers stop.
constexpr int kMostRedirects = 20;

std::string read_error(const std::string& path, int error) {
  return "can't read " + path + ": " + oculet::text::os_error(error);
}

// Fetches may start on several threads, and call_once makes the others wait until the global setup
// is done.
void start_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Easy {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct List {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Scheme, host and port: where header pairs may go.
std::optional<std::string> origin(const std::string& url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string out;
  for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* text = nullptr;
    // The default port is filled in, so an https URL without a port and the same one with 443
    // spelled out compare equal. Lowercasing does the same for the host's case, and the newline
    // keeps the parts from running together.
    if (curl_url_get(u.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
    out += oculet::text::ascii_lower(text) + '\n';
    curl_free(text);
  }
  return out;
}

// bytes never grows past most, which keeps the subtraction in take_body from wrapping.
struct Body {
  Bytes bytes;
  std::size_t most = 0;
  bool over = false;
};
std::size_t take_body(char* data, std::size_t, std::size_t n, void* opaque) {
  auto& body = *static_cast<Body*>(opaque);
  // A chunk that doesn't fit is refused whole: with most 10 and 8 bytes held, 2 more fit but 3 do
  // not. Returning less than n makes libcurl abort the transfer, and over records why.
  if (n > body.most - body.bytes.size()) {
    body.over = true;
    return 0;
  }
  body.bytes.append(data, n);
  return n;
}

bool redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Answer {
  long status = 0;
  // Set when libcurl found a redirect target in the answer.
  std::optional<std::string> location;
  Bytes body;
};

// One request, without following a redirect.
std::expected<Answer, std::string> request(const std::string& url, const curl_slist* fields,
                                           Steady::time_point deadline, const Limits& limits) {
  std::unique_ptr<CURL, Easy> curl(curl_easy_init());
  if (!curl) return std::unexpected(curl_easy_strerror(CURLE_FAILED_INIT));
  char error[CURL_ERROR_SIZE] = {};
  Body body;
  body.most = limits.most_bytes;
  // What is left of the total for this hop, so a chain of slow redirects cannot add up to more
  // than one limit.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Redirect targets pass through here as well, so one that names another scheme, such as file,
  // fails.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for timeouts, which matters in a program with threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  // A timeout of 0 means none to libcurl, so a deadline already passed, say by 40 ms, becomes 1 ms
  // instead.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
  // Stops early when the server announces too large a size; take_body catches bodies whose size
  // was not announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.most_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, take_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  // libcurl does not copy the list, so the caller must keep it alive until the transfer ends.
  if (fields) curl_easy_setopt(c, CURLOPT_HTTPHEADER, fields);
  const CURLcode rc = curl_easy_perform(c);
  // Checked before rc, which would report just a write error for the aborted transfer.
  if (body.over) return std::unexpected(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
  if (rc != CURLE_OK)
    return std::unexpected(error[0] ? std::string(error) : curl_easy_strerror(rc));
  Answer answer;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  char* location = nullptr;
  // Since following is off, libcurl gives the address it would have gone to, already made
  // absolute. The text belongs to the handle and is copied before the handle is freed.
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    answer.location = location;
  answer.body = std::move(body.bytes);
  return answer;
}

}  // namespace

std::expected<Bytes, std::string> read_file(const std::string& path, const Limits& limits) {
  std::expected<Bytes, int> bytes = oculet::io::read_regular(path, limits.most_bytes);
  if (!bytes) return std::unexpected(read_error(path, bytes.error()));
  return std::move(*bytes);
}

std::expected<Bytes, std::string> fetch(const std::string& url, const Headers& headers,
                                        const Limits& limits) {
  start_curl();
  std::unique_ptr<curl_slist, List> fields;
  for (const auto& [name, value] : headers) {
    // One pair that fails the check stops the fetch before any request is sent.
    if (!macos::sendable_field(name, value)) return std::unexpected("invalid URL: " + url);
    // "Name;" is how libcurl sends a field with an empty value ("Name:" would drop it).
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* longer = curl_slist_append(fields.get(), line.c_str());
    if (!longer) return std::unexpected(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    (void)fields.release();
    // Appending to a non-empty list returns the same head, so the old pointer is released first;
    // reset alone would free the list it is about to hold. If the append fails, fields still owns
    // the old list and frees it.
    fields.reset(longer);
  }
  const Steady::time_point deadline = Steady::now() + limits.total;
  const std::optional<std::string> home = origin(url);
  // Without this check, two URLs that both fail to parse would compare equal as empty optionals,
  // and the pairs would be sent.
  bool at_home = home.has_value();
  std::string at = url;
  for (int hops = 0;; ++hops) {
    // Once a redirect leaves the URL's origin, the pairs stay behind.
    at_home = at_home && origin(at) == home;
    auto answer = request(at, at_home ? fields.get() : nullptr, deadline, limits);
    if (!answer) return std::unexpected(answer.error());
    if (redirect(answer->status) && answer->location) {
      // hops counts redirects already followed: 20 are followed, and a redirect in the 21st answer
      // fails.
      if (hops == kMostRedirects)
        return std::unexpected(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
      at = *answer->location;
      continue;
    }
    // A redirect status without a target also ends here, for example as "HTTP 302".
    if (answer->status < 200 || answer->status > 299)
      return std::unexpected("HTTP " + std::to_string(answer->status));
    return std::move(answer->body);
  }
}

}  // namespace quarl::video::foreign

namespace quarl::video::macos {

namespace {

bool ogg_or_ebml(const foreign::Bytes& bytes) {
  static constexpr std::uint8_t kEbml[] = {0x1a, 0x45, 0xdf, 0xa3};
  // The size is tested first so that memcmp does not read past a shorter input.
  return bytes.size() >= 4 &&
         (std::memcmp(bytes.data(), "OggS", 4) == 0 || std::memcmp(bytes.data(), kEbml, 4) == 0);
}

}  // namespace

Decoded decode_foreign(const Source& source, const Headers& headers, bool sniff,
                       const foreign::Limits& limits) {
  std::expected<foreign::Bytes, std::string> bytes;
  if (std::holds_alternative<Url>(source)) {
    const std::expected<std::string, std::string> address = url(source);
    bytes = address ? foreign::fetch(*address, headers, limits) : std::unexpected(address.error());
  } else {
    bytes = foreign::read_file(std::get<Path>(source).text, limits);
  }
  if (!bytes) {
    // Under sniff, a bad address, a failed fetch and a file over the limit all end as nothing,
    // without an error text.
    if (sniff) return std::monostate{};
    return bytes.error();
  }
  // Sniffing a file that starts with "RIFF" stops here. Without sniff, any bytes go on to
  // Wav::decode, which judges them itself.
  if (sniff && !ogg_or_ebml(*bytes)) return std::monostate{};
  std::expected<foreign::Wav, std::string> wav =
      foreign::Wav::decode({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
  // Reported even under sniff: once the signature matches, a decoding failure is an error rather
  // than nothing.
  if (!wav) return wav.error();
  return *std::move(wav);
}

}  // namespace quarl::video::macos
