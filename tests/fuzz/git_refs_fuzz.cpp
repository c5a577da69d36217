// The ref-list readers on any bytes, in all three forms (the input's first
// byte picks the form). Properties: every ref kept has a valid object name
// and a valid ref name beginning with an asked-for prefix, never a peeled
// one; no more than the bound are kept; what is kept, written back in the
// same form, reads back the same; the time is linear.
#include <string>
#include <vector>

#include "formats/git_refs.h"
#include "fuzz_support.h"

using namespace quarnel;
using quarnel::fuzz::check;
using quarnel::fuzz::shown;

namespace {

const std::vector<std::string> kPrefixes = {"refs/tags/", "HEAD"};

void checkRefs(const std::vector<GitRef>& refs, std::string_view input) {
  check(refs.size() <= kMaxListedRefs, "the kept refs are bounded");
  for (const auto& ref : refs) {
    check(isValidObjectName(ref.hash), "a kept hash is an object name", shown(ref.hash));
    check(isValidRefName(ref.name), "a kept name is a ref name", shown(ref.name));
    check(ref.name.starts_with("refs/tags/") || ref.name.starts_with("HEAD"), "a kept name was asked for",
          shown(ref.name));
    check(!ref.name.ends_with("^{}"), "no peeled entry is kept", shown(std::string(input)));
  }
}

std::string asLsRefs(const std::vector<GitRef>& refs) {
  std::string out;
  for (const auto& ref : refs) out += pktLine(ref.hash + " " + ref.name + "\n");
  return out + "0000";
}

std::string asDumb(const std::vector<GitRef>& refs) {
  std::string out;
  for (const auto& ref : refs) out += ref.hash + "\t" + ref.name + "\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const double start = quarnel::fuzz::nowMs();
  switch (data[0] % 3) {
    case 0: {
      auto ad = readGitAdvertisement(input, kPrefixes);
      if (!ad) break;
      check(ad->version == 0 || ad->version == 1 || ad->version == 2, "a known version");
      checkRefs(ad->refs, input);
      check(ad->version != 2 || ad->refs.empty(), "version 2 lists no refs in its first answer");
      break;
    }
    case 1: {
      auto refs = readLsRefsAnswer(input, kPrefixes);
      if (!refs) break;
      checkRefs(*refs, input);
      auto again = readLsRefsAnswer(asLsRefs(*refs), kPrefixes);
      check(again.ok() && *again == *refs, "an ls-refs answer written back reads back the same", shown(std::string(input)));
      break;
    }
    default: {
      auto refs = readDumbRefs(input, kPrefixes);
      if (refs) {
        checkRefs(*refs, input);
        auto again = readDumbRefs(asDumb(*refs), kPrefixes);
        check(again.ok() && *again == *refs, "a static list written back reads back the same",
              shown(std::string(input)));
      }
      auto head = readDumbHead(input);
      if (head) check(head->hash.empty() ? isValidRefName(head->name) : isValidObjectName(head->hash), "HEAD is valid");
      break;
    }
  }
  check(quarnel::fuzz::nowMs() - start < 200 + static_cast<double>(size) / 10, "the readers are linear");
  return 0;
}
