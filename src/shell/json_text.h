#pragma once
// JSON text written straight into a string, for answers too large to build as
// one JSON value per cell (a stored catalogue, an HTTP body): the service
// writes the text on its own worker and the bridge hands it on unchanged.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"

namespace velmora {

// Appends `text` as a JSON string, quotes included, in ASCII: every character
// beyond it as a \u escape, as the JSON library writes it with `ensure_ascii`;
// each byte that is not part of valid UTF-8 becomes U+FFFD. Pure ASCII stays
// one byte a character all the way to the page (the script engine keeps text
// with any other character at two), and a catalogue is mostly ASCII: its keys,
// codes, numbers.
void append_json_string(std::string& out, std::string_view text);

// Appends `point` as JSON writes it in ASCII: \uXXXX, a surrogate pair above U+FFFF.
void append_unicode_escape(std::string& out, char32_t point);

// Where a reader of a JSON text stands between two of its chunks.
struct JsonScan {
  bool in_string = false;
  bool escaped = false;  // inside a string, the last byte was a backslash that escapes the next
};

// Appends `text` (well-formed UTF-8), read as JSON from `scan` on, with each
// non-ASCII character inside a string written as \u escapes: the same value
// to a JSON reader, and one byte a character in the page's script engine.
// Everything else is copied as it is (outside strings, the character after a
// backslash), so a text that is not valid JSON stays invalid.
void append_ascii_json(std::string& out, std::string_view text, JsonScan& scan);

// Moves `scan` over `text` as `append_ascii_json` would, writing nothing.
void read_json_text(std::string_view text, JsonScan& scan);

// Whether `text` is one object or array as far as brackets and strings go:
// it opens with { or [, closes where its brackets first balance, with no
// string left open, and only JSON whitespace around it. Such a text written
// into an answer can never close what encloses it.
bool is_one_json_container(std::string_view text);

// An answer already written as JSON text. It travels as a binary value, which
// `encode_answer` hands on as it is; no other answer is ever binary.
Json encoded_json(std::string_view text);

// An answer the page reads as the text it is, not as JSON (a body read);
// it travels as `encoded_json` does.
Json verbatim_answer(std::string_view text);

// The answer as a JSON value again (tests, in-process callers).
Json decoded_json(const Json& answer);

}  // namespace velmora
