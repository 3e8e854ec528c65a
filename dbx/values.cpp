/*
 * Implements the value objects that hold one parameter's or column's content and keep it in step
 * with a TDBXRow. Each value remembers the row generation it last matched. A getter calls Refresh,
 * which reads the row again through the subclass's ReadFrom only when that generation has changed.
 * A setter stores the content and calls MarkSet, which records the current generation so the row
 * does not overwrite the caller's content, and writable values flag the set as pending so the
 * transport sends it through WriteTo. Accessors a subclass does not override fall back to the
 * base, which raises TDBXError 7; CreateValue picks the subclass for a value type.
 */
#include "dbx/values.h"

#include <utility>

#include "dbx/data_types.h"
#include "dbx/reader.h"
#include "runtime/errors.h"
#include "runtime/variant_stream.h"

namespace wardenix {

using namespace TDBXDataTypes;

// ---- TDBXValue

TDBXValue::TDBXValue(TDBXValueType& value_type)
    : FValueType(value_type), FDbxRow(value_type.Row()) {}

// Without a row there is nothing to read, so the held content stands. ForgetRow's -1 never equals
// a row generation, which forces a reread. When the row holds null, ReadFrom is skipped and the
// old content stays in the fields, but FIsNull hides it from IsNull.
void TDBXValue::Refresh() {
  if (!FDbxRow) return;
  const std::int32_t generation = FDbxRow->Generation();
  if (generation == FGeneration) return;
  const bool null = FDbxRow->IsNull(FValueType);
  if (!null) ReadFrom(*FDbxRow);
  FIsNull = null;
  FGeneration = generation;
}

// The base holds no content, so a TDBXNullValue only ever tracks the null flag.
void TDBXValue::ReadFrom(TDBXRow&) {}

// Recording the current generation makes the next Refresh a no-op, so the set content stays until
// the row's generation advances.
void TDBXValue::MarkSet() {
  FIsNull = false;
  if (FDbxRow) FGeneration = FDbxRow->Generation();
}

bool TDBXValue::IsNull() {
  Refresh();
  return FIsNull;
}

// This records the generation in the same way as MarkSet, so a later Refresh does not bring back
// the row's content until the row moves on.
void TDBXValue::SetNull() {
  FIsNull = true;
  if (FDbxRow) FGeneration = FDbxRow->Generation();
}

// The first %s is the value's own type name and the second is the accessor's. For example, an
// Int32 value read by GetBoolean names the Int32 type and then the Boolean type.
void TDBXValue::TypeError(UStringView accessor_type) const {
  throw TDBXError(7, format_message(u"%s value type cannot be accessed as %s value type",
                                    {FValueType.DataTypeName(), accessor_type}));
}

void TDBXValue::NotImplemented() const {
  // The context, when present, is told first; the throw follows whenever Error returns.
  if (const TDBXContext* context = FValueType.Context()) context->Error(27, u"Feature not implemented");
  throw TDBXError(27, u"Feature not implemented");
}

// Each default accessor raises the type error for the type it expects, so only overriding
// subclasses support it. Because TypeError is noreturn, these bodies can end without a return.
UString TDBXValue::GetWideString() { TypeError(DataTypeName(WideStringType)); }
// Without an override, taking is the same as getting and raises the same error.
UString TDBXValue::TakeWideString() { return GetWideString(); }
void TDBXValue::SetWideString(UStringView) { TypeError(DataTypeName(WideStringType)); }
UString TDBXValue::GetAnsiString() { TypeError(DataTypeName(AnsiStringType)); }
void TDBXValue::SetAnsiString(UStringView) { TypeError(DataTypeName(AnsiStringType)); }
bool TDBXValue::GetBoolean() { TypeError(DataTypeName(BooleanType)); }
void TDBXValue::SetBoolean(bool) { TypeError(DataTypeName(BooleanType)); }
std::int8_t TDBXValue::GetInt8() { TypeError(DataTypeName(Int8Type)); }
void TDBXValue::SetInt8(std::int8_t) { TypeError(DataTypeName(Int8Type)); }
std::uint8_t TDBXValue::GetUInt8() { TypeError(DataTypeName(UInt8Type)); }
void TDBXValue::SetUInt8(std::uint8_t) { TypeError(DataTypeName(UInt8Type)); }
std::int16_t TDBXValue::GetInt16() { TypeError(DataTypeName(Int16Type)); }
void TDBXValue::SetInt16(std::int16_t) { TypeError(DataTypeName(Int16Type)); }
std::int32_t TDBXValue::GetInt32() { TypeError(DataTypeName(Int32Type)); }
void TDBXValue::SetInt32(std::int32_t) { TypeError(DataTypeName(Int32Type)); }
std::int64_t TDBXValue::GetInt64() { TypeError(DataTypeName(Int64Type)); }
void TDBXValue::SetInt64(std::int64_t) { TypeError(DataTypeName(Int64Type)); }
double TDBXValue::GetDouble() { TypeError(DataTypeName(DoubleType)); }
void TDBXValue::SetDouble(double) { TypeError(DataTypeName(DoubleType)); }
float TDBXValue::GetSingle() { TypeError(DataTypeName(SingleType)); }
void TDBXValue::SetSingle(float) { TypeError(DataTypeName(SingleType)); }
UString TDBXValue::GetBcd() { TypeError(DataTypeName(BcdType)); }
void TDBXValue::SetBcd(UStringView) { TypeError(DataTypeName(BcdType)); }
TSQLTimeStamp TDBXValue::GetTimeStamp() { TypeError(DataTypeName(TimeStampType)); }
void TDBXValue::SetTimeStamp(const TSQLTimeStamp&) { TypeError(DataTypeName(TimeStampType)); }
// Reading a date-time from another kind raises 27, while writing one raises the type error for the
// timestamp type.
TDateTime TDBXValue::GetAsDateTime() { NotImplemented(); }
void TDBXValue::SetAsDateTime(TDateTime) { TypeError(DataTypeName(TimeStampType)); }
void TDBXValue::SetAsCurrency(Currency) { TypeError(DataTypeName(BcdType)); }
void TDBXValue::SetAsVariant(const Variant&) { TypeError(DataTypeName(BytesType)); }
std::vector<std::uint8_t> TDBXValue::GetBytes() { TypeError(DataTypeName(BytesType)); }
void TDBXValue::SetBytes(std::span<const std::uint8_t>) { TypeError(DataTypeName(BytesType)); }
void TDBXValue::SetDBXReader(TDBXReader*, bool) { TypeError(DataTypeName(TableType)); }
TDBXReader* TDBXValue::GetDBXReader() { TypeError(DataTypeName(TableType)); }
std::string TDBXValue::GetJsonText() { TypeError(DataTypeName(JsonValueType)); }
void TDBXValue::SetJsonText(std::string_view) { TypeError(DataTypeName(JsonValueType)); }
void TDBXValue::SetCallbackValue(std::shared_ptr<TDBXCallback>) {
  TypeError(DataTypeName(CallbackType));
}
std::shared_ptr<TDBXCallback> TDBXValue::GetCallbackValue() { TypeError(DataTypeName(CallbackType)); }
// A kind that has no WriteTo override cannot be sent and raises 27.
void TDBXValue::WriteTo(TDBXRow&) { NotImplemented(); }

Variant TDBXValue::GetAsVariant() {
  // A null value of any kind reads as Null before its type is checked, so only a non-null value
  // that is not a stream raises.
  if (IsNull()) return Variant::Null();
  TypeError(DataTypeName(BytesType));
}

// ---- TDBXWritableValue

void TDBXWritableValue::SetNull() {
  // Setting null counts as a set, so the null is sent with later executions.
  TDBXValue::SetNull();
  FSetPending = true;
}

void TDBXWritableValue::MarkSet() {
  TDBXValue::MarkSet();
  FSetPending = true;
}

// ---- texts

UString TDBXAnsiStringValue::GetAnsiString() {
  // Refresh runs first, so a reply the row received since the last set is what the caller sees.
  Refresh();
  return FValue;
}
void TDBXAnsiStringValue::SetAnsiString(UStringView value) {
  FValue = UString(value);
  MarkSet();
}
void TDBXAnsiStringValue::ReadFrom(TDBXRow& row) { FValue = row.GetString(ValueType()); }
void TDBXAnsiStringValue::WriteTo(TDBXRow& row) { row.SetString(ValueType(), FValue); }

UString TDBXWideStringValue::GetWideString() {
  Refresh();
  return FValue;
}
UString TDBXWideStringValue::TakeWideString() {
  Refresh();
  // A text the caller set is copied, because it must remain to be sent again.
  if (IsSetPending()) return FValue;
  // Generation -1 makes the next getter reread the row, since FValue is emptied on the next line.
  ForgetRow();
  return std::exchange(FValue, {});
}
void TDBXWideStringValue::SetWideString(UStringView value) {
  FValue = UString(value);
  MarkSet();
}
// Currency is stored as decimal text; a scaled amount of 125000 becomes "12.5".
void TDBXWideStringValue::SetAsCurrency(Currency value) { SetWideString(CurrencyToDecimalText(value)); }
void TDBXWideStringValue::ReadFrom(TDBXRow& row) { FValue = row.GetString(ValueType()); }
void TDBXWideStringValue::WriteTo(TDBXRow& row) { row.SetString(ValueType(), FValue); }

// ---- Boolean and numbers

bool TDBXBooleanValue::GetBoolean() {
  Refresh();
  return FValue;
}
void TDBXBooleanValue::SetBoolean(bool value) {
  FValue = value;
  MarkSet();
}
void TDBXBooleanValue::ReadFrom(TDBXRow& row) { FValue = row.GetBoolean(ValueType()); }
void TDBXBooleanValue::WriteTo(TDBXRow& row) { row.SetBoolean(ValueType(), FValue); }

std::int64_t TDBXIntegerValue::Get() {
  Refresh();
  return FValue;
}
void TDBXIntegerValue::Set(std::int64_t value) {
  FValue = value;
  MarkSet();
}
void TDBXIntegerValue::ReadFrom(TDBXRow& row) { FValue = row.GetInt64(ValueType()); }
void TDBXIntegerValue::WriteTo(TDBXRow& row) {
  // Only the Int64 type uses the 64-bit setter. Int8, UInt8 and Int16 content goes through the
  // 32-bit one, narrowed from the 64-bit field.
  if (ValueType().DataType() == Int64Type) {
    row.SetInt64(ValueType(), FValue);
  } else {
    row.SetInt32(ValueType(), static_cast<std::int32_t>(FValue));
  }
}

std::int32_t TDBXInt32Value::GetInt32() {
  Refresh();
  return FValue;
}
void TDBXInt32Value::SetInt32(std::int32_t value) {
  FValue = value;
  MarkSet();
}
void TDBXInt32Value::SetAsCurrency(Currency value) {
  // This keeps the integer part only, truncated toward zero: scaled 125000 (12.5) gives 12, and
  // scaled -125000 gives -12.
  SetInt32(static_cast<std::int32_t>(value.scaled / 10000));
}
void TDBXInt32Value::ReadFrom(TDBXRow& row) {
  // The row value is read at 64 bits and narrowed to the 32-bit field.
  FValue = static_cast<std::int32_t>(row.GetInt64(ValueType()));
}
void TDBXInt32Value::WriteTo(TDBXRow& row) { row.SetInt32(ValueType(), FValue); }

double TDBXDoubleValue::GetDouble() {
  Refresh();
  return FValue;
}
void TDBXDoubleValue::SetDouble(double value) {
  FValue = value;
  MarkSet();
}
void TDBXDoubleValue::SetAsCurrency(Currency value) { SetDouble(value.to_double()); }
void TDBXDoubleValue::ReadFrom(TDBXRow& row) { FValue = row.GetDouble(ValueType()); }
void TDBXDoubleValue::WriteTo(TDBXRow& row) {
  // A double parameter of the single sub type travels in the single form.
  if (ValueType().SubType() == SingleType) {
    row.SetSingle(ValueType(), static_cast<float>(FValue));
  } else {
    row.SetDouble(ValueType(), FValue);
  }
}

float TDBXSingleValue::GetSingle() {
  Refresh();
  return FValue;
}
void TDBXSingleValue::SetSingle(float value) {
  FValue = value;
  MarkSet();
}
void TDBXSingleValue::ReadFrom(TDBXRow& row) { FValue = row.GetSingle(ValueType()); }
void TDBXSingleValue::WriteTo(TDBXRow& row) { row.SetSingle(ValueType(), FValue); }

UString TDBXBcdValue::GetBcd() {
  Refresh();
  return FValue;
}
void TDBXBcdValue::SetBcd(UStringView decimal_text) {
  FValue = UString(decimal_text);
  MarkSet();
}
// A scaled amount of -125000 is stored as "-12.5".
void TDBXBcdValue::SetAsCurrency(Currency value) { SetBcd(CurrencyToDecimalText(value)); }
void TDBXBcdValue::ReadFrom(TDBXRow& row) { FValue = row.GetString(ValueType()); }
void TDBXBcdValue::WriteTo(TDBXRow& row) { row.SetBcd(ValueType(), FValue); }

// ---- dates and times

TDateTime TDBXDateValue::GetAsDateTime() {
  Refresh();
  // The time of day is zero, so the result is midnight of the held date. A value never set or read
  // uses the field defaults.
  return encode_date_time(DateTimeParts{FYear, FMonth, FDay, 0, 0, 0, 0});
}
void TDBXDateValue::SetAsDateTime(TDateTime value) {
  const DateTimeParts parts = decode_date_time(value);
  FYear = parts.year;
  FMonth = parts.month;
  FDay = parts.day;
  MarkSet();
}
void TDBXDateValue::ReadFrom(TDBXRow& row) { row.GetDate(ValueType(), FYear, FMonth, FDay); }
void TDBXDateValue::WriteTo(TDBXRow& row) { row.SetDate(ValueType(), FYear, FMonth, FDay); }

TDateTime TDBXTimeValue::GetAsDateTime() {
  Refresh();
  // The result is a fraction of a day of 86,400,000 ms; 43,200,000 ms gives 0.5.
  return TDateTime{static_cast<double>(FMilliseconds) / 86'400'000.0};
}
void TDBXTimeValue::SetAsDateTime(TDateTime value) {
  const DateTimeParts parts = decode_date_time(value);
  // The date part is dropped. 01:02:03.004 gives ((1*60+2)*60+3)*1000+4 = 3,723,004 ms.
  FMilliseconds = ((parts.hour * 60 + parts.minute) * 60 + parts.second) * 1000 + parts.millisecond;
  MarkSet();
}
void TDBXTimeValue::ReadFrom(TDBXRow& row) { FMilliseconds = row.GetTime(ValueType()); }
void TDBXTimeValue::WriteTo(TDBXRow& row) { row.SetTime(ValueType(), FMilliseconds); }

TSQLTimeStamp TDBXTimeStampValue::GetTimeStamp() {
  Refresh();
  return FValue;
}
void TDBXTimeStampValue::SetTimeStamp(const TSQLTimeStamp& value) {
  FValue = value;
  MarkSet();
}
TDateTime TDBXTimeStampValue::GetAsDateTime() {
  // This goes through GetTimeStamp so that Refresh runs first.
  const TSQLTimeStamp stamp = GetTimeStamp();
  if (stamp == TSQLTimeStamp{}) return TDateTime{0.0};  // never held a timestamp
  // fractions is passed as the milliseconds, matching DateTimeToSQLTimeStamp, which stores
  // milliseconds there.
  return encode_date_time(DateTimeParts{stamp.year, stamp.month, stamp.day, stamp.hour,
                                        stamp.minute, stamp.second,
                                        static_cast<int>(stamp.fractions)});
}
void TDBXTimeStampValue::SetAsDateTime(TDateTime value) { SetTimeStamp(DateTimeToSQLTimeStamp(value)); }
void TDBXTimeStampValue::ReadFrom(TDBXRow& row) { FValue = row.GetTimeStamp(ValueType()); }
void TDBXTimeStampValue::WriteTo(TDBXRow& row) { row.SetTimeStamp(ValueType(), FValue); }

// ---- bytes and streams

std::unique_ptr<ByteSource> TDBXByteArrayValue::TakeStream() { return std::move(FStream); }

std::vector<std::uint8_t> TDBXByteArrayValue::GetBytes() {
  Refresh();
  // A null value reads as empty without draining any pending row stream.
  if (HeldNull()) return {};
  // The first read after ReadFrom drains the row's stream into FBytes. Later reads return that
  // copy, because the stream can be taken only once.
  if (auto stream = TakeStream()) FBytes = ReadAll(*stream);
  return FBytes;
}
void TDBXByteArrayValue::SetBytes(std::span<const std::uint8_t> value) {
  // An untaken row stream is dropped so that neither GetBytes nor WriteTo replaces the set bytes
  // with it.
  FStream.reset();
  FBytes.assign(value.begin(), value.end());
  MarkSet();
}
void TDBXByteArrayValue::ReadFrom(TDBXRow& row) {
  // The bytes are cleared so stale content is not returned; the new stream is drained only on
  // demand.
  FBytes.clear();
  FStream = row.GetStream(ValueType());
}
void TDBXByteArrayValue::WriteTo(TDBXRow& row) {
  // A row stream that was never read is drained here so that it is sent as bytes.
  if (auto stream = TakeStream()) FBytes = ReadAll(*stream);
  row.SetStream(ValueType(), FBytes);
}

Variant TDBXStreamValue::GetAsVariant() {
  Refresh();
  if (HeldNull()) return Variant::Null();
  // The content is decoded once. ReadFrom and MarkSet reset FDecoded, so new content is decoded
  // afresh.
  if (!FDecoded) {
    // The stream is decoded straight from the row, without a copy.
    if (auto stream = TakeStream()) {
      FDecoded = ReadOleVariant(*stream);
    } else {
      // When no stream is pending, because GetBytes took it or the caller set bytes, the held
      // bytes are decoded instead.
      FDecoded = ReadOleVariant(std::span<const std::uint8_t>(Held()));
    }
  }
  return *FDecoded;
}
void TDBXStreamValue::SetAsVariant(const Variant& value) {
  // A null variant makes the value null rather than encoding a Null, so HeldNull and IsNull report
  // it.
  if (value.is_null()) {
    SetNull();
    return;
  }
  SetBytes(WriteOleVariant(value));
}
void TDBXStreamValue::ReadFrom(TDBXRow& row) {
  // This is reset before the new content arrives, so a cached decode of the old content is not
  // returned.
  FDecoded.reset();
  TDBXByteArrayValue::ReadFrom(row);
}
void TDBXStreamValue::MarkSet() {
  // SetBytes reaches this override through MarkSet, so new bytes from a caller also drop the
  // cached decode.
  FDecoded.reset();
  TDBXByteArrayValue::MarkSet();
}

// ---- readers

TDBXReaderValue::~TDBXReaderValue() = default;

// The reader is freed only if owned; a borrowed reader is just forgotten.
void TDBXReaderValue::Release() {
  FOwnedReader.reset();
  FReader = nullptr;
}
void TDBXReaderValue::SetNull() {
  Release();
  TDBXWritableValue::SetNull();
  // The generation is recorded as at a set, so GetDBXReader ignores the row's table until an
  // execution advances the generation.
  if (TDBXRow* row = ValueType().Row()) FSetGeneration = row->Generation();
}
void TDBXReaderValue::SetDBXReader(TDBXReader* reader, bool owns_reader) {
  if (!reader) {
    SetNull();
    return;
  }
  // For the same pointer, ownership is dropped without deleting, because resetting would free the
  // object about to be stored. The next lines take ownership again only when owns_reader is true.
  if (reader == FReader) {
    (void)FOwnedReader.release();  // the same reader: owned as told now
  } else {
    // A different reader replaces the old one, and the old one is freed if it was owned.
    Release();
  }
  FReader = reader;
  if (owns_reader) FOwnedReader.reset(reader);
  MarkSet();
  if (TDBXRow* row = ValueType().Row()) FSetGeneration = row->Generation();
}
TDBXReader* TDBXReaderValue::GetDBXReader() {
  Refresh();
  TDBXRow* row = ValueType().Row();
  // A differing generation means an execution moved the row on since the last set, so a table the
  // row attached takes precedence. If none is attached, the caller's reader is returned.
  if (row && row->Generation() != FSetGeneration) {
    if (TDBXReader* attached = row->GetReader(ValueType())) return attached;
  }
  return FReader;
}
// FReader is dereferenced, which relies on WriteTo being called only for a set, non-null value.
void TDBXReaderValue::WriteTo(TDBXRow& row) { row.SetReader(ValueType(), *FReader); }

std::string TDBXJsonValue::GetJsonText() {
  Refresh();
  return FValue;
}
void TDBXJsonValue::SetJsonText(std::string_view json_text) {
  FValue = std::string(json_text);
  MarkSet();
}
void TDBXJsonValue::ReadFrom(TDBXRow& row) { FValue = row.GetJson(ValueType()); }
void TDBXJsonValue::WriteTo(TDBXRow& row) { row.SetJson(ValueType(), FValue); }

void TDBXCallbackValue::SetNull() {
  // The callback is dropped first so that this value no longer keeps it alive.
  FCallback.reset();
  TDBXWritableValue::SetNull();
}
void TDBXCallbackValue::SetCallbackValue(std::shared_ptr<TDBXCallback> callback) {
  if (!callback) {
    SetNull();
    return;
  }
  FCallback = std::move(callback);
  MarkSet();
}
// The row is told only whether a callback is present, not given the object.
void TDBXCallbackValue::WriteTo(TDBXRow& row) { row.SetCallback(ValueType(), FCallback != nullptr); }

// ---- creation

std::unique_ptr<TDBXValue> CreateValue(TDBXValueType& type) {
  const std::int32_t data_type = type.DataType();
  // Unknown types get a value without accessors, before the row is consulted.
  if (data_type == UnknownType) return std::make_unique<TDBXNullValue>(type);
  if (TDBXRow* row = type.Row()) {
    // A row may supply its own value object. The default TDBXRow returns null, leaving the choice
    // to the switch below.
    if (auto own = row->CreateCustomValue(type)) return own;
  }
  switch (data_type) {
    case AnsiStringType: return std::make_unique<TDBXAnsiStringValue>(type);
    case DateType: return std::make_unique<TDBXDateValue>(type);
    case BlobType:
    case BytesType:
    case VarBytesType:
    case AdtType:
    case ArrayType:
      // Memo subtypes of these byte kinds become text values, ANSI or UTF-16 by subtype; any other
      // subtype becomes a stream value.
      if (IsAnsiMemo(data_type, type.SubType())) return std::make_unique<TDBXAnsiStringValue>(type);
      if (IsWideMemo(data_type, type.SubType())) return std::make_unique<TDBXWideStringValue>(type);
      return std::make_unique<TDBXStreamValue>(type);
    case BooleanType: return std::make_unique<TDBXBooleanValue>(type);
    case Int16Type: return std::make_unique<TDBXInt16Value>(type);
    case Int32Type: return std::make_unique<TDBXInt32Value>(type);
    case DoubleType: return std::make_unique<TDBXDoubleValue>(type);
    case BcdType:
    case CurrencyType: return std::make_unique<TDBXBcdValue>(type);
    case TimeType: return std::make_unique<TDBXTimeValue>(type);
    case DateTimeType:
    case TimeStampType: return std::make_unique<TDBXTimeStampValue>(type);
    case Int64Type: return std::make_unique<TDBXInt64Value>(type);
    case TableType: return std::make_unique<TDBXReaderValue>(type);
    case WideStringType: return std::make_unique<TDBXWideStringValue>(type);
    case SingleType: return std::make_unique<TDBXSingleValue>(type);
    case Int8Type: return std::make_unique<TDBXInt8Value>(type);
    case UInt8Type: return std::make_unique<TDBXUInt8Value>(type);
    case ObjectType:
    case VariantType: return std::make_unique<TDBXStreamValue>(type);
    case CursorType:
    case DBXConnectionType:
    case TimeStampOffsetType:
    case JsonValueType: return std::make_unique<TDBXJsonValue>(type);
    case CallbackType: return std::make_unique<TDBXCallbackValue>(type);
    default: break;
  }
  // This is reached only for a data type the switch does not list. The context hears of it before
  // the throw.
  const UString message = u"Unexpected data type " + to_ustring(data_type);
  if (const TDBXContext* context = type.Context()) context->Error(3, message);
  throw TDBXError(3, message);
}

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
  const DateTimeParts parts = decode_date_time(value);
  // The milliseconds are passed as the fractions, which TDBXTimeStampValue::GetAsDateTime reads
  // back as milliseconds.
  return ToSQLTimeStamp(parts, static_cast<std::uint32_t>(parts.millisecond));
}

