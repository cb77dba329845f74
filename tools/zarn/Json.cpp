/*
 * Turns user-written files and JSON into checked values, and every refusal into a BadInput whose
 * message starts with the path of the offending value. readJsonFile reads bytes through
 * readFileBytes and parses them with DuplicateKeyCheck following the parse, so syntax errors come
 * back with line and column and repeated keys with their JSON path. The typed readers send numbers
 * through readNumberIn and every error through fail. ObjectReader is used in a fixed order:
 * construct it, where unknown keys are refused; read keys through at() and the helpers built on
 * it; then call finish(), which refuses any accepted key that was never read.
 */
#include "tools/zarn/Json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/zarn/Names.h"

namespace zarn::tool {

std::string readFileBytes(const std::string &path) {
  if (path == "-") {
    std::stringstream text;
    text << std::cin.rdbuf();
    if (std::cin.bad()) throw BadInput("standard input: cannot read");
    return text.str();
  }
  // The error_code overload keeps is_directory from throwing; a path it cannot examine falls
  // through to the open below, which reports the system's reason.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw BadInput(fmt::format("{}: cannot read: it is a folder", path));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BadInput(fmt::format("{}: cannot read: {}", path, std::strerror(errno)));
  std::stringstream text;
  // Any exception thrown while copying the stream, like a bad stream afterwards, becomes the same
  // plain "cannot read" message.
  try {
    text << in.rdbuf();
  } catch (const std::exception &) {
    throw BadInput(fmt::format("{}: cannot read", path));
  }
  if (in.bad()) throw BadInput(fmt::format("{}: cannot read", path));
  return text.str();
}

void writeFileBytes(const std::string &path, const std::string &bytes) {
  if (path == "-") {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // The flush pushes the buffered bytes out now, so a failure to write is reported here rather
    // than lost at exit.
    if (std::fflush(stdout) != 0) throw BadInput(fmt::format("standard output: cannot write: {}", std::strerror(errno)));
    return;
  }
  // Binary mode and truncation: the bytes land unchanged and replace any earlier content of the
  // file.
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) throw BadInput(fmt::format("{}: cannot write: {}", path, std::strerror(errno)));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // errno is saved before fclose can overwrite it; a failed write reports that saved reason, a
  // failed close its own.
  const int error = errno;
  if (std::fclose(file) != 0 || !written)
    throw BadInput(fmt::format("{}: cannot write: {}", path, std::strerror(written ? errno : error)));
}

// A message must stay one readable line whatever bytes the input held.
static std::string printable(std::string text) {
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  return text;
}

namespace {

// Follows the parse to name the path of a key met twice in one object: JSON leaves duplicates undefined
// and the parser would keep the last silently.
class DuplicateKeyCheck {
 public:
  // Runs for each parse event, keeping one Frame per open object or list; returning true keeps
  // every value in the result.
  bool operator()(int, nlohmann::json::parse_event_t event, Json &parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      // A new container starts at index 0 with no keys seen; the flag decides whether pathHere
      // prints it as [n] or as .key.
      case Event::array_start: frames_.push_back({event == Event::array_start, 0, {}, {}}); break;
      case Event::key: {
        Frame &f = frames_.back();
        // The key is remembered for the path first, so the message names it; a failed insert means
        // this object already had it, and fail throws out of the parse.
        f.key = parsed.get<std::string>();
        if (!f.keys.insert(f.key).second) fail(pathHere(), "duplicate key (each key may appear once in an object)");
        break;
      }
      case Event::object_end:
      case Event::array_end:
        // Closing a container ends its frame and counts the whole container as one element of any
        // enclosing list.
        frames_.pop_back();
        elementDone();
        break;
      case Event::value: elementDone(); break;
    }
    return true;
  }

 private:
  // One open container: its list index, or for an object the keys met so far and the latest one.
  struct Frame {
    bool array;
    size_t index;
    std::set<std::string> keys;
    std::string key;
  };
  // Only lists count elements; in [1,{"a":2}] the index is 1 while the object is being read.
  void elementDone() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }
  // Joins the open frames from the outside in, with no dot before the first key:
  // {"a":[{"b":1,"b":2}]} gives "a[0].b".
  std::string pathHere() const {
    std::string path;
    for (const Frame &f : frames_)
      path += f.array ? fmt::format("[{}]", f.index) : (path.empty() ? f.key : "." + f.key);
    return path;
  }
  std::vector<Frame> frames_;
};

}  // namespace

