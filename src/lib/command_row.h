#pragma once
// One native command as one row: its name, its arguments in reading order, and its body.
//
//   command<"print_raw">(print_raw, arg::text("printerName"), arg::bytes("data"))
//
// Running a row decodes the arguments in that order, stops at the first that cannot be decoded with
// the shell's refusal text (command_args.h), and otherwise answers the body's result as JSON. The
// compiler checks that the arguments match the body's parameters.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "lib/command_args.h"
#include "terminal/terminal_state.h"

namespace velmora {

// A command's name as a template argument, so that a row can be found by its name when compiling.
template <std::size_t N>
struct CommandName {
  char text[N]{};
  constexpr CommandName(const char (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace arg {

// An argument of one kind under its key, decoded by the CommandArgs reader of that kind.
template <class T>
struct Read {
  using Value = T;
  std::string_view key;
  Result<T> (CommandArgs::*decode)(std::string_view key) const;
};

constexpr Read<std::string> text(std::string_view key) { return {key, &CommandArgs::text}; }
constexpr Read<std::uint32_t> u32(std::string_view key) { return {key, &CommandArgs::u32}; }
constexpr Read<std::optional<std::string>> optional_text(std::string_view key) {
  return {key, &CommandArgs::optional_text};
}
constexpr Read<std::optional<std::uint64_t>> optional_u64(std::string_view key) {
  return {key, &CommandArgs::optional_u64};
}
constexpr Read<std::vector<std::uint8_t>> bytes(std::string_view key) { return {key, &CommandArgs::bytes}; }

// The process's one TerminalState, never taken from the call's arguments.
struct SharedState {
  using Value = TerminalState&;
};
inline constexpr SharedState terminal_state{};

}  // namespace arg

namespace command_detail {

template <class T>
Result<T> decode(const arg::Read<T>& read, const CommandArgs& args, TerminalState&) {
  return (args.*read.decode)(read.key);
}
inline Result<std::reference_wrapper<TerminalState>> decode(arg::SharedState, const CommandArgs&,
                                                            TerminalState& state) {
  return std::ref(state);
}

// A body's result as the JSON the pages receive.
inline Json answer_json(const std::vector<std::string>& names) { return Json(names); }
inline Json answer_json(const std::string& text) { return Json(text); }
template <class Record>
Json answer_json(const Record& record) {
  return to_json(record);
}
template <class Record>
Json answer_json(const std::vector<Record>& records) {
  Json array = Json::array();
  for (const auto& record : records) array.push_back(to_json(record));
  return array;
}

template <class T>
Result<Json> to_answer(Result<T> result) {
  if (!result) return fail(result.error());
  return answer_json(result.value());
}
inline Result<Json> to_answer(Result<void> result) {
  if (!result) return fail(result.error());
  return Json(nullptr);
}

}  // namespace command_detail

template <CommandName Name, class Signature, class... Reads>
struct CommandRow;

template <CommandName Name, class R, class... Params, class... Reads>
struct CommandRow<Name, R(Params...), Reads...> {
  static constexpr std::string_view name = Name.view();
  std::function<R(Params...)> body;  // empty: this build does not offer the command
  std::tuple<Reads...> reads;

  Result<Json> run(const CommandArgs& args, TerminalState& state) const { return run_from<0>(args, state); }

 private:
  template <std::size_t I, class... Decoded>
  Result<Json> run_from(const CommandArgs& args, TerminalState& state, Decoded&&... decoded) const {
    if constexpr (I == sizeof...(Reads)) {
      return command_detail::to_answer(body(std::forward<Decoded>(decoded)...));
    } else {
      auto value = command_detail::decode(std::get<I>(reads), args, state);
      if (!value) return fail(value.error());
      return run_from<I + 1>(args, state, std::forward<Decoded>(decoded)..., std::move(value).value());
    }
  }
};

template <CommandName Name, class R, class... Params, class... Reads>
CommandRow<Name, R(Params...), Reads...> command(R (*body)(Params...), Reads... reads) {
  static_assert(std::is_invocable_v<R (*)(Params...), typename Reads::Value...>,
                "a row's arguments must match its body's parameters, in order");
  return {body, {reads...}};
}

// The body of the row named `Name`: a test puts a body of its own there, or none.
template <CommandName Name, class... Rows>
auto& body_of(std::tuple<Rows...>& rows) {
  constexpr std::array<bool, sizeof...(Rows)> named{(Rows::name == Name.view())...};
  constexpr auto at = static_cast<std::size_t>(std::find(named.begin(), named.end(), true) - named.begin());
  static_assert(at < sizeof...(Rows), "no row has that name");
  return std::get<at>(rows).body;
}

// The same rows with no body: a test offers only the commands it gives a body again.
template <class... Rows>
std::tuple<Rows...> without_bodies(std::tuple<Rows...> rows) {
  std::apply([](auto&... row) { ((row.body = nullptr), ...); }, rows);
  return rows;
}

}  // namespace velmora