UString CurrencyToDecimalText(Currency value) {
  const bool negative = value.scaled < 0;
  // Negating in unsigned arithmetic keeps even the most negative amount representable, where
  // negating the signed value would overflow.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value.scaled)
                                           : static_cast<std::uint64_t>(value.scaled);
  UString text = negative ? u"-" : u"";
  // The integer part: scaled 125000 gives 12.
  text += to_ustring_unsigned(magnitude / 10000);
  std::uint64_t fraction = magnitude % 10000;
  // A whole amount gets no decimal point, so scaled 120000 gives "12".
  if (fraction != 0) {
    UString digits = to_ustring_unsigned(fraction);
    // Padding to four digits puts the digits in the right places: fraction 5 becomes "0005".
    // Trailing zeros are then removed, so fraction 1050 gives "105" and scaled 1050 reads "0.105".
    digits.insert(0, 4 - digits.size(), u'0');
    while (digits.back() == u'0') digits.pop_back();
    text += u'.';
    text += digits;
  }
  return text;
}

// ---- TDBXRow: what a row without these kinds of value does

namespace {

// The base TDBXRow raises 27 for callbacks and JSON, so a value of those kinds reaches the row
// only if the row overrides these methods.
[[noreturn]] void raise_not_implemented() { throw TDBXError(27, u"Feature not implemented"); }

}  // namespace

// Null means no custom value, so CreateValue falls back to its switch.
std::unique_ptr<TDBXValue> TDBXRow::CreateCustomValue(TDBXValueType&) { return nullptr; }

void TDBXRow::SetCallback(const TDBXValueType&, bool) { raise_not_implemented(); }

void TDBXRow::SetJson(const TDBXValueType&, std::string_view) { raise_not_implemented(); }

std::string TDBXRow::GetJson(const TDBXValueType&) { raise_not_implemented(); }

// No table is attached, so TDBXReaderValue::GetDBXReader returns the caller's reader.
TDBXReader* TDBXRow::GetReader(const TDBXValueType&) { return nullptr; }

// ---- TDBXReader

std::int32_t TDBXReader::GetOrdinal(UStringView name) {
  // This is a linear search with an ASCII case-insensitive match. The first of any duplicate names
  // wins, and -1 means no column matched.
  for (std::int32_t i = 0; i < ColumnCount(); ++i) {
    if (equals_ascii_ci(ValueType(i).Name(), name)) return i;
  }
  return -1;
}

void RaiseInvalidOrdinal(std::int32_t ordinal) {
  throw TDBXError(8, u"Invalid Ordinal:  " + to_ustring(ordinal));
}

}  // namespace wardenix
