/*
 * Parses the ref lists of git servers, in packets or as tab-separated lines, and the content of a
 * HEAD file, and frames single packets for sending. The packet readers share a view `rest`, from
 * which nextPacket cuts one packet per call until a flush ends the list. Each ref found goes
 * through splitRef and then keep, which checks the hash, filters by prefix and name, and bounds
 * the list. A version 2 advertisement yields capabilities instead of refs; readLsRefsAnswer reads
 * the refs of that protocol. Names and hashes are views into the body until keep copies them.
 */
#include "formats/git_refs.h"

#include <optional>

namespace quarnel {

namespace {

constexpr size_t kMaxPacket = 65520;  // the length field counts its own four bytes
constexpr std::string_view kZeroSha1 = "0000000000000000000000000000000000000000";

Error listError(const std::string& what) { return makeError("invalid ref list: " + what); }

enum class PacketKind { data, flush, delim, responseEnd };

struct Packet {
  PacketKind kind = PacketKind::flush;
  std::string_view payload;  // without a final line feed
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The server's own message reaches a terminal: control characters go.
std::string withoutControls(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  }
  return out;
}

// The next packet of `rest`, which it leaves after it.
Result<Packet> nextPacket(std::string_view& rest) {
  // A list has to end in a flush packet, so running out of input here is an error and a truncated
  // body never passes for a short list.
  if (rest.size() < 4) return listError(rest.empty() ? "it ends before its flush packet" : "a cut-off packet length");
  size_t length = 0;
  for (int i = 0; i < 4; ++i) {
    int v = hexValue(rest[i]);
    if (v < 0) return listError("a packet length that is not hexadecimal");
    length = length * 16 + static_cast<size_t>(v);
  }
  Packet p;
  // Lengths below 4 cannot count their own four digits. 0, 1 and 2 are special packets without
  // payload, 3 has no meaning, and 4 is a data packet with an empty payload.
  if (length < 4) {
    if (length == 3) return listError("a packet length of 3");
    p.kind = length == 0 ? PacketKind::flush : length == 1 ? PacketKind::delim : PacketKind::responseEnd;
    rest.remove_prefix(4);
    return p;
  }
  if (length > kMaxPacket) return listError("a packet over 65520 bytes");
  // Has to come before the cuts below, as remove_prefix past the end of a view is undefined.
  if (length > rest.size()) return listError("a cut-off packet");
  p.kind = PacketKind::data;
  // A packet "0007ab" with a line feed has length 7, so its payload is three bytes and "ab"
  // remains once the line feed is dropped.
  p.payload = rest.substr(4, length - 4);
  rest.remove_prefix(length);
  if (p.payload.ends_with('\n')) p.payload.remove_suffix(1);
  // Handled here so that an error packet at any place in a list fails the read, and no caller has
  // to look for it.
  if (p.payload.starts_with("ERR ")) return makeError("remote error: " + withoutControls(p.payload.substr(4)));
  return p;
}

// An empty list of prefixes matches nothing, while an empty prefix matches every name.
bool wanted(std::string_view name, const std::vector<std::string>& prefixes) {
  for (const auto& prefix : prefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// Adds the ref `hash` `name` to `kept` when it is asked for; an error for
// a hash that is none or a list over the bound.
Status keep(std::string_view hash, std::string_view name, const std::vector<std::string>& prefixes,
            std::vector<GitRef>& kept) {
  // The hash is checked before the filter, so a malformed one fails the whole list even on a ref
  // nobody asked for. An unsuitable name is only skipped.
  if (!isValidObjectName(hash)) return listError("an object name that is not one: \"" + withoutControls(hash) + "\"");
  // "^{}" marks the object a tag points to, not a ref of its own.
  if (name.ends_with("^{}") || !wanted(name, prefixes) || !isValidRefName(name)) return {};
  // Only kept refs count towards the bound, and passing it is an error rather than a silently
  // shortened list.
  if (kept.size() == kMaxListedRefs) return listError("more than " + std::to_string(kMaxListedRefs) + " refs");
  kept.push_back({std::string(hash), std::string(name)});
  return {};
}

// "<hash><sep><name>" split at the first `sep`; nullopt without one.
std::optional<std::pair<std::string_view, std::string_view>> splitRef(std::string_view line, char sep) {
  size_t at = line.find(sep);
  if (at == std::string_view::npos) return std::nullopt;
  return std::make_pair(line.substr(0, at), line.substr(at + 1));
}

// The refs of a version 0/1 advertisement, from the packet after the
// optional "version 1" on, up to the flush.
Status readV0Refs(std::string_view& rest, std::optional<Packet> first, const std::vector<std::string>& prefixes,
                  std::vector<GitRef>& kept) {
  bool firstRef = true;
  for (;;) {
    Packet p;
    // The caller has already read one packet to find the version. If that was a ref line it is
    // used up here, and later rounds read from `rest`.
    if (first) {
      p = *first;
      first.reset();
    } else {
      auto next = nextPacket(rest);
      if (!next) return next.error();
      p = *next;
    }
    if (p.kind == PacketKind::flush) return {};
    if (p.kind != PacketKind::data) return listError("a delimiter among the refs");
    std::string_view line = p.payload;
    // Without a NUL, find gives npos and substr keeps the whole line.
    if (firstRef) line = line.substr(0, line.find('\0'));  // the capabilities follow the NUL
    auto ref = splitRef(line, ' ');
    if (!ref) return listError("a ref line without a blank");
    // A repository without refs sends this line merely to carry its capabilities; it stands for no
    // ref.
    const bool emptyRepository = firstRef && ref->first == kZeroSha1 && ref->second == "capabilities^{}";
    firstRef = false;
    if (emptyRepository) continue;
    if (auto err = keep(ref->first, ref->second, prefixes, kept); !err.ok()) return err;
  }
}

// A version 2 capability list, up to its flush.
Status readV2Capabilities(std::string_view& rest, GitAdvertisement& ad) {
  // Holds unless an object-format capability below names another.
  ad.objectFormat = "sha1";
  for (;;) {
    auto p = nextPacket(rest);
    if (!p) return p.error();
    if (p->kind == PacketKind::flush) return {};
    if (p->kind != PacketKind::data) return listError("a delimiter among the capabilities");
    std::string_view cap = p->payload;
    // Matching the bare word or the word with "=" keeps out longer names that merely begin with
    // "ls-refs".
    if (cap == "ls-refs" || cap.starts_with("ls-refs=")) ad.lsRefs = true;
    // 14 is the length of "object-format=".
    if (cap.starts_with("object-format=")) ad.objectFormat = withoutControls(cap.substr(14));
  }
}

}  // namespace

// 40 digits are a SHA-1 name and 64 a SHA-256 one. Upper case is refused here, though hexValue
// accepts it in packet lengths.
bool isValidObjectName(std::string_view hash) {
  if (hash.size() != 40 && hash.size() != 64) return false;
  for (char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Applies the main rules of git for ref names but asks for no slash, so "HEAD" passes.
// "refs/heads/a..b" and "refs/heads/x.lock" do not.
bool isValidRefName(std::string_view name) {
  if (name.empty() || name == "@" || name.ends_with('/') || name.ends_with('.')) return false;
  if (name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos ||
      name.find("//") != std::string_view::npos) {
    return false;
  }
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || std::string_view(" ~^:?*[\\").find(c) != std::string_view::npos) return false;
  }
  size_t start = 0;
  // For "a/b" the components start at 0 and 2; `start` then becomes 4, past the size of 3, and the
  // loop ends.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view component = name.substr(start, end - start);
    if (component.empty() || component.starts_with('.') || component.ends_with(".lock")) return false;
    start = end + 1;
  }
  return true;
}

Result<GitAdvertisement> readGitAdvertisement(std::string_view body, const std::vector<std::string>& prefixes) {
  std::string_view rest = body;
  auto p = nextPacket(rest);
  if (!p) return p.error();
  // Over smart HTTP a service line and a flush of its own come before the advertisement; both are
  // skipped.
  if (p->kind == PacketKind::data && p->payload.starts_with("# service=")) {
    auto flush = nextPacket(rest);
    if (!flush) return flush.error();
    if (flush->kind != PacketKind::flush) return listError("no flush packet after the service line");
    p = nextPacket(rest);
    if (!p) return p.error();
  }
  GitAdvertisement ad;
  if (p->kind == PacketKind::data && p->payload == "version 2") {
    ad.version = 2;
    if (auto err = readV2Capabilities(rest, ad); !err.ok()) return *err;
    return ad;
  }
  // Without a version line this packet is already the first ref, or the flush of an empty list,
  // and must be passed on. After "version 1" it is dropped and reading starts at the next packet.
  std::optional<Packet> first = *p;
  if (p->kind == PacketKind::data && p->payload == "version 1") {
    ad.version = 1;
    first.reset();
  }
  if (auto err = readV0Refs(rest, first, prefixes, ad.refs); !err.ok()) return *err;
  return ad;
}

Result<std::vector<GitRef>> readLsRefsAnswer(std::string_view body, const std::vector<std::string>& prefixes) {
  std::string_view rest = body;
  std::vector<GitRef> kept;
  for (;;) {
    auto p = nextPacket(rest);
    if (!p) return p.error();
    if (p->kind == PacketKind::flush) return kept;
    if (p->kind != PacketKind::data) return listError("a delimiter among the refs");
    auto ref = splitRef(p->payload, ' ');
    if (!ref) return listError("a ref line without a blank");
    // Attributes (symref-target:, peeled:) follow the name after a blank.
    std::string_view name = ref->second.substr(0, ref->second.find(' '));
    if (auto err = keep(ref->first, name, prefixes, kept); !err.ok()) return *err;
  }
}

Result<std::vector<GitRef>> readDumbRefs(std::string_view body, const std::vector<std::string>& prefixes) {
  std::vector<GitRef> kept;
  while (!body.empty()) {
    size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    // The last line may lack its line feed; then all that is left is removed, since end + 1 would
    // wrap round to 0 and the loop would never finish.
    body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
    if (line.empty()) continue;
    auto ref = splitRef(line, '\t');
    if (!ref) return listError("a line without a tab");
    if (auto err = keep(ref->first, ref->second, prefixes, kept); !err.ok()) return *err;
  }
  return kept;
}

// A symbolic HEAD such as "ref: refs/heads/main" gives that name with an empty hash. A detached
// one gives its hash under the name "HEAD".
Result<GitRef> readDumbHead(std::string_view body) {
  if (body.ends_with('\n')) body.remove_suffix(1);
  if (body.starts_with("ref: ")) {
    std::string_view name = body.substr(5);
    if (!isValidRefName(name)) return makeError("invalid HEAD: names no valid ref");
    return GitRef{"", std::string(name)};
  }
  if (!isValidObjectName(body)) return makeError("invalid HEAD: neither a ref nor an object name");
  return GitRef{std::string(body), "HEAD"};
}

// The length counts its own four digits: "command=ls-refs" with a line feed is 16 bytes, so 20,
// written "0014". The payload may have at most 65516 bytes to stay within kMaxPacket, which the
// caller must ensure. No line feed is added.
std::string pktLine(std::string_view payload) {
  static constexpr char kHex[] = "0123456789abcdef";
  const size_t length = payload.size() + 4;
  std::string out;
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(length >> shift) & 0xf];
  out += payload;
  return out;
}

}  // namespace quarnel
