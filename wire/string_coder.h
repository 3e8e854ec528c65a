#pragma once
// The text form of row values: code units up to FE as one byte each; at the
// first unit above FE a byte FF, and from there on every unit as two bytes
// big-endian.
#include <cstdint>
#include <span>

#include "runtime/byte_source.h"
#include "runtime/ustring.h"

namespace wardenix {

class TDBXStringEncoder {
 public:
  static std::size_t EncodedLength(UStringView text);
  // Writes the EncodedLength(text) bytes to `out`.
  static void Encode(UStringView text, std::uint8_t* out);
};

// Decodes segment after segment; a two-byte unit may be split across two.
class TDBXCharDecoder {
 public:
  void Decode(std::span<const std::uint8_t> bytes, UString& out);

 private:
  bool wide_ = false;
  bool has_pending_ = false;
  std::uint8_t pending_ = 0;
};

// The whole text of complete encoded bytes, held in exactly its length.
UString DecodeText(std::span<const std::uint8_t> bytes);

// The whole text of a source's encoded bytes. A source that knows its size
// is decoded as it is read, into a text reserved once at one unit per byte
// unless its first piece shows where the two-byte units start: at most twice
// the bytes' size at any moment. One that does not is read in pieces first,
// each released once decoded into a text of exactly its length: at most
// three times.
UString DecodeText(ByteSource& source);

}  // namespace wardenix
