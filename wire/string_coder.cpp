/*
 * Turns 16-bit text into the row text form and back. Encode writes units up to FE as single bytes
 * until the first larger unit, then a byte FF and two bytes per unit from there on.
 * TDBXCharDecoder remembers across calls whether it has passed the FF and any half unit, so a text
 * may arrive in pieces. The DecodeText overloads size their result from NarrowPart and UnitCount
 * before decoding.
 */
#include "wire/string_coder.h"

#include <algorithm>
#include <vector>

namespace wardenix {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

// How many bytes come before the byte FF (all of them when there is none).
std::size_t NarrowPart(std::span<const std::uint8_t> bytes) {
  return static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), 0xFF) - bytes.begin());
}

// The units that `size` encoded bytes decode to: one per byte up to the FF,
// one per two bytes after it.
std::size_t UnitCount(std::size_t size, std::size_t narrow) {
  // Seven bytes with the FF at index 2 give 2 + (7 - 2 - 1) / 2 = 4 units.
  return narrow < size ? narrow + (size - narrow - 1) / 2 : size;
}

}  // namespace

std::size_t TDBXStringEncoder::EncodedLength(UStringView text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // From the first unit above FE on, each unit costs two bytes, plus one for the FF: for a
    // four-unit text whose third unit is 0100, 2 + 1 + 2 × 2 = 7.
    if (text[i] > 0xFE) return i + 1 + 2 * (text.size() - i);
  }
  return text.size();
}

void TDBXStringEncoder::Encode(UStringView text, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i < text.size() && text[i] <= 0xFE; ++i) *out++ = static_cast<std::uint8_t>(text[i]);
  // There is no FF at all when every unit fits in one byte.
  if (i == text.size()) return;
  *out++ = 0xFF;
  for (; i < text.size(); ++i) {
    *out++ = static_cast<std::uint8_t>(text[i] >> 8);
    *out++ = static_cast<std::uint8_t>(text[i]);
  }
}

void TDBXCharDecoder::Decode(std::span<const std::uint8_t> bytes, UString& out) {
  std::size_t i = 0;
  // In the narrow phase bytes are copied as units until the FF, which switches the decoder to
  // two-byte units for good.
  if (!wide_) {
    const std::size_t start = out.size();
    std::size_t n = 0;
    while (n < bytes.size() && bytes[n] != 0xFF) ++n;
    out.resize(start + n);
    for (std::size_t k = 0; k < n; ++k) out[start + k] = bytes[k];
    i = n;
    if (i == bytes.size()) return;
    wide_ = true;
    ++i;  // the FF
  }
  // A byte left over from the previous piece pairs with this piece's first byte.
  if (has_pending_ && i < bytes.size()) {
    out += static_cast<char16_t>((pending_ << 8) | bytes[i++]);
    has_pending_ = false;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    out += static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]);
  }
  // An odd last byte waits in pending_ for the next call.
  if (i < bytes.size()) {
    pending_ = bytes[i];
    has_pending_ = true;
  }
}

UString DecodeText(std::span<const std::uint8_t> bytes) {
  UString text;
  text.reserve(UnitCount(bytes.size(), NarrowPart(bytes)));
  TDBXCharDecoder().Decode(bytes, text);
  return text;
}

UString DecodeText(ByteSource& source) {
  TDBXCharDecoder decoder;
  UString text;
  // With a known size, each 64 KiB piece is decoded as it arrives, and the reservation is made
  // once, from the first piece.
  if (const auto remaining = source.Remaining()) {
    const auto size = static_cast<std::size_t>(*remaining);
    std::vector<std::uint8_t> piece(kPiece);
    bool reserved = false;
    while (!source.AtEnd()) {
      const std::size_t n = source.Read(piece);
      if (n == 0) break;
      const std::span<const std::uint8_t> bytes(piece.data(), n);
      if (!reserved) {
        const std::size_t narrow = NarrowPart(bytes);
        // If the first piece holds the FF, the exact unit count follows from the known size;
        // otherwise one unit per byte is reserved.
        text.reserve(narrow < n ? UnitCount(size, narrow) : size);
        reserved = true;
      }
      decoder.Decode(bytes, text);
    }
    return text;
  }
  std::vector<std::vector<std::uint8_t>> pieces = ReadPieces(source);
  std::size_t size = 0;
  std::size_t narrow = 0;
  bool wide = false;
  // The narrow count adds up across pieces until one of them holds the FF.
  for (const auto& piece : pieces) {
    if (!wide) {
      const std::size_t n = NarrowPart(piece);
      narrow += n;
      wide = n < piece.size();
    }
    size += piece.size();
  }
  text.reserve(UnitCount(size, narrow));
  for (auto& piece : pieces) {
    decoder.Decode(piece, text);
    // Each piece is released as soon as it is decoded.
    piece = {};
  }
  return text;
}

}  // namespace wardenix
