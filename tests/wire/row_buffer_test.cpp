/*
 * Checks the row value codec of TDBXRowBuffer byte for byte. Each Write call appends a value that
 * begins with a header byte, and LoadRow plus SetColumnCount let the Read calls find a value by
 * its ordinal by stepping over the headers before it. A value that does not fit inline leaves a
 * byte source holding its rest. On reading, an installed blob request callback supplies later
 * chunks, keyed by BlobKey, until it returns false. Buffer sizing, timestamp time-zone handling,
 * the reply size limit, the errors for malformed or cut rows, and the passage of a row through a
 * JSON data block are pinned as well.
 */
#include "wire/row_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "tests/wire/memory_channel.h"
#include "wire/message_reader.h"
#include "wire/message_writer.h"
#include "wire/string_coder.h"

namespace wardenix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Narrows each int to its low byte, so test vectors can mix hex literals and plain characters in
// one list.
Bytes bytes_of(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

// Copies the characters as single bytes, for the ASCII payloads the codec stores one byte per
// character.
Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Joins the parts in order, e.g. a header byte followed by an ASCII payload.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Runs the writes on a fresh buffer built with (0, true, true) and returns a copy of Written(), so
// the result outlives the buffer.
Bytes written(const std::function<void(TDBXRowBuffer&)>& write) {
  TDBXRowBuffer row(0, true, true);
  write(row);
  return Bytes(row.Written().begin(), row.Written().end());
}

// Builds a reader over the bytes; the column count defaults to 1, and the value tests below still
// read ordinals above 0 with it.
TDBXRowBuffer loaded(const Bytes& bytes, std::int32_t columns = 1) {
  TDBXRowBuffer row(0, true, true);
  row.LoadRow(bytes);
  row.SetColumnCount(columns);
  return row;
}

TEST(RowValues, IntegersByteForByte) {
  // The header's low nibble counts the payload bytes that follow (0x60 none, 0x62 two, 0x68
  // eight); the non-negative values here use 0x6n and the negative ones 0x2n. Zero needs no
  // payload, and 300 = 0x012C takes two bytes.
  const std::pair<std::int64_t, Bytes> cases[] = {
      {0, bytes_of({0x60})},
      {5, bytes_of({0x61, 0x05})},
      {300, bytes_of({0x62, 0x01, 0x2C})},
      {-5, bytes_of({0x21, 0x05})},
      {-2147483648LL, bytes_of({0x24, 0x80, 0x00, 0x00, 0x00})},
      {2147483647, bytes_of({0x64, 0x7F, 0xFF, 0xFF, 0xFF})},
      {INT64_MIN, bytes_of({0x28, 0x80, 0, 0, 0, 0, 0, 0, 0})},
      {INT64_MAX, bytes_of({0x68, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const auto& [value, encoded] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(written([&](TDBXRowBuffer& r) { r.WriteInt64(value); }), encoded);
    EXPECT_EQ(loaded(encoded).ReadInt64(0), value);
    // Values inside the 32-bit range must encode identically through WriteInt32, so one vector
    // checks both widths.
    if (value >= INT32_MIN && value <= INT32_MAX) {
      const auto v32 = static_cast<std::int32_t>(value);
      EXPECT_EQ(written([&](TDBXRowBuffer& r) { r.WriteInt32(v32); }), encoded);
      EXPECT_EQ(loaded(encoded).ReadInt32(0), v32);
    }
  }
  // The two's-complement form is taken as it stands.
  EXPECT_EQ(loaded(bytes_of({0x24, 0xFF, 0xFF, 0xFF, 0xFB})).ReadInt32(0), -5);
}

TEST(RowValues, FloatsBooleansNullAndSmallKinds) {
  // A double is stored as its IEEE-754 bit pattern with trailing zero bytes dropped: 1.5 is
  // 0x3FF8000000000000, so only 3F F8 remain under header 0x62. A set sign bit selects the 0x2n
  // header, which is why -0.0 keeps one byte, 0x80, while 0.0 keeps none.
  const std::pair<double, Bytes> doubles[] = {
      {2.0, bytes_of({0x61, 0x40})},
      {1.5, bytes_of({0x62, 0x3F, 0xF8})},
      {-1.0, bytes_of({0x22, 0xBF, 0xF0})},
      {0.0, bytes_of({0x60})},
      {-0.0, bytes_of({0x21, 0x80})},
      {1e300, bytes_of({0x68, 0x7E, 0x37, 0xE4, 0x3C, 0x88, 0x00, 0x75, 0x9C})},
  };
  for (const auto& [value, encoded] : doubles) {
    SCOPED_TRACE(value);
    EXPECT_EQ(written([&](TDBXRowBuffer& r) { r.WriteDouble(value); }), encoded);
    const double back = loaded(encoded).ReadDouble(0);
    // Comparing bit patterns instead of values tells -0.0 from 0.0, which == treats as equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value));
  }
  // A single follows the same rule on its 32-bit pattern: 1.5f is 0x3FC00000, leaving 3F C0.
  EXPECT_EQ(written([](TDBXRowBuffer& r) { r.WriteSingle(1.5f); }), bytes_of({0x62, 0x3F, 0xC0}));
  EXPECT_EQ(loaded(bytes_of({0x62, 0x3F, 0xC0})).ReadSingle(0), 1.5f);
  EXPECT_EQ(loaded(bytes_of({0x22, 0xBF, 0x80})).ReadSingle(0), -1.0f);

  // Expected stream: true 0x60, false 0x20, null 0xC0, callback(true) 0x02, callback(false) 0xC0,
  // the JSON as 0x40 with a four-byte big-endian length, then the date as a three-byte value under
  // 0x63.
  EXPECT_EQ(written([](TDBXRowBuffer& r) {
              r.WriteBoolean(true);
              r.WriteBoolean(false);
              r.WriteNull();
              r.WriteCallback(true);
              r.WriteCallback(false);
              r.WriteJson("{}");
              r.WriteDate(2024, 3, 15);
            }),
            bytes_of({0x60, 0x20, 0xC0, 0x02, 0xC0, 0x40, 0, 0, 0, 2, '{', '}', 0x63, 0x0F, 0xD0,
                      0x6F}));
  // Not the bytes written above: the false callback's 0xC0 is left out and one is appended last,
  // so ordinal 6 is a null header that ReadJson turns into nullopt.
  TDBXRowBuffer row = loaded(
      bytes_of({0x60, 0x20, 0xC0, 0x02, 0x40, 0, 0, 0, 2, '{', '}', 0x63, 0x0F, 0xD0, 0x6F, 0xC0}));
  EXPECT_TRUE(row.ReadBoolean(0));
  EXPECT_FALSE(row.ReadBoolean(1));
  EXPECT_TRUE(row.GetNull(2));
  // 0x02 is not the null header, so GetNull reports false for it.
  EXPECT_FALSE(row.GetNull(3));
  EXPECT_EQ(row.ReadJson(4), std::optional<std::string>("{}"));
  int y = 0, m = 0, d = 0;
  row.ReadDate(5, y, m, d);
  EXPECT_EQ(std::tie(y, m, d), std::make_tuple(2024, 3, 15));
  EXPECT_EQ(row.ReadJson(6), std::nullopt);

  // The time value travels as a four-byte integer under header 0x64.
  EXPECT_EQ(written([](TDBXRowBuffer& r) { r.WriteTime(45296789); }),
            bytes_of({0x64, 0x02, 0xB3, 0x2C, 0x95}));
  EXPECT_EQ(loaded(bytes_of({0x64, 0x02, 0xB3, 0x2C, 0x95})).ReadTime(0), 45296789);
}

TEST(RowValues, StringsByteForByte) {
  // 23 characters, so the header is 0x20 + 23 = 0x37 with no separate length.
  const UString select = u"SELECT * FROM GR_VERSAO";
  const UString forty(40, u'x');
  struct Case {
    UString text;
    Bytes encoded;
  };
  // Short texts carry their length in the low bits of a 0x2n header; 40 characters take 0x10 with
  // a two-byte big-endian length, 0x0028. A 0xFF byte switches the rest of the text to two-byte
  // big-endian units: in "ab€c" the € is 0x20AC and 'c' becomes 0x0063, seven payload bytes. The ÿ
  // in "éþÿ" is itself 0xFF, so it goes after the switch as 0x00FF.
  const Case cases[] = {
      {select, concat({bytes_of({0x37}), ascii("SELECT * FROM GR_VERSAO")})},
      {forty, concat({bytes_of({0x10, 0x00, 0x28}), ascii(std::string(40, 'x'))})},
      {u"ab\u20acc", bytes_of({0x27, 'a', 'b', 0xFF, 0x20, 0xAC, 0x00, 'c'})},
      {u"\u00e9\u00fe\u00ff", bytes_of({0x25, 0xE9, 0xFE, 0xFF, 0x00, 0xFF})},
      {u"", bytes_of({0x20})},
      {u"12.50", concat({bytes_of({0x25}), ascii("12.50")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    // A nullptr rest means the whole text fit inline.
    EXPECT_EQ(written([&](TDBXRowBuffer& r) { EXPECT_EQ(r.WriteString(c.text), nullptr); }),
              c.encoded);
    EXPECT_EQ(loaded(c.encoded).ReadString(0), c.text);
  }
  // The probe's parameter row: the SQL text and the unset return value.
  const Bytes probe = written([&](TDBXRowBuffer& r) {
    r.WriteString(select);
    r.WriteNull();
  });
  // 24 bytes for the header and 23 ASCII characters, plus 1 for the null.
  EXPECT_EQ(probe.size(), 25u);
  EXPECT_EQ(probe.back(), 0xC0);
}

TEST(RowValues, MinimumSizeAndGrowth) {
  // The minimum sizes pinned here: 32768 and 4096 lose 2048, 3000 stays as given, and 0 gives
  // 6144.
  EXPECT_EQ(TDBXRowBuffer(32768, true, true).MinimumSize(), 30720u);
  EXPECT_EQ(TDBXRowBuffer(4096, true, true).MinimumSize(), 2048u);
  EXPECT_EQ(TDBXRowBuffer(3000, true, true).MinimumSize(), 3000u);
  EXPECT_EQ(TDBXRowBuffer(0, true, true).MinimumSize(), 6144u);

  TDBXRowBuffer row(4096, true, true);
  // 2047 one-byte values leave 1 byte free out of 2048.
  for (int i = 0; i < 2047; ++i) row.WriteBoolean(true);
  EXPECT_EQ(row.Capacity(), 2048u);
  row.WriteInt32(300);  // needs 3 bytes where 1 is free
  EXPECT_EQ(row.Capacity(), 2050u) << "grows by exactly the missing amount";
  // Reset returns the write position to 0.
  row.Reset();
  EXPECT_EQ(row.Offset(), 0u);
}

TEST(RowValues, TextBeyondTheInlineCapacityLeavesItsRest) {
  TDBXRowBuffer row(8192, true, true);  // minimum size 6144
  const UString text(7000, u'a');
  // 7000 one-byte characters exceed the 6144-byte minimum, so only part goes inline and the rest
  // comes back as a byte source.
  auto rest = row.WriteString(text);
  ASSERT_NE(rest, nullptr);
  // The inline part fills the minimum size after its three-byte header: 6144 - 3 = 6141 bytes.
  const std::size_t capacity = 6144 - 3;
  EXPECT_EQ(row.Offset(), 3 + capacity);
  // Header 0x50 marks a first part, its two-byte length giving 6141; the rest holds 7000 - 6141 =
  // 859 bytes.
  EXPECT_EQ(row.Written()[0], 0x50);
  EXPECT_EQ(row.Written()[1] * 256 + row.Written()[2], static_cast<int>(capacity));
  EXPECT_EQ(ReadAll(*rest).size(), 7000 - capacity);

  // Near the end of the minimum size the capacity is the inline limit.
  auto tail = row.WriteString(UString(1500, u'\u20ac'));
  ASSERT_NE(tail, nullptr);
  // The second text's header sits at 6144. Its encoding is 1 switch byte plus 2 bytes per €, 3001
  // bytes, of which 1024 go inline and 1977 remain.
  EXPECT_EQ(row.Written()[3 + capacity + 1] * 256 + row.Written()[3 + capacity + 2], 1024);
  EXPECT_EQ(ReadAll(*tail).size(), 1 + 2 * 1500 - 1024);
}

TEST(RowValues, BytesAndStreams) {
  MemoryByteSource empty({});
  // An empty source writes just 0x20 and reports 0 bytes taken.
  EXPECT_EQ(written([&](TDBXRowBuffer& r) { EXPECT_EQ(r.WriteBytes(empty), 0u); }), bytes_of({0x20}));

  MemoryByteSource small(bytes_of({1, 2, 3}));
  // Three bytes use the 0x10 form with a two-byte length, like a 40-character text.
  EXPECT_EQ(written([&](TDBXRowBuffer& r) { EXPECT_EQ(r.WriteBytes(small), 3u); }),
            bytes_of({0x10, 0x00, 0x03, 1, 2, 3}));
  auto back = loaded(bytes_of({0x10, 0x00, 0x03, 1, 2, 3})).ReadBytes(0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ReadAll(*back), bytes_of({1, 2, 3}));

  TDBXRowBuffer row(4096, true, true);  // minimum size 2048
  // After 1500 bytes of nulls, WriteBytes takes only 1024 of the 5000 bytes inline and reports
  // that count; the source keeps the remainder.
  for (int i = 0; i < 1500; ++i) row.WriteNull();
  MemoryByteSource large(Bytes(5000, 7));
  EXPECT_EQ(row.WriteBytes(large), 1024u);
  EXPECT_EQ(row.Written()[1500], 0x50) << "more of the source follows";
  EXPECT_FALSE(large.AtEnd());
}

TEST(RowValues, TimestampsFollowTheTimeZoneRules) {
  // Dates on both sides of 1970, around 2000 and past 2038, with and without milliseconds.
  const TSQLTimeStamp stamps[] = {
      {2024, 7, 1, 12, 0, 0, 250}, {2024, 1, 15, 8, 30, 15, 0}, {1999, 12, 31, 23, 59, 59, 999},
      {1950, 6, 1, 0, 0, 0, 1},    {2038, 2, 1, 4, 5, 6, 7},
  };
  for (const TSQLTimeStamp& stamp : stamps) {
    SCOPED_TRACE(stamp.year);
    const Bytes encoded = written([&](TDBXRowBuffer& r) { r.WriteTimestamp(stamp); });
    ASSERT_GE(encoded.size(), 2u);
    // The header is 0x20 plus the payload length, e.g. 0x27 for a seven-byte payload.
    EXPECT_EQ(encoded[0], 0x20 + encoded.size() - 1) << "the header counts every byte after it";
    EXPECT_EQ(loaded(encoded).ReadTimestamp(0), stamp);
    // The UTC millisecond count names the same local time as the C library says.
    TDBXRowBuffer inner = loaded(Bytes(encoded.begin() + 1, encoded.end()));
    const std::int64_t ms = inner.ReadInt64(0);
    // (The C library's range on the 32-bit Windows build ends in 2038.)
    if (stamp.year >= 1970 && stamp.year < 2038) {
      // The int64 is a UTC millisecond count; converted back through the C library's local time,
      // its seconds must give the stamp's wall-clock fields.
      EXPECT_EQ(local_parts_from_unix(ms / 1000, 0),
                (DateTimeParts{stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute,
                               stamp.second, 0}));
    }
    // For every stamp here the count is a multiple of 1000, so the stamp's milliseconds, which
    // still read back exactly, are carried in another part of the payload.
    EXPECT_EQ(ms % 1000, 0);
  }
}

#ifndef _WIN32
TEST(RowValues, TimestampsInAZoneWithDaylightSaving) {
  // The caller's TZ is saved so it can be put back; a null getenv means TZ was unset, and that is
  // restored by unsetenv, not by an empty value.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  // Both stamps are written, and the summer one read back, while the zone is in force, because
  // writing and reading convert between local time and UTC.
  const Bytes summer = written([](TDBXRowBuffer& r) { r.WriteTimestamp({2024, 7, 1, 12, 0, 0, 250}); });
  const Bytes winter = written([](TDBXRowBuffer& r) { r.WriteTimestamp({2024, 1, 15, 8, 30, 15, 0}); });
  const TSQLTimeStamp summer_back = loaded(summer).ReadTimestamp(0);
  // The zone is restored before any check runs, so later tests see the caller's time zone.
  if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
  // The summer stamp, with 250 milliseconds, carries four payload bytes more than the winter one,
  // which has none (0x2B against 0x27).
  EXPECT_EQ(summer, bytes_of({0x2B, 0x66, 0x01, 0x90, 0x6D, 0xBC, 0xAD, 0x00, 0x0E, 0xE6, 0xB2, 0x80}));
  EXPECT_EQ(winter, bytes_of({0x27, 0x66, 0x01, 0x8D, 0x0C, 0x07, 0x33, 0x58}));
  EXPECT_EQ(summer_back, (TSQLTimeStamp{2024, 7, 1, 12, 0, 0, 250}));
}
#endif

TEST(RowReading, HeadersLeadFromValueToValue) {
  TDBXRowBuffer row(0, true, true);
  // One value of each kind, written in order; their ordinals run from 0 to 9.
  row.WriteInt32(-300);
  row.WriteString(u"abc");
  row.WriteNull();
  row.WriteString(UString(40, u'q'));
  row.WriteDouble(1.5);
  row.WriteJson("[1]");
  row.WriteCallback(true);
  MemoryByteSource stream(Bytes(70, 1));
  row.WriteBytes(stream);
  row.WriteTimestamp({2020, 2, 29, 1, 2, 3, 4});
  row.WriteBoolean(true);
  const Bytes bytes(row.Written().begin(), row.Written().end());

  // Ten columns, so every written value is reachable by ordinal.
  TDBXRowBuffer reader = loaded(bytes, 10);
  // Backwards, forwards and skipping: every value is found by its ordinal.
  EXPECT_TRUE(reader.ReadBoolean(9));
  EXPECT_EQ(reader.ReadInt32(0), -300);
  EXPECT_EQ(reader.ReadDouble(4), 1.5);
  EXPECT_EQ(reader.ReadString(1), u"abc");
  EXPECT_TRUE(reader.GetNull(2));
  EXPECT_EQ(reader.ReadString(3), UString(40, u'q'));
  EXPECT_EQ(reader.ReadJson(5), std::optional<std::string>("[1]"));
  // No blob request is installed, so the 70-byte stream must come back from the row bytes alone.
  EXPECT_EQ(ReadAll(*reader.ReadBytes(7)), Bytes(70, 1));
  EXPECT_EQ(reader.ReadTimestamp(8), (TSQLTimeStamp{2020, 2, 29, 1, 2, 3, 4}));
  EXPECT_FALSE(reader.NextRow()) << "the block holds one row";
}

TEST(RowReading, TableRowsOneAfterAnother) {
  // With false as the last constructor argument the buffer holds several rows back to back, which
  // NextRow steps through.
  TDBXRowBuffer rows(0, true, false);
  for (int i = 0; i < 3; ++i) {
    rows.WriteInt32(i);
    rows.WriteString(u"row" + to_ustring(i));
  }
  const Bytes bytes(rows.Written().begin(), rows.Written().end());
  TDBXRowBuffer reader(0, true, false);
  reader.LoadRow(bytes);
  // Two columns per row tell NextRow how many values to skip to reach the next row.
  reader.SetColumnCount(2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reader.RowNumber(), i);
    EXPECT_EQ(reader.ReadString(1), u"row" + to_ustring(i));  // after the first column
    EXPECT_EQ(reader.ReadInt32(0), i);
    // NextRow reports false after the third row.
    EXPECT_EQ(reader.NextRow(), i < 2);
  }
}

TEST(RowReading, MalformedRowsRaise) {
  struct Case {
    Bytes row;
    std::function<void(TDBXRowBuffer&)> read;
    std::int32_t code;
    UString message;
  };
  // Cases: a header of no known kind, an integer header where a string is read and a long-text
  // header where an integer is, an integer shorter than its header claims, a length far past the
  // end, a JSON read on an integer, and a BCD with too many bytes.
  const Case cases[] = {
      {bytes_of({0x01}), [](TDBXRowBuffer& r) { r.ReadString(0); }, 0, u"Unexpected header"},
      {bytes_of({0x00, 'a', 0}), [](TDBXRowBuffer& r) { r.ReadString(0); }, 0, u"Unexpected header"},
      {bytes_of({0x10, 0x00, 0x01, 'a'}), [](TDBXRowBuffer& r) { r.ReadInt32(0); }, 0, u"Unexpected header"},
      {bytes_of({0x64, 1, 2}), [](TDBXRowBuffer& r) { r.ReadInt32(0); }, 0, u"Row data ends inside a value"},
      {bytes_of({0x60, 0x4F, 0xFF, 0xFF, 0xFF, 0xFF}), [](TDBXRowBuffer& r) { r.ReadInt32(1); }, 0,
       u"Row data ends inside a value"},
      {bytes_of({0x61, 1}), [](TDBXRowBuffer& r) { r.ReadJson(0); }, 0,
       u"Invalid JSON header byte encountered"},
      {bytes_of({0x6A, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9}), [](TDBXRowBuffer& r) { r.ReadBcdBinary(0); }, 14,
       u"BCD to big"},
  };
  for (const Case& c : cases) {
    // Two columns let the case that reads ordinal 1 reach it.
    TDBXRowBuffer row = loaded(c.row, 2);
    try {
      c.read(row);
      // Reaching here means nothing was raised; the expected message labels the failure.
      ADD_FAILURE() << to_utf8(c.message);
    } catch (const TDBXError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // The byte after the header is the scale and the rest a big-endian integer: 0x3039 = 12345 with
  // scale 2 reads as 123.45, and 5 with scale 3 under the negative header reads as -0.005.
  EXPECT_EQ(loaded(bytes_of({0x63, 2, 0x30, 0x39})).ReadBcdBinary(0), u"123.45");
  EXPECT_EQ(loaded(bytes_of({0x23, 3, 0x00, 0x05})).ReadBcdBinary(0), u"-0.005");
}

TEST(RowReading, RowsCutOneByteShortAreRefused) {
  // Each value whole in a row, then the same row one byte short. The row is
  // held in a block of exactly its size (a buffer whose minimum is 1 byte
  // takes a larger row in a block of its own), so that a read past its end
  // is an over-read that AddressSanitizer reports.
  using Read = std::function<void(TDBXRowBuffer&)>;
  const Read string = [](TDBXRowBuffer& r) { r.ReadString(1); };
  const Read bytes = [](TDBXRowBuffer& r) { r.ReadBytes(1); };
  struct CutCase {
    const char* name;
    Bytes value;
    Read read;
  };
  const CutCase cases[] = {
      {"integer", bytes_of({0x64, 0x7F, 0xFF, 0xFF, 0xFF}), [](TDBXRowBuffer& r) { r.ReadInt32(1); }},
      {"int64", bytes_of({0x68, 1, 2, 3, 4, 5, 6, 7, 8}), [](TDBXRowBuffer& r) { r.ReadInt64(1); }},
      {"double", bytes_of({0x62, 0x3F, 0xF8}), [](TDBXRowBuffer& r) { r.ReadDouble(1); }},
      {"timestamp", bytes_of({0x27, 0x66, 0x01, 0x8D, 0x0C, 0x07, 0x33, 0x58}),
       [](TDBXRowBuffer& r) { r.ReadTimestamp(1); }},
      {"bcd", bytes_of({0x63, 2, 0x30, 0x39}), [](TDBXRowBuffer& r) { r.ReadBcdBinary(1); }},
      {"short text", concat({bytes_of({0x23}), ascii("abc")}), string},
      {"text with a 16-bit length", concat({bytes_of({0x10, 0x00, 0x28}), ascii(std::string(40, 'x'))}),
       string},
      {"first part of a text", concat({bytes_of({0x50, 0x00, 0x03}), ascii("abc")}), string},
      {"json block", concat({bytes_of({0x40, 0, 0, 0, 2}), ascii("{}")}),
       [](TDBXRowBuffer& r) { r.ReadJson(1); }},
      {"blob reference", bytes_of({0x08, 0, 0, 0, 9}), bytes},
      {"blob reference with a first part", bytes_of({0x0C, 0, 0, 0, 9, 0x22, 'a', 'b'}), bytes},
      {"stream", bytes_of({0x10, 0x00, 0x03, 1, 2, 3}), bytes},
  };
  const Bytes first = bytes_of({0x61, 0x05});  // skipped by its header to reach ordinal 1
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes whole = concat({first, c.value});
    // A minimum of 1 byte makes LoadRow hold the row in a block of exactly its size, which the
    // Capacity assertion confirms.
    TDBXRowBuffer row(1, true, true);
    // Gives the blob-reference cases a request to call; returning false ends the value at once.
    row.SetBlobRequest([](const BlobKey&, Bytes&) { return false; });
    row.LoadRow(whole);
    ASSERT_EQ(row.Capacity(), whole.size());
    EXPECT_NO_THROW(c.read(row));

    // The same row with its last byte dropped, so every case ends inside its value.
    const Bytes cut(whole.begin(), whole.end() - 1);
    TDBXRowBuffer short_row(1, true, true);
    short_row.LoadRow(cut);
    ASSERT_EQ(short_row.Capacity(), cut.size());
    try {
      c.read(short_row);
      ADD_FAILURE() << "read a value the row does not hold";
    } catch (const TDBXError& e) {
      EXPECT_EQ(e.ErrorCode(), 0);
      EXPECT_EQ(e.Message(), u"Row data ends inside a value");
    }
  }

  // A table whose last row is cut: stepping past it by headers refuses too.
  const Bytes rows = bytes_of({0x61, 1, 0x61, 2, 0x61, 3, 0x62, 1});
  TDBXRowBuffer table(1, true, false);
  table.LoadRow(rows);
  table.SetColumnCount(2);
  // Moving to the second row needs only the first row's complete values.
  EXPECT_TRUE(table.NextRow());
  EXPECT_EQ(table.ReadInt32(0), 3);
  // Stepping past the second row must skip the cut value, which raises.
  EXPECT_THROW(table.NextRow(), TDBXError);
}

TEST(BlobReader, PullsTheRestThroughTheRequest) {
  // A string whose first part came inline (header 50) and a blob reference
  // (08) whose bytes all come through the request.
  const Bytes row_bytes = concat({bytes_of({0x60, 0x50, 0x00, 0x03}), ascii("abc"),
                                  bytes_of({0x08, 0x00, 0x00, 0x00, 0x04})});
  TDBXRowBuffer row(0, true, true);
  row.LoadRow(row_bytes);
  // The command and row handles set here come back in the BlobKey the request receives.
  row.SetCommandHandle(17);
  row.SetRowHandle(3);
  std::vector<BlobKey> asked;
  std::vector<Bytes> chunks = {ascii("de"), ascii("f"), ascii("WXYZ")};
  // The request appends the next chunk and returns whether more follow for the same value: true
  // only after "de", so the string ends with "f" and the blob gets "WXYZ" in one chunk.
  row.SetBlobRequest([&](const BlobKey& key, Bytes& into) {
    asked.push_back(key);
    const Bytes chunk = chunks.front();
    chunks.erase(chunks.begin());
    into.insert(into.end(), chunk.begin(), chunk.end());
    return key.ordinal == 1 && chunks.size() == 2;  // "de" has a follower
  });
  // Inline "abc" plus the fetched "de" and "f".
  EXPECT_EQ(row.ReadString(1), u"abcdef");
  auto blob = row.ReadBytes(2);
  ASSERT_NE(blob, nullptr);
  std::uint8_t two[2];
  // A partial read leaves the rest of the fetched chunk buffered in the reader.
  EXPECT_EQ(blob->Read(two), 2u);
  EXPECT_FALSE(blob->AtEnd()) << "the rest of the chunk stays buffered";
  EXPECT_EQ(ReadAll(*blob), ascii("YZ"));
  EXPECT_TRUE(blob->AtEnd());
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].command_handle, 17);
  // The string's request carries blob handle 1 and the blob's carries 2.
  EXPECT_EQ(asked[0].blob_handle, 1);
  EXPECT_EQ(asked[0].row, 0);
  EXPECT_EQ(asked[0].ordinal, 1);
  EXPECT_TRUE(asked[0].parameter_row);
  EXPECT_EQ(asked[0].row_handle, 3);
  EXPECT_EQ(asked[2].blob_handle, 2);
  EXPECT_EQ(asked[2].ordinal, 2);
  // KnownSize gives the 4 announced by the 0x08 reference.
  EXPECT_EQ(dynamic_cast<TDBXRowBlobStreamReader&>(*blob).KnownSize(), 4);
}

TEST(BlobReader, RefusesAfterTheCommandClosedOrRanAgain) {
  TDBXRowBuffer row(0, true, true);
  row.LoadRow(bytes_of({0x08, 0, 0, 0, 9}));
  row.SetBlobRequest([](const BlobKey&, Bytes& into) {
    into.push_back(1);
    return true;
  });
  auto blob = row.ReadBytes(0);
  std::uint8_t one[1];
  EXPECT_EQ(blob->Read(one), 1u);
  // After InvalidateBlobs, a reader obtained earlier must refuse further reads, and the command
  // handle becomes -1.
  row.InvalidateBlobs();
  try {
    blob->Read(one);
    FAIL() << "read after the command was closed";
  } catch (const TDBXError& e) {
    EXPECT_EQ(e.ErrorCode(), 4);
    EXPECT_EQ(e.Message(), u"Command closed or executed again");
  }
  EXPECT_EQ(row.CommandHandle(), -1);
}

TEST(BlobReader, AValueAboveTheLimitIsRefused) {
  constexpr std::uint64_t kLimit = 10;
  // True only for error code 2 with a message mentioning the size; any other outcome, including no
  // error, counts as not refused.
  const auto refused = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const TDBXError& e) {
      return e.ErrorCode() == 2 && e.Message().find(u"too large") != UString::npos;
    }
    return false;
  };
  // A blob reference says its size: above the limit nothing is asked for.
  for (const int size : {10, 11}) {
    SCOPED_TRACE(size);
    TDBXRowBuffer row(0, true, true);
    row.SetReplyLimit(kLimit);
    row.LoadRow(bytes_of({0x08, 0, 0, 0, size}));
    int asked = 0;
    row.SetBlobRequest([&](const BlobKey&, Bytes& into) {
      ++asked;
      into.assign(static_cast<std::size_t>(size), 7);
      return false;
    });
    if (size > static_cast<int>(kLimit)) {
      EXPECT_TRUE(refused([&] { row.ReadBytes(0); }));
      EXPECT_EQ(asked, 0);
    } else {
      EXPECT_EQ(ReadAll(*row.ReadBytes(0)), Bytes(10, 7));
    }
  }
  // A value in parts (header 50) is refused once its parts pass the limit.
  for (const std::size_t last : {4u, 5u}) {
    SCOPED_TRACE(last);
    TDBXRowBuffer row(0, true, true);
    row.SetReplyLimit(kLimit);
    row.LoadRow(concat({bytes_of({0x50, 0x00, 0x03}), ascii("abc")}));
    std::vector<Bytes> chunks = {ascii("def"), Bytes(last, 'g')};
    row.SetBlobRequest([&](const BlobKey&, Bytes& into) {
      // Replaces the out buffer's contents instead of appending, and returns true while chunks
      // remain.
      into = chunks.front();
      chunks.erase(chunks.begin());
      return !chunks.empty();
    });
    if (3 + 3 + last > kLimit) {
      EXPECT_TRUE(refused([&] { row.ReadString(0); }));
    } else {
      EXPECT_EQ(row.ReadString(0), u"abcdefgggg");
    }
  }
}

TEST(BlobReader, LongTextsAreDecodedAcrossChunks) {
  // Beyond the decoder's 64 KiB piece, chunks of an odd size so that a
  // two-byte unit is split between them; the turn to two-byte units before,
  // inside and after the first piece.
  const UString narrow(70000, u'a');
  // Texts longer than 65536 units; the switch to two-byte units comes early, late, or at the first
  // unit.
  UString wide_early = narrow, wide_late = narrow, wide_at_start(40000, u'\u20ac');
  wide_early[10] = u'\u20ac';
  wide_late[69000] = u'\u0101';
  wide_late += UString(5, u'\u00ff');
  // The empty and one-unit texts run the smallest encodings through the same paths.
  const UString texts[] = {narrow, wide_early, wide_late, wide_at_start, u"", u"\u00e9"};
  for (const bool sized : {false, true}) {
    for (const UString& text : texts) {
      SCOPED_TRACE(testing::Message() << (sized ? "blob reference" : "in parts") << ", "
                                      << text.size() << " units");
      // The codec's own encoder produces the bytes the request will hand out.
      Bytes encoded(TDBXStringEncoder::EncodedLength(text));
      TDBXStringEncoder::Encode(text, encoded.data());
      // A blob reference gives the size; in parts, header 50 with no first
      // part leaves it unknown.
      Bytes row_bytes = {0x50, 0x00, 0x00};
      if (sized) {
        // 0x08 followed by the encoded size as four big-endian bytes.
        row_bytes = {0x08};
        for (int shift = 24; shift >= 0; shift -= 8) {
          row_bytes.push_back(static_cast<std::uint8_t>(encoded.size() >> shift));
        }
      }
      TDBXRowBuffer row(0, true, true);
      row.LoadRow(row_bytes);
      std::size_t at = 0;
      row.SetBlobRequest([&](const BlobKey&, Bytes& into) {
        // At most 999 bytes per call: the odd size splits two-byte units across chunks, and
        // returning false with the last chunk ends the value.
        const std::size_t n = std::min<std::size_t>(999, encoded.size() - at);
        into.insert(into.end(), encoded.begin() + static_cast<std::ptrdiff_t>(at),
                    encoded.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return at < encoded.size();
      });
      EXPECT_EQ(row.ReadString(0), text);
    }
  }
}

// Reads `{"data":[COUNT,` and returns COUNT: the block's bytes come next.
std::int32_t enter_data_block(TDBXJSonStreamReader& reader) {
  reader.Next(JsonToken::kObjectStart);
  reader.ReadStringCode();
  reader.Next(JsonToken::kNameSeparator);
  reader.Next(JsonToken::kArrayStart);
  // COUNT is the number of raw row bytes that follow the comma.
  const std::int32_t count = reader.ReadInt();
  reader.NextValueSeparator();
  return count;
}

TEST(RowTransfer, ABlockAboveTheLimitIsRefusedBeforeItIsRead) {
  // The channel holds the count and nothing after it: reading the block
  // would end in a read error, refusing it does not.
  test::MemoryChannel in("{\"data\":[65,");
  TDBXContext context;
  TDBXJSonStreamReader reader(in, 0, context);
  const std::int32_t count = enter_data_block(reader);
  TDBXRowBuffer row(0, true, true);
  row.SetReplyLimit(64);
  try {
    // 65 exceeds the limit of 64, so LoadRow must raise before reading any bytes; the channel has
    // none to give.
    row.LoadRow(reader, static_cast<std::uint64_t>(count));
    ADD_FAILURE() << "block taken in";
  } catch (const TDBXError& e) {
    EXPECT_EQ(e.ErrorCode(), 2);
    EXPECT_EQ(e.Message(),
              u"The server's reply is too large: 65 bytes, more than the 64 bytes this client takes in");
  }
  // A refused block leaves nothing loaded.
  EXPECT_EQ(row.ReadSize(), 0u);

  // At the limit, and larger than the row's own buffer: held in a block of
  // exactly its size.
  const Bytes big(64, 0xC0);
  test::MemoryChannel whole(std::string(big.begin(), big.end()), 7);
  TDBXJSonStreamReader at_limit(whole, 0, context);
  TDBXRowBuffer small(1, true, true);
  small.SetReplyLimit(64);
  small.LoadRow(at_limit, big.size());
  EXPECT_EQ(small.Capacity(), 64u);
  // The last null sits at ordinal 63, the final byte of the block.
  EXPECT_TRUE(small.GetNull(63));
}

TEST(RowTransfer, RowTravelsInADataBlock) {
  TDBXRowBuffer out(0, true, true);
  out.WriteString(u"SELECT * FROM GR_VERSAO");
  out.WriteNull();
  // Row length: 24 for the text, 1 for the null and 2 for -42, 27 in all.
  out.WriteInt64(-42);
  test::MemoryChannel channel;
  TDBXJSonStreamWriter writer(channel, 0);
  writer.WriteDataBlock(out.Written());
  writer.Flush();
  // The raw bytes follow the count directly, so the text's header 0x37 shows as the character '7'.
  EXPECT_EQ(channel.Written().substr(0, 13), "{\"data\":[27,7");

  // 0 uses the default sizing; 16 is smaller than the 27-byte block, which must still load.
  for (std::int32_t buffer_size : {0, 16}) {
    test::MemoryChannel in(channel.Written(), 5);
    TDBXContext context;
    TDBXJSonStreamReader reader(in, 0, context);
    const std::int32_t count = enter_data_block(reader);
    TDBXRowBuffer row(buffer_size, true, true);
    row.LoadRow(reader, static_cast<std::uint64_t>(count));
    // The reader is left right after the block's bytes, so the closing tokens come next.
    reader.Next(JsonToken::kArrayEnd);
    reader.Next(JsonToken::kObjectEnd);
    EXPECT_EQ(row.ReadString(0), u"SELECT * FROM GR_VERSAO");
    EXPECT_TRUE(row.GetNull(1));
    EXPECT_EQ(row.ReadInt64(2), -42);
  }
}

}  // namespace
}  // namespace wardenix
