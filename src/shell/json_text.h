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

// An answer already written as JSON text. It travels as a binary value, which
// `encode_answer` hands on as it is; no other answer is ever binary.
Json encoded_json(std::string_view text);

// An answer the page reads as the text it is, not as JSON (a body read);
// it travels as `encoded_json` does.
Json verbatim_answer(std::string_view text);

// The answer as a JSON value again (tests, in-process callers).
Json decoded_json(const Json& answer);

}  // namespace velmora
