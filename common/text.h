// Exact-text helpers shared by every message the programs write: the quoted form of values that a
// user or an agent sent, text from bytes that may not be UTF-8, white-space trimming, shortest
// float text, and the texts for exit statuses, signals and system errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oculet::text {

// `s` in double quotes with \" \\ \t \r \n \0 escaped and every other character that is not
// printable written as \u{hex}: the form of "unknown command {}" and of every value repeated back
// to its sender. Invalid UTF-8 shows as U+FFFD.
std::string quoted(std::string_view s);
void append_quoted(std::string& out, std::string_view s);

// Controls, format characters, separators other than the space, combining marks, private-use,
// surrogate and unassigned code points are not printable.
bool is_printable(char32_t c);

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view bytes);

// `bytes` with each invalid UTF-8 sequence (each maximal invalid subpart) replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// The UTF-8 bytes of one code point.
void append_utf8(std::string& out, char32_t c);

// Decodes the first character of `s` (not empty) and removes it. An invalid sequence gives U+FFFD
// and removes its maximal subpart (at least one byte); `valid` tells it from a U+FFFD that was
// there.
char32_t next_char(std::string_view& s, bool* valid = nullptr);

// From `at`, the end of the whole eight-byte steps whose bytes all lie in [low, high) (high at
// most 0x80): long texts are scanned a step at a time, the rest byte by byte.
std::size_t ascii_steps_within(std::string_view s, std::size_t at, unsigned char low,
                               unsigned char high);

// The text with A-Z made a-z and every other byte as it was.
std::string ascii_lower(std::string_view s);
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Whether the texts are the same once A-Z are taken as a-z.
bool ascii_iequal(std::string_view a, std::string_view b);

// Unicode White_Space removed at both ends.
std::string_view trim(std::string_view s);
bool is_white_space(char32_t c);

// The shortest text that reads back as `d` ("2.0", "1e20", "-0.0").
std::string float_text(double d);

// The shortest text that reads back as `d`, as float_text writes it but without ".0" on whole
// values: "12", "40.5", "1e23", "-0"; "nan", "inf" and "-inf" for the rest.
std::string number_text(double d);

// The shortest plain decimal that reads back as `d`, never in exponent form: "12", "40.5",
// "10000000000000000", "0.00000015". Not-a-number and infinities read "nan", "inf", "-inf".
std::string decimal_text(double d);

// How a child ended, from a wait status: "exit status: 3", "signal: 9 (SIGKILL)", with
// " (core dumped)" appended when it dumped core.
std::string exit_status(int wait_status);
// "SIGKILL" for 9; empty for a number without a name.
std::string_view signal_name(int signal);

// A whole number: an optional "+", then only the digits 0 to 9, fitting 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view s);

// The system's description of an errno value ("No such file or directory").
std::string os_error(int errnum);

}  // namespace oculet::text
