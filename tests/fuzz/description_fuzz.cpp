// README text to the long description: the Markdown path (rendered, then
// reformatForControl) and the plain-text path (reformatForControl alone),
// then on into the spec file.
// Properties: the control format has no empty line (an empty line is
// " ."), every line begins with one blank and has no trailing blank, and
// the text ends with a line feed; undoing the control format and redoing
// it changes nothing for a text without list items and "." lines (both
// "." and an empty line are " ."); what reaches the spec file passes the
// rpm reading of the spec target (rpm_model.h).
#include "metadata/description.h"
#include "fuzz_support.h"
#include "formats/markdown_text.h"
#include "rpm_model.h"
#include "spec/writer.h"

using namespace quarnel;
using quarnel::fuzz::check;
using quarnel::fuzz::shown;

namespace {

// A line "." and an empty line have one control form, " .".
bool hasDotLine(std::string_view text) {
  for (std::string_view line : quarnel::fuzz::linesOf(text)) {
    while (line.ends_with(' ')) line.remove_suffix(1);
    if (line == ".") return true;
  }
  return false;
}

bool hasListItem(std::string_view text) {
  for (std::string_view line : quarnel::fuzz::linesOf(text)) {
    if (line.starts_with(" * ")) return true;
    size_t digits = 0;
    while (1 + digits < line.size() && line[1 + digits] >= '0' && line[1 + digits] <= '9') ++digits;
    if (line.starts_with(' ') && digits > 0 && line.substr(1 + digits).starts_with(". ")) return true;
  }
  return false;
}

void checkControlFormat(const std::string& control, std::string_view from) {
  check(control.ends_with("\n"), "the control text ends with a line feed", shown(from));
  std::string_view body(control.data(), control.size() - 1);
  for (std::string_view line : quarnel::fuzz::linesOf(body)) {
    check(line.size() >= 2 && line[0] == ' ', "control lines begin with a blank and are not empty",
          shown(line) + " from " + shown(from));
    check(!line.ends_with(' '), "control lines have no trailing blank", shown(line));
  }
}

void checkRoundTrip(std::string_view raw) {
  std::string control = reformatForControl(raw);
  checkControlFormat(control, raw);
  std::string plain = convertLongDescriptionForRPM(control);
  if (!hasListItem(plain) && !hasDotLine(raw)) {
    std::string again = reformatForControl(plain);
    if (again != control) {
      auto a = quarnel::fuzz::linesOf(control), b = quarnel::fuzz::linesOf(again);
      size_t i = 0;
      while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
      check(false, "redoing the control format changes nothing",
            "line " + std::to_string(i) + ": " + shown(i < a.size() ? a[i] : "(none)") + " became " +
                shown(i < b.size() ? b[i] : "(none)"));
    }
  }
  quarnel::fuzz::checkRpmText(rpmDescriptionBody(plain), "long description");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  checkRoundTrip(text);
  Result<std::string> described = markdownToLongDescription(text);
  if (described) {
    checkControlFormat(*described, text);
    quarnel::fuzz::checkRpmText(rpmDescriptionBody(convertLongDescriptionForRPM(*described)), "long description");
    checkRoundTrip(convertLongDescriptionForRPM(*described));
  }
  return 0;
}