Json readJsonFile(const std::string &path) {
  const std::string content = readFileBytes(path);
  try {
    DuplicateKeyCheck check;
    return Json::parse(content, std::ref(check));
  } catch (const BadInput &e) {
    // The duplicate check's message already starts with the JSON path; the file name is put in
    // front of it.
    throw BadInput(fmt::format("{}: {}", path, e.what()));
  } catch (const nlohmann::json::parse_error &e) {
    // nlohmann reports a byte position; turn it into line and column of the text.
    size_t line = 1, column = 1;
    const size_t end = std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, content.size());
    for (size_t i = 0; i < end; ++i) {
      if (content[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string why = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while ..."
    const auto colon = why.find(": ");
    if (colon != std::string::npos) why = why.substr(colon + 2);
    // The parser's message may quote the offending bytes, so it is made one readable line.
    why = printable(why);
    throw BadInput(fmt::format("{}:{}:{}: malformed JSON: {}", path, line, column, why));
  }
}

std::string describe(const Json &value) {
  switch (value.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "a list";
    case Json::value_t::null: return "null";
    default: {
      std::string text = value.dump();
      // Longer dumps are cut to 37 characters plus "...", 40 in all.
      if (text.size() > 40) text = text.substr(0, 37) + "...";
      return text;
    }
  }
}

// With an empty path the message stands alone; otherwise it reads "path: what".
void fail(const std::string &path, const std::string &what) {
  throw BadInput(path.empty() ? what : fmt::format("{}: {}", path, what));
}

// Limits up to 0xFFFF print in decimal, larger ones in hex: 0 and 0xFFFFFFFF give "0..0xFFFFFFFF".
static std::string limitText(uint64_t max) {
  return max <= 0xFFFF ? fmt::format("{}", max) : fmt::format("0x{:X}", max);
}

namespace {

// A "0x..." string: hex digits after the prefix. Leading zeros do not count towards the 64-bit limit.
uint64_t readHexString(const Json &value, const std::string &path, const std::string &range) {
  const std::string text = value.get<std::string>();
  const bool prefixed = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // Needs the 0x or 0X prefix and at least one hex digit after it: "0x", "12" and "0xg1" are all
  // refused as not numbers.
  if (!prefixed || text.size() == 2 || text.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
    fail(path, fmt::format("{} is not a number; write a JSON number or a \"0x...\" hex string", describe(value)));
  // Leading zeros are skipped before counting: "0x0000000000000000001" has one significant digit
  // and reads as 1, while seventeen significant digits exceed 64 bits.
  const size_t first = text.find_first_not_of('0', 2);
  if (first != std::string::npos && text.size() - first > 16)
    fail(path, fmt::format("{} is out of range {}", describe(value), range));
  // All zeros ("0x000") leave no digit and give 0; otherwise at most 16 digits reach stoull, so it
  // cannot overflow.
  return first == std::string::npos ? 0 : std::stoull(text.substr(first), nullptr, 16);
}

}  // namespace

uint64_t readNumberIn(const Json &value, const std::string &path, uint64_t min, uint64_t max) {
  // The range text is built first because any branch may need it; each branch yields an unsigned
  // result or throws, and the final check applies to all of them.
  const std::string range = fmt::format("{}..{}", limitText(min), limitText(max));
  uint64_t result = 0;
  if (value.is_number_unsigned()) {
    result = value.get<uint64_t>();
  } else if (value.is_number_integer()) {
    const int64_t v = value.get<int64_t>();
    if (v < 0) fail(path, fmt::format("{} is negative; expected a number {}", describe(value), range));
    result = static_cast<uint64_t>(v);
  } else if (value.is_number_float()) {
    // A whole number past 2^64 reaches us as a float: it is too large, not malformed.
    const double v = value.get<double>();
    if (v < 0) fail(path, fmt::format("{} is negative; expected a number {}", describe(value), range));
    if (v >= 18446744073709551616.0)
      fail(path, fmt::format("{} is out of range {}", describe(value), range));
    // Every float ends in fail; negative ones and ones at or past 2^64 get their own messages
    // first, so 1.5, and 1.0 as well, are refused as not whole.
    fail(path, fmt::format("{} is not a whole number; expected {}", describe(value), range));
  } else if (value.is_string()) {
    // Any other string must be a "0x..." hex string; decimal text such as "12" is refused there.
    result = readHexString(value, path, range);
  } else {
    fail(path, fmt::format("expected a number {}, got {}", range, describe(value)));
  }
  // Hex strings meet the same limits: with max 0xFF, "0x100" is refused here.
  if (result < min || result > max) fail(path, fmt::format("{} is out of range {}", describe(value), range));
  return result;
}

uint64_t readNumber(const Json &value, const std::string &path, uint64_t max) {
  return readNumberIn(value, path, 0, max);
}

bool readBool(const Json &value, const std::string &path) {
  if (!value.is_boolean()) fail(path, fmt::format("expected true or false, got {}", describe(value)));
  return value.get<bool>();
}

std::string readString(const Json &value, const std::string &path) {
  if (!value.is_string()) fail(path, fmt::format("expected a string, got {}", describe(value)));
  return value.get<std::string>();
}

uint32_t readStatus(const Json &value, const std::string &path) {
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    // Only a string beginning with EFI_ is looked up by name; an unknown EFI_ name fails here
    // rather than being read as a number.
    if (text.rfind("EFI_", 0) == 0) {
      if (const auto status = statusFromName(text)) return *status;
      fail(path, fmt::format("{} is not a status name", describe(value)));
    }
  }
  // Other strings go on to readNumber, so "0x80000000" is taken as a number while "SUCCESS" fails
  // as not a number.
  if (!value.is_number() && !value.is_string())
    fail(path, fmt::format("expected a status (an EFI_* name or a number), got {}", describe(value)));
  return static_cast<uint32_t>(readNumber(value, path, 0xFFFFFFFFu));
}

std::vector<uint8_t> readHexBytes(const Json &value, const std::string &path) {
  const std::string text = readString(value, path);
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : text) {
    // Spaces are dropped wherever they appear before digits are paired: "a1 b2c3" gives 0xa1,
    // 0xb2, 0xc3.
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      fail(path, fmt::format("{} is not a string of hex byte pairs", describe(value)));
    digits.push_back(c);
  }
  // An odd count such as "abc" is refused before any pairing.
  if (digits.size() % 2 != 0) fail(path, fmt::format("{} has an odd number of hex digits", describe(value)));
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

// An object key that holds a number: "0x6F" or "111".
uint64_t readKey(const std::string &key, const std::string &path, uint64_t max) {
  // Plain decimal keys of up to 19 digits stay below 2^64, so stoull cannot overflow; "111" reads
  // as 111.
  if (!key.empty() && key.size() <= 19 && key.find_first_not_of("0123456789") == std::string::npos) {
    const uint64_t v = std::stoull(key);
    if (v > max) fail(path, fmt::format("{} is out of range 0..0x{:X}", key, max));
    return v;
  }
  // Everything else goes through readNumber as a JSON string, which accepts only the "0x..." form.
  return readNumber(Json(key), path, max);
}

uint32_t readSignature(const Json &v, const std::string &path) {
  if (v.is_string()) {
    const std::string text = v.get<std::string>();
    const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
    // A four-character string without the 0x prefix is packed first character lowest: "QUIL" puts
    // 'Q' in bits 0-7 and 'L' in bits 24-31.
    if (text.size() == 4 && !hex)
      return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
             uint32_t(uint8_t(text[3])) << 24;
    // Strings of other lengths need the 0x prefix; a four-character "0x12" is read as the number
    // 0x12.
    if (!hex)
      fail(path, fmt::format("{} has {} characters; a signature is four ASCII characters or a number",
                             describe(v), text.size()));
  }
  if (!v.is_number() && !v.is_string())
    fail(path, fmt::format("expected four ASCII characters or a number, got {}", describe(v)));
  return static_cast<uint32_t>(readNumber(v, path, 0xFFFFFFFFu));
}

std::vector<uint8_t> readFileAt(const std::string &file, const std::string &path) {
  try {
    const std::string bytes = readFileBytes(file);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  } catch (const BadInput &e) {
    // The reason from readFileBytes already names the file, so the message reads "path: file:
    // cannot read: ...".
    fail(path, e.what());
  }
}

// An absolute file, or an empty baseDir, returns `file` unchanged; otherwise baseDir "cfg" and
// "a.bin" give "cfg/a.bin".
std::string resolvePath(const std::string &file, const std::string &baseDir) {
  const std::filesystem::path p(file);
  if (p.is_absolute() || baseDir.empty()) return file;
  return (std::filesystem::path(baseDir) / p).string();
}

// value_ is held by reference, so the Json must outlive the reader.
ObjectReader::ObjectReader(const Json &value, std::string path, std::initializer_list<const char *> keys)
    : value_(value), path_(std::move(path)) {
  if (!value_.is_object()) fail(path_, fmt::format("expected an object, got {}", describe(value_)));
  for (const auto &item : value_.items()) {
    const std::string &key = item.key();
    if (std::none_of(keys.begin(), keys.end(), [&](const char *k) { return key == k; })) fail(pathOf(key), "unknown key");
  }
}

const Json &ObjectReader::at(const std::string &key) {
  // The key is marked seen even when missing, since fail throws anyway; a key looked at only
  // through has() is never marked and finish() still refuses it.
  seen_.insert(key);
  const auto it = value_.find(key);
  if (it == value_.end()) fail(pathOf(key), "missing");
  return *it;
}

const Json &ObjectReader::object(const std::string &key) {
  const Json &v = at(key);
  if (!v.is_object()) fail(pathOf(key), fmt::format("expected an object, got {}", describe(v)));
  return v;
}

const Json &ObjectReader::array(const std::string &key) {
  const Json &v = at(key);
  if (!v.is_array()) fail(pathOf(key), fmt::format("expected a list, got {}", describe(v)));
  return v;
}

void ObjectReader::finish() const {
  for (const auto &[key, v] : value_.items()) {
    (void)v;
    // An accepted key the caller never passed to at() or its helpers gets the same "unknown key"
    // message as a key outside the list.
    if (!seen_.count(key)) fail(pathOf(key), "unknown key");
  }
}

}  // namespace zarn::tool
