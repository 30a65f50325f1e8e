/*
 * Reads client values as numbers. number_of takes JSON numbers or numeric text, trims the text and
 * parses all of it with strtod. id_of narrows that to integral values, and round_money and
 * money_text keep amounts to two decimals.
 */
#include "numbers.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velmora::demo {

std::string trimmed(const std::string& text) {
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  while (end > begin && space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string lower_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::optional<double> number_of_text(const std::string& text) {
  const std::string clean = trimmed(text);
  if (clean.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(clean.c_str(), &end);
  // All of the trimmed text must parse and the result must be finite: " 12.5 " gives 12.5, while
  // "12abc" and "inf" give none.
  if (end != clean.c_str() + clean.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> number_of(const Json& value) {
  if (value.is_number()) {
    const double number = value.get<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
  }
  if (value.is_string()) return number_of_text(value.get<std::string>());
  return std::nullopt;
}

std::optional<std::int64_t> id_of(const Json& value) {
  // Integral JSON numbers pass straight through. Others must be whole and within ±9e15, where
  // doubles still hold integers exactly: "42" and 42.0 give 42, and 4.5 gives none.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  const auto number = number_of(value);
  if (!number || *number != std::floor(*number) || std::fabs(*number) > 9.0e15) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

// The amount is scaled to cents, rounded to the nearest integer with halves away from zero, and
// scaled back: 25.499 gives 25.5.
double round_money(double value) { return std::round(value * 100.0) / 100.0; }

std::string money_text(double value) {
  char text[64];
  // %.2f always prints two decimals, so 25.5 prints as "25.50".
  std::snprintf(text, sizeof text, "%.2f", round_money(value));
  return text;
}

}  // namespace velmora::demo
