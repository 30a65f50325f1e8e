#pragma once
// The commands a build offers, found by their exact name: every row (command_row.h) that has a body,
// in row order. The dispatcher knows the commands only through a table, so a test can run it over
// rows with bodies of its own.
#include <functional>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "lib/command_args.h"
#include "terminal/terminal_state.h"

namespace velmora {

class CommandTable {
 public:
  // Decodes the call's arguments and runs the body.
  using Run = std::function<Result<Json>(const CommandArgs& args, TerminalState& state)>;

  template <class... Rows>
  explicit CommandTable(const std::tuple<Rows...>& rows) {
    std::apply([this](const auto&... row) { (this->offer(row), ...); }, rows);
  }

  // The command whose name is exactly `name` (same bytes, no folding or trimming), or null.
  const Run* find(std::string_view name) const;

 private:
  struct Offered {
    std::string_view name;
    Run run;
  };

  template <class Row>
  void offer(const Row& row) {
    if (row.body)
      offered.push_back(
          {Row::name, [row](const CommandArgs& args, TerminalState& state) { return row.run(args, state); }});
  }

  std::vector<Offered> offered;
};

}  // namespace velmora
