/*
 * Finds one key's value in INI text, taken either from a byte buffer or from a file read in 64 KiB
 * chunks. LineSplitter detects a byte-order mark from the first bytes and decodes UTF-16 pairs, or
 * else decodes each line as UTF-8 with a byte-for-byte fallback. It cuts lines at CR, LF or CR LF
 * and hands each one to LookUp. LookUp tracks the current section and stops the read at the first
 * matching key, comparing section and key names case-insensitively in ASCII. unread_file_problem
 * explains why a file gave no value.
 */
#include "supervisor/ini_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace wardenix {
namespace {

// Lines longer than this keep only their start: enough for any key and the
// longest value that can be returned.
constexpr std::size_t kMaxLineLength = 64 * 1024;

// Finds the value while lines arrive one by one, so that a file of any size
// is read in one pass with bounded memory.
class LookUp {
 public:
  LookUp(UStringView section, UStringView key) : section_(section), key_(key) {}

  // Returns false once the value has been found. `number` counts from 1.
  bool line(UStringView raw, std::size_t number) {
    const UString text = trim(raw);
    if (text.empty()) return true;
    if (text[0] == u'[') {
      const auto close = text.find(u']');
      // A header without ']' takes the rest of the line as its name, while "[Main]x" gives "Main"
      // because the length is close - 1 = 4.
      const UString name = trim(UStringView(text).substr(1, close == UString::npos
                                                                ? UString::npos
                                                                : close - 1));
      // Every header resets in_section_, so a section name that appears again is searched again.
      in_section_ = equals_ascii_ci(name, section_);
      return true;
    }
    // Keys before any header are never matched. A comment's ';' counts only after the line is
    // trimmed.
    if (!in_section_ || text[0] == u';') return true;
    const auto equals = text.find(u'=');
    const UString name = trim(UStringView(text).substr(0, equals));
    if (!equals_ascii_ci(name, key_)) return true;
    // A line without '=' whose whole text matches the key yields an empty value.
    UString value = equals == UString::npos ? UString() : trim(UStringView(text).substr(equals + 1));
    // One pair of matching quotes is stripped, so "a b" in quotes gives a b, while a lone opening
    // quote stays.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (value.size() > IniFile::kMaxValueLength) value.resize(IniFile::kMaxValueLength);
    found_ = std::move(value);
    found_line_ = number;
    return false;
  }

  const std::optional<UString>& found() const { return found_; }
  std::size_t found_line() const { return found_line_; }

 private:
  UStringView section_;
  UStringView key_;
  bool in_section_ = false;
  std::optional<UString> found_;
  std::size_t found_line_ = 0;
};

// Cuts a byte stream into decoded lines. Without a byte-order mark a line is
// taken as UTF-8 when it is valid UTF-8 and byte for byte otherwise.
class LineSplitter {
 public:
  explicit LineSplitter(LookUp& lookup) : lookup_(lookup) {}

  // Returns false once the lookup is done.
  bool feed(std::string_view bytes) {
    std::size_t i = 0;
    if (!encoding_) {
      pending_.append(bytes);
      // Waits for 3 bytes, the longest mark. An empty feed forces detection with whatever is held,
      // so a short buffer is still decoded.
      if (pending_.size() < 3 && !bytes.empty()) return true;
      detect_encoding();
      std::string start = std::move(pending_);
      pending_.clear();
      return feed_bytes(start, i);
    }
    return feed_bytes(bytes, i);
  }

  void finish() {
    if (!encoding_) {
      detect_encoding();
      std::string start = std::move(pending_);
      pending_.clear();
      std::size_t i = 0;
      // If the value is found within the held bytes, the unfinished last line is not passed on;
      // otherwise end_line passes it on even without a line break.
      if (!feed_bytes(start, i)) return;
    }
    end_line();
  }

  IniEncoding encoding() const { return encoding_.value_or(IniEncoding::NoMark); }

 private:
  void detect_encoding() {
    const auto starts = [&](std::string_view mark) { return pending_.starts_with(mark); };
    if (starts("\xEF\xBB\xBF")) {
      encoding_ = IniEncoding::Utf8Mark;
      pending_.erase(0, 3);
    } else if (starts("\xFF\xFE")) {
      encoding_ = IniEncoding::Utf16LE;
      pending_.erase(0, 2);
    } else if (starts("\xFE\xFF")) {
      encoding_ = IniEncoding::Utf16BE;
      pending_.erase(0, 2);
    } else {
      encoding_ = IniEncoding::NoMark;
    }
  }

  bool feed_bytes(std::string_view bytes, std::size_t& i) {
    const bool wide = *encoding_ == IniEncoding::Utf16LE || *encoding_ == IniEncoding::Utf16BE;
    for (; i < bytes.size(); ++i) {
      if (wide) {
        // A lone first byte waits in half_ across feeds, and an odd final byte is never used.
        if (!half_) {
          half_ = static_cast<unsigned char>(bytes[i]);
          continue;
        }
        const unsigned first = *half_;
        const unsigned second = static_cast<unsigned char>(bytes[i]);
        half_.reset();
        // Bytes 0x41 0x00 give 'A' in little-endian order, while big-endian reads the same pair as
        // 0x4100.
        const auto c = static_cast<char16_t>(*encoding_ == IniEncoding::Utf16LE
                                                 ? first | (second << 8)
                                                 : (first << 8) | second);
        if (!take(c)) return false;
      } else if (!take(static_cast<char16_t>(static_cast<unsigned char>(bytes[i])))) {
        return false;
      }
    }
    return true;
  }

