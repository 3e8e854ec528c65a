#pragma once
// The code an error carries, and the one way every report names an error
// beside its class.
#include <cstdint>
#include <exception>
#include <optional>

#include "runtime/errors.h"
#include "runtime/ustring.h"

namespace wardenix {

// The code of a TDBXError, EDBClient or EOleException; none for the others.
std::optional<std::int32_t> ErrorCodeOf(const Exception& error);

// "TDBXError 2: MESSAGE": the class, the code when the error carries one,
// and the message; only the text of an exception that is not the system's own.
UString DescribeError(const std::exception& error);

}  // namespace wardenix
