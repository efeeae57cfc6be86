// A fresh engine state and a short way to call operations on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/core/fmt.h"
#include "engine/core/json.h"
#include "engine/ops/api.h"
#include "engine/ops/state.h"

namespace gearloom::testing {

class EngineTest : public ::testing::Test {
 public:
  EngineState state = make_engine_state();

  EngineReply call(std::string_view name, const Json& args = Json::object()) {
    return run_engine_op(state, name, args);
  }

  // The value of a call that must succeed. A value the operation wrote
  // straight to text is read back, and must be the text write_json gives.
  Json ok(std::string_view name, const Json& args = Json::object()) {
    EngineReply reply = call(name, args);
    EXPECT_EQ(reply.kind, EngineReply::Kind::value) << name << ": " << reply.error;
    if (reply.written.empty()) return reply.value;
    Result<Json> value = parse_json(reply.written);
    EXPECT_TRUE(value.ok()) << name << ": " << value.error();
    if (!value.ok()) return nullptr;
    EXPECT_EQ(write_json(value.value()), reply.written) << name;
    return value.value();
  }

  // The error sentence of a call that must fail.
  std::string error(std::string_view name, const Json& args = Json::object()) {
    EngineReply reply = call(name, args);
    EXPECT_EQ(reply.kind, EngineReply::Kind::error)
        << name << " answered " << reply.take_value_text();
    return reply.error;
  }
};

// A bare table of rows x cols, TAB between cells and CR LF between rows,
// every cell `value` written with one decimal.
inline std::string bare_table(std::size_t rows, std::size_t cols, std::string_view value = "12.5") {
  std::string text;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) {
      if (c > 0) text += '\t';
      text += value;
    }
    text += "\r\n";
  }
  return text;
}

// A labeled table: the corner "RPM", the header row and column from the
// given breakpoints, every value cell `value`.
inline std::string labeled_table(const std::vector<double>& row_axis,
                                 const std::vector<double>& col_axis,
                                 std::string_view value = "12.5") {
  std::string text = "RPM";
  for (double c : col_axis) text += "\t" + fmt_num(c);
  text += "\r\n";
  for (double r : row_axis) {
    text += fmt_num(r);
    for (std::size_t c = 0; c < col_axis.size(); ++c) text += "\t" + std::string(value);
    text += "\r\n";
  }
  return text;
}

}  // namespace gearloom::testing