  // For byte encodings each char16_t holds one raw byte until the line ends.
  bool take(char16_t c) {
    // after_cr_ persists across feeds, so a CR LF split between two chunks still ends only one
    // line.
    const bool after_cr = after_cr_;
    after_cr_ = c == u'\r';
    if (c == u'\n' && after_cr) return true;  // the end of a CR LF line
    if (c == u'\n' || c == u'\r') return end_line();
    // Characters past kMaxLineLength are dropped, but the line still ends at its own break.
    if (line_.size() < kMaxLineLength) line_.push_back(c);
    return true;
  }

  bool end_line() {
    // Empty lines advance the count too, so found_line gives the line's position in the file,
    // counting from 1.
    ++number_;
    bool more = true;
    if (!line_.empty()) {
      if (*encoding_ == IniEncoding::NoMark || *encoding_ == IniEncoding::Utf8Mark) {
        // Each unit holds one raw byte here. Rebuilding the bytes per line lets one invalid line
        // fall back to Latin-1 without affecting the rest.
        std::string raw(line_.size(), '\0');
        for (std::size_t k = 0; k < line_.size(); ++k) raw[k] = static_cast<char>(line_[k]);
        const UString text = is_valid_utf8(raw) ? from_utf8(raw) : from_latin1(raw);
        more = lookup_.line(text, number_);
      } else {
        more = lookup_.line(line_, number_);
      }
    }
    line_.clear();
    return more;
  }

  LookUp& lookup_;
  std::optional<IniEncoding> encoding_;
  std::size_t number_ = 0;
  bool after_cr_ = false;
  std::string pending_;
  std::optional<unsigned> half_;
  UString line_;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::unique_ptr<std::FILE, FileCloser> open_for_reading(const UString& path) {
#ifdef _WIN32
  // On Windows wchar_t is 16 bits, so each UTF-16 unit copies across unchanged.
  const std::wstring wide(path.begin(), path.end());
  return std::unique_ptr<std::FILE, FileCloser>(_wfopen(wide.c_str(), L"rb"));
#else
  return std::unique_ptr<std::FILE, FileCloser>(std::fopen(to_utf8(path).c_str(), "rb"));
#endif
}

}  // namespace

UString unread_file_problem(const UString& path) {
  std::error_code error;
  const auto status = std::filesystem::status(std::filesystem::path(path), error);
  // A missing file is tested first and gives an empty text, meaning there is no problem to name.
  if (status.type() == std::filesystem::file_type::not_found) return {};
  if (error) return from_utf8(error.message());
  // Opening one succeeds on some systems and fails with a misleading reason
  // on others: it is named as what it is.
  if (status.type() == std::filesystem::file_type::directory) {
    return u"it is a directory, not a file";
  }
  // errno is cleared so that a failed open which leaves it unset gives the generic text.
  errno = 0;
  const auto opened = open_for_reading(path);
  if (!opened) return errno ? from_utf8(std::strerror(errno)) : UString(u"it cannot be opened");
  return u"it cannot be read";  // opened now, yet its reading failed
}

IniLookup look_up_ini_value(std::string_view bytes, UStringView section, UStringView key) {
  LookUp lookup(section, key);
  LineSplitter splitter(lookup);
  // finish runs only when the feed did not already find the value, so that a last line without a
  // break still gets looked at.
  if (splitter.feed(bytes)) splitter.finish();
  return {lookup.found(), lookup.found_line(), true, splitter.encoding()};
}

UString read_ini_value(std::string_view bytes, UStringView section, UStringView key,
                       UStringView default_value) {
  return look_up_ini_value(bytes, section, key).value.value_or(UString(default_value));
}

IniLookup IniFile::Look(UStringView section, UStringView key) const {
  const auto file = open_for_reading(path_);
  if (!file) return {};
  LookUp lookup(section, key);
  LineSplitter splitter(lookup);
  char buffer[64 * 1024];
  bool more = true;
  while (more) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    // A read of 0 bytes ends the loop, and ferror then tells a read error apart from end of file.
    if (n == 0) break;
    more = splitter.feed(std::string_view(buffer, n));
  }
  // A read error before the value is found gives the empty result, just as a failed open does.
  // Once the value is found, the read has already stopped.
  if (more && std::ferror(file.get())) return {};
  if (more) splitter.finish();
  return {lookup.found(), lookup.found_line(), true, splitter.encoding()};
}

UString IniFile::ReadString(UStringView section, UStringView key,
                            UStringView default_value) const {
  return Look(section, key).value.value_or(UString(default_value));
}

}  // namespace wardenix
