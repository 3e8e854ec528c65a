#pragma once
// An error as the diagnostic commands report it, taken while the exception
// is at hand: the text every line shows, and the parts the JSON outputs give.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "app/inspect/json_writer.h"

namespace wardenix {

struct ErrorFacts {
  std::string text;  // DescribeError's: "TDBXError 2: MESSAGE"
  std::string class_name;
  std::optional<std::int32_t> code;  // none when the error carries none
  std::string message;
};

ErrorFacts error_facts(const std::exception& error);

// The members "class", "code" (null when none) and "message" of the object open in `json`.
void write_error_members(const ErrorFacts& error, JsonWriter& json);

}  // namespace wardenix
