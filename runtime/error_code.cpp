/*
 * Reads the code from the error classes that carry one, and builds each error's text as its class
 * name, then the code when present, then the message.
 */
#include "runtime/error_code.h"

namespace wardenix {

std::optional<std::int32_t> ErrorCodeOf(const Exception& error) {
  if (const auto* dbx = dynamic_cast<const TDBXError*>(&error)) return dbx->ErrorCode();
  if (const auto* store = dynamic_cast<const EDBClient*>(&error)) return store->ErrorCode();
  if (const auto* ole = dynamic_cast<const EOleException*>(&error)) return ole->ErrorCode();
  return std::nullopt;
}

UString DescribeError(const std::exception& error) {
  const auto* own = dynamic_cast<const Exception*>(&error);
  // An exception outside the system's hierarchy has no class name or code, so only its what() text
  // is given.
  if (!own) return from_utf8(error.what());
  UString text = from_utf8(own->ClassName());
  if (const auto code = ErrorCodeOf(*own)) {
    text += u' ';
    text += to_ustring(*code);
  }
  text += u": ";
  return text + own->Message();
}

}  // namespace wardenix
