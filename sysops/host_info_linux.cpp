/*
 * Answers the host facts on Linux: the executable from the /proc/self/exe link, file dates from
 * stat reduced to the two-second file system date, a version compiled into the program, and date
 * and time formats from the user's LC_TIME locale, rewritten by convert_strftime into the
 * program's patterns with their separators picked out.
 */
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "sysops/host_info.h"

namespace wardenix {
namespace {

// Turns a strftime date or time format into the program's pattern language:
// the first separator becomes the date ("/") or time (":") separator, other
// literal text is quoted.
UString convert_strftime(std::string_view fmt, char16_t separator_mark, char16_t& separator) {
  UString out;
  bool separator_found = false;
  // Example: "%d.%m.%Y" gives "dd/mm/yyyy" with '.' as separator, and "%H:%M:%S" gives "hh:nn:ss"
  // with ':'; a '%' that ends the format is handled as literal text below.
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c == '%' && i + 1 < fmt.size()) {
      char conversion = fmt[++i];
      // The E and O modifiers only choose other digits or eras, so the conversion after them is
      // read instead: "%Ey" gives "yy".
      if ((conversion == 'E' || conversion == 'O') && i + 1 < fmt.size()) conversion = fmt[++i];
      switch (conversion) {
        case 'd': out += u"dd"; break;
        case 'e': out += u"d"; break;
        case 'm': out += u"mm"; break;
        case 'y': out += u"yy"; break;
        case 'Y': case 'G': out += u"yyyy"; break;
        case 'H': out += u"hh"; break;
        case 'k': out += u"h"; break;
        case 'I': out += u"hh"; break;
        case 'l': out += u"h"; break;
        case 'M': out += u"nn"; break;
        case 'S': out += u"ss"; break;
        case 'p': case 'P': out += u"ampm"; break;
        case 'D': out += u"mm/dd/yy"; break;
        case 'F': out += u"yyyy'-'mm'-'dd"; break;
        case 'T': out += u"hh:nn:ss"; break;
        case 'R': out += u"hh:nn"; break;
        case 'r': out += u"hh:nn:ss ampm"; break;
        case '%': out += u"'%'"; break;
        default: break;  // names of days and months, time zones: left out
      }
      continue;
    }
    const char16_t ch = static_cast<unsigned char>(c);
    // Only the first literal that is not a blank becomes the separator; later copies of it are
    // written as the mark too, while blanks and any other literal are quoted, so a blank comes out
    // as "' '".
    if (!separator_found && ch != u' ') {
      separator_found = true;
      separator = ch;
      out.push_back(separator_mark);
    } else if (separator_found && ch == separator) {
      out.push_back(separator_mark);
    } else {
      out += u"'";
      out.push_back(ch);
      out += u"'";
    }
  }
  return out;
}

class PosixHostInfo final : public HostInfo {
 public:
  UString executable_path() override {
    std::string buffer(4096, '\0');
    // readlink adds no terminating zero, so the length it returns sizes the string; a failure
    // gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    buffer.resize(static_cast<std::size_t>(n));
    return from_utf8(buffer);
  }

  FileDate file_date(UStringView path) override {
    struct stat st {};
    if (::stat(to_utf8(path).c_str(), &st) != 0) return {std::nullopt, errno};
    if (S_ISDIR(st.st_mode)) return {std::nullopt, EISDIR};
    return {to_file_system_date(local_parts_from_unix(st.st_mtime, 0)), 0};
  }

  std::optional<UString> executable_version() override {
    // No version resource on this platform: the version compiled in.
    return from_utf8(WARDENIX_VERSION_TEXT);
  }

  FormatSettings format_settings() override {
    FormatSettings fs;
    // An empty locale name takes LC_TIME from the environment; the C locale is tried next, and
    // with neither the defaults of FormatSettings are returned.
    locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) {
      loc = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }
    if (loc == static_cast<locale_t>(nullptr)) return fs;
    fs.short_date_format = convert_strftime(::nl_langinfo_l(D_FMT, loc), u'/', fs.date_separator);
    fs.long_time_format = convert_strftime(::nl_langinfo_l(T_FMT, loc), u':', fs.time_separator);
    const UString am = from_utf8(::nl_langinfo_l(AM_STR, loc));
    const UString pm = from_utf8(::nl_langinfo_l(PM_STR, loc));
    // Locales with a 24-hour clock often give empty AM and PM texts, which keep the defaults; all
    // texts are read before freelocale, which ends the life of what nl_langinfo_l returned.
    if (!am.empty()) fs.time_am = am;
    if (!pm.empty()) fs.time_pm = pm;
    ::freelocale(loc);
    return fs;
  }
};

}  // namespace

std::unique_ptr<HostInfo> make_platform_host_info() { return std::make_unique<PosixHostInfo>(); }

}  // namespace wardenix
