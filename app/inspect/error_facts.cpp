/*
 * Turns a caught exception into ErrorFacts and writes them as JSON members. The program's own
 * Exception type gives its class name and its code, and any other std::exception gives only its
 * runtime type name and no code.
 */
#include "app/inspect/error_facts.h"

#include <typeinfo>

#include "runtime/error_code.h"

namespace wardenix {

ErrorFacts error_facts(const std::exception& error) {
  ErrorFacts facts;
  facts.text = to_utf8(DescribeError(error));
  facts.message = error.what();
  if (const auto* own = dynamic_cast<const Exception*>(&error)) {
    facts.class_name = own->ClassName();
    facts.code = ErrorCodeOf(*own);
  } else {
    // typeid names are implementation-defined, so on some compilers this text is a mangled name.
    facts.class_name = typeid(error).name();
  }
  return facts;
}

void write_error_members(const ErrorFacts& error, JsonWriter& json) {
  json.key("class").string(error.class_name);
  json.key("code");
  if (error.code) {
    json.integer(*error.code);
  } else {
    json.null();
  }
  json.key("message").string(error.message);
}

}  // namespace wardenix
