#pragma once
// Numbers as clients send them: JSON numbers or numeric text.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace velmora::demo {

std::optional<double> number_of(const Json& value);
std::optional<double> number_of_text(const std::string& text);

// An id: an integral number or the decimal text of one.
std::optional<std::int64_t> id_of(const Json& value);

// Money is kept to two decimals.
double round_money(double value);

// "25.50": the amount text of the e-invoice QR code.
std::string money_text(double value);

std::string trimmed(const std::string& text);
std::string lower_ascii(std::string text);

}  // namespace velmora::demo
