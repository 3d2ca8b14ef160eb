// Vertex shader 1.x assembler: one statement per line; ';' and '//' start
// comments. Registers r0-r11, v0-v15, c0-c255 (also c[n], c[a0.x], c[a0.x + n]),
// a0 (mov only), oPos, oFog, oPts, oD0-oD1, oT0-oT7.
#include "vs_assembler.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace d3dx8 {
namespace {

// These values are shifted into bits 28 to 30 of a parameter token, so they cannot be renumbered.
// The order matters as well: Source refuses every type from kRastOut upwards as unreadable.
enum RegType : uint32_t { kTemp = 0, kInput = 1, kConst = 2, kAddr = 3, kRastOut = 4, kAttrOut = 5, kTexOut = 6 };

// Bit 31 marks a register token. The opcode tokens taken from kOps leave it clear.
constexpr uint32_t kParam = 0x80000000u;
// Two bits per component with x lowest: 0 | 1 << 2 | 2 << 4 | 3 << 6 = 0xE4, which is .xyzw.
constexpr uint32_t kIdentitySwizzle = 0xE4;
constexpr uint32_t kRelative = 1u << 13;
constexpr uint32_t kNegate = 1u << 24;
constexpr uint32_t kDefOpcode = 81;

struct Op {
  const char* name;
  uint32_t opcode;
  int sources;  // -1: no destination either (nop)
};

// Names are lower case because Line lowers the mnemonic before comparing. def is absent since its
// last four operands are numbers, not registers; Line sends it to Def before searching here.
const Op kOps[] = {
    {"nop", 0, -1},  {"mov", 1, 1},    {"add", 2, 2},    {"sub", 3, 2},   {"mad", 4, 3},
    {"mul", 5, 2},   {"rcp", 6, 1},    {"rsq", 7, 1},    {"dp3", 8, 2},   {"dp4", 9, 2},
    {"min", 10, 2},  {"max", 11, 2},   {"slt", 12, 2},   {"sge", 13, 2},  {"exp", 14, 1},
    {"log", 15, 1},  {"lit", 16, 1},   {"dst", 17, 2},   {"frc", 19, 1},  {"m4x4", 20, 2},
    {"m4x3", 21, 2}, {"m3x4", 22, 2},  {"m3x3", 23, 2},  {"m3x2", 24, 2}, {"expp", 78, 1},
    {"logp", 79, 1},
};

// With relative set, number is the fixed offset added to a0.x, not a final register number.
// ConstIndex is the one place that sets it.
struct Reg {
  RegType type = kTemp;
  uint32_t number = 0;
  bool relative = false;
};

// Component index of x/y/z/w (or r/g/b/a), -1 for anything else.
int Component(char c) {
  switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
  }
}

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for a negative char other than EOF.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  // Strips spaces and tabs only. A carriage return has to be removed by Line before this is
  // called.
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// A decimal register number of at most four digits.
bool Number(const std::string& s, uint32_t* out) {
  // Four digits keep v at 9999 or less, so the sum cannot overflow. Leading zeros pass within that
  // limit: "0007" gives 7. On failure *out is left untouched.
  if (s.empty() || s.size() > 4) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
  }
  *out = v;
  return true;
}

// Keeps the state that outlives one line: whether the version was seen, and the first error. Feed
// lines to Line in order, stop at the first false, and call Finish once after the last line.
class Assembler {
 public:
  explicit Assembler(std::vector<uint32_t>* tokens) : tokens_(tokens) {}

  // Handles one statement without its newline; blank and comment-only lines succeed and emit
  // nothing. An ordinary instruction is collected in a local vector and appended once all its
  // operands have passed, whereas Def appends as it goes.
  bool Line(std::string text, int line) {
    line_ = line;
    // Comments.
    size_t cut = text.find(';');
    size_t slashes = text.find("//");
    // npos is the largest size_t, so the comparison also works when one marker is absent. In "mov
    // r0, v0 // a ; b" the slashes at 11 win over the semicolon at 16.
    if (slashes < cut) cut = slashes;
    if (cut != std::string::npos) text.resize(cut);
    // Text with CRLF line ends leaves a '\r' here. It must go before the character check below,
    // which would refuse it.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Runs after the comment is cut, so comments may hold any bytes while statements are limited
    // to printable ASCII and tabs.
    for (char c : text)
      if (c != '\t' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E))
        return Error("invalid character in the text");
    text = Trim(text);
    if (text.empty()) return true;
    size_t sp = 0;
    while (sp < text.size() && text[sp] != ' ' && text[sp] != '\t') ++sp;
    std::string name = Lower(text.substr(0, sp));
    std::string rest = Trim(text.substr(sp));
    // The first statement has to be the version, which guarantees that its token comes first in
    // the output.
    if (!haveVersion_) {
      if (name == "vs.1.0" || name == "vs_1_0") version_ = 0xFFFE0100u;
      else if (name == "vs.1.1" || name == "vs_1_1") version_ = 0xFFFE0101u;
      else return Error("the shader must start with vs.1.0 or vs.1.1");
      if (!rest.empty()) return Error("unexpected text after the version");
      haveVersion_ = true;
      tokens_->push_back(version_);
      return true;
    }
    if (name.compare(0, 3, "vs.") == 0 || name.compare(0, 3, "vs_") == 0) return Error("version given twice");
    std::vector<std::string> args;
    if (!rest.empty()) {
      size_t start = 0;
      // Splits at commas. A trailing or doubled comma yields an empty piece and fails as a missing
      // operand, so "mov r0," is refused here rather than by the operand count.
      for (;;) {
        size_t comma = rest.find(',', start);
        args.push_back(Trim(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (args.back().empty()) return Error("missing operand");
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    if (name == "def") return Def(args);
    const Op* op = nullptr;
    for (const Op& o : kOps)
      if (name == o.name) op = &o;
    if (!op) return Error("unknown instruction '" + name + "'");
    // The destination adds one to the sources: mad has three sources and takes four operands,
    // while nop with -1 takes none.
    int want = op->sources < 0 ? 0 : op->sources + 1;
    if (int(args.size()) != want)
      return Error(name + " takes " + std::to_string(want) + " operands, not " + std::to_string(args.size()));
    std::vector<uint32_t> out;
    out.push_back(op->opcode);
    if (want == 0) {
      tokens_->insert(tokens_->end(), out.begin(), out.end());
      return true;
    }
    Reg dst;
    uint32_t token;
    if (!Destination(args[0], &dst, &token)) return false;
    if (dst.type == kAddr && op->opcode != 1) return Error("a0 can only be written by mov");
    out.push_back(token);
    // Two sources may share a constant or input register with different swizzles or signs: add r0,
    // c1.x, c1.y passes, add r0, c1, c2 fails. c1 and c[a0.x + 1] count as different because
    // relative is compared too.
    bool constSeen = false, inputSeen = false;
    Reg constReg, inputReg;
    for (int i = 1; i < want; ++i) {
      Reg src;
      if (!Source(args[size_t(i)], &src, &token)) return false;
      if (src.type == kConst) {
        if (constSeen && (src.number != constReg.number || src.relative != constReg.relative))
          return Error("an instruction may read only one constant register");
        constSeen = true;
        constReg = src;
      } else if (src.type == kInput) {
        if (inputSeen && src.number != inputReg.number)
          return Error("an instruction may read only one input register");
        inputSeen = true;
        inputReg = src;
      }
      // Opcodes 20 to 24 are the matrix instructions m4x4 to m3x2. The first source, the vector,
      // is the one compared: m4x4 r0, r0, c0 fails and m4x4 r0, r1, c0 passes.
      if (op->opcode >= 20 && op->opcode <= 24 && i == 1 && src.type == dst.type && src.number == dst.number)
        return Error(name + " cannot write the register it reads");
      out.push_back(token);
    }
    tokens_->insert(tokens_->end(), out.begin(), out.end());
    return true;
  }

  // Closes the token stream, so it must follow the last Line. Text with nothing but blanks and
  // comments fails here; line_ is zeroed first because that error belongs to no line.
  bool Finish() {
    if (!haveVersion_) {
      line_ = 0;
      return Error("the text holds no vs.1.0 or vs.1.1 version line");
    }
    tokens_->push_back(0x0000FFFFu);
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // Returns false so that callers can record the message and fail in one return statement.
  bool Error(const std::string& what) {
    error_ = line_ > 0 ? "line " + std::to_string(line_) + ": " + what : what;
    return false;
  }

  // Register name without modifiers or components.
  bool Register(const std::string& text, Reg* reg) {
    std::string s = Lower(text);
    if (s.empty()) return Error("missing register");
    if (s == "a0") {
      reg->type = kAddr;
      reg->number = 0;
      return true;
    }
    if (s == "opos" || s == "ofog" || s == "opts") {
      reg->type = kRastOut;
      // The number tells the three registers of this type apart: oPos 0, oFog 1, oPts 2.
      reg->number = s == "opos" ? 0 : s == "ofog" ? 1 : 2;
      return true;
    }
    // No prefix here begins another, so the first match settles the kind. count is an exclusive
    // limit: r11 passes and r12 is out of range.
    struct Kind {
      const char* prefix;
      RegType type;
      uint32_t count;
    } kinds[] = {{"od", kAttrOut, 2}, {"ot", kTexOut, 8}, {"r", kTemp, 12}, {"v", kInput, 16}, {"c", kConst, 256}};
    for (const Kind& k : kinds) {
      size_t n = std::strlen(k.prefix);
      if (s.compare(0, n, k.prefix) != 0) continue;
      std::string digits = s.substr(n);
      if (k.type == kConst && !digits.empty() && digits[0] == '[') return ConstIndex(digits, reg);
      uint32_t number;
      // Leaves the loop for the "unknown register" error, so "c", "rx" and numbers of five digits
      // end there, not in the range error.
      if (!Number(digits, &number)) break;
      if (number >= k.count) return Error("register '" + text + "' out of range");
      reg->type = k.type;
      reg->number = number;
      return true;
    }
    return Error("unknown register '" + text + "'");
  }

  // "[n]", "[a0.x]", "[a0.x + n]" or "[n + a0.x]".
  bool ConstIndex(const std::string& s, Reg* reg) {
    // Register passes text that starts with '[', so back() is valid. A lone "[" fails here, which
    // keeps s.size() - 2 below from wrapping around.
    if (s.back() != ']') return Error("unclosed constant index");
    std::string inner;
    for (char c : s.substr(1, s.size() - 2))
      if (c != ' ' && c != '\t') inner += c;
    std::string offset;
    bool relative = false;
    size_t plus = inner.find('+');
    // Without a plus, a is the whole text and b is empty. "[a0.x + 4]" gives a = "a0.x" and b =
    // "4"; "[4 + a0.x]" gives them swapped, and both end as relative with offset 4.
    std::string a = inner.substr(0, plus), b = plus == std::string::npos ? "" : inner.substr(plus + 1);
    if (plus != std::string::npos && b.empty()) return Error("bad constant index");
    if (a == "a0.x") {
      relative = true;
      offset = b;
    } else if (b == "a0.x") {
      relative = true;
      offset = a;
    } else if (plus == std::string::npos) {
      offset = a;
    } else {
      return Error("bad constant index '" + s + "'");
    }
    uint32_t number = 0;
    if (!offset.empty() && !Number(offset, &number)) return Error("bad constant index '" + s + "'");
    // An empty offset means 0 beside a0.x, but "[]" names no register at all.
    if (!relative && offset.empty()) return Error("bad constant index '" + s + "'");
    // Limits the written offset. The value of a0.x is unknown while assembling, so the sum cannot
    // be checked here.
    if (number >= 256) return Error("constant index out of range");
    reg->type = kConst;
    reg->number = number;
    reg->relative = relative;
    return true;
  }

  // Builds the token of a written register; without a mask all four components are written. oPos
  // becomes 0xC00F0000: the parameter bit, type 4, mask 0xF and number 0.
  bool Destination(const std::string& text, Reg* reg, uint32_t* token) {
    std::string name = text, comps;
    size_t dot = text.find('.');
    if (dot != std::string::npos) {
      name = text.substr(0, dot);
      comps = Lower(text.substr(dot + 1));
      if (comps.empty()) return Error("empty write mask");
    }
    if (!name.empty() && name[0] == '-') return Error("a destination cannot be negated");
    if (!Register(name, reg)) return false;
    if (reg->type == kInput || reg->type == kConst) return Error("register '" + name + "' cannot be written");
    uint32_t mask = 0xF;
    if (!comps.empty()) {
      mask = 0;
      int last = -1;
      for (char c : comps) {
        int index = Component(c);
        if (index < 0) return Error("bad write mask '." + comps + "'");
        // Demanding a rising index also rules out repeats and more than four letters. ".xz" gives
        // mask 1 | 4 = 5, while ".zx" and ".xx" fail.
        if (index <= last) return Error("write mask components out of order in '." + comps + "'");
        last = index;
        mask |= 1u << index;
      }
    }
    // A bare a0 has mask 0xF and is refused too, so the .x must be written out.
    if (reg->type == kAddr && mask != 1) return Error("a0 takes the write mask .x");
    *token = kParam | uint32_t(reg->type) << 28 | mask << 16 | reg->number;
    return true;
  }

  // Builds the token of a read register. For example -c[a0.x + 4].x becomes 0xA1002004: type 2,
  // the negate bit, swizzle 0, the relative bit and offset 4.
  bool Source(const std::string& text, Reg* reg, uint32_t* token) {
    std::string s = text;
    bool negate = false;
    if (!s.empty() && s[0] == '-') {
      negate = true;
      s = Trim(s.substr(1));
    }
    std::string name = s, comps;
    size_t close = s.find(']');
    // The search starts at the bracket's end, so that the dot inside a0.x is not taken for the
    // swizzle's. "c[a0.x + 4].y" splits into "c[a0.x + 4]" and "y".
    size_t dot = s.find('.', close == std::string::npos ? 0 : close);
    if (dot != std::string::npos) {
      name = s.substr(0, dot);
      comps = Lower(s.substr(dot + 1));
      if (comps.empty() || comps.size() > 4) return Error("bad swizzle in '" + text + "'");
    }
    if (!Register(name, reg)) return false;
    if (reg->type == kAddr) return Error("a0 can only be read as a constant index");
    if (reg->type >= kRastOut) return Error("output register '" + name + "' cannot be read");
    uint32_t swizzle = kIdentitySwizzle;
    if (!comps.empty()) {
      swizzle = 0;
      int index = 0;
      // index keeps its value once the letters run out. ".xy" becomes x, y, y, y: 0 | 1 << 2 | 1
      // << 4 | 1 << 6 = 0x54.
      for (size_t i = 0; i < 4; ++i) {
        if (i < comps.size()) {
          index = Component(comps[i]);
          if (index < 0) return Error("bad swizzle in '" + text + "'");
        }
        swizzle |= uint32_t(index) << (2 * i);  // short swizzles repeat their last component
      }
    }
    *token = kParam | uint32_t(reg->type) << 28 | (negate ? kNegate : 0u) | swizzle << 16 |
             (reg->relative ? kRelative : 0u) | reg->number;
    return true;
  }

  // Emits the opcode, a destination token with a full mask, and four raw float words; c5 has the
  // token 0xA00F0005. A bad number leaves part of this behind, which AssembleVertexShader clears.
  bool Def(const std::vector<std::string>& args) {
    if (args.size() != 5) return Error("def takes a constant register and four numbers");
    Reg reg;
    if (!Register(args[0], &reg)) return false;
    if (reg.type != kConst || reg.relative) return Error("def needs a constant register");
    tokens_->push_back(kDefOpcode);
    tokens_->push_back(kParam | uint32_t(kConst) << 28 | 0xFu << 16 | reg.number);
    for (size_t i = 1; i < 5; ++i) {
      const std::string& a = args[i];
      // strtof does not reset errno on success, so an old ERANGE would otherwise look like a bad
      // number.
      errno = 0;
      char* end = nullptr;
      float f = std::strtof(a.c_str(), &end);
      // The whole operand must be consumed, so "1.0f" fails. "inf" and "nan" parse without ERANGE
      // and are caught by isfinite.
      if (end != a.c_str() + a.size() || errno == ERANGE || !std::isfinite(f))
        return Error("bad number '" + a + "' in def");
      uint32_t bits;
      // Copies the bit pattern rather than converting the value: 1.0 is stored as 0x3F800000.
      std::memcpy(&bits, &f, 4);
      tokens_->push_back(bits);
    }
    return true;
  }

  // Borrowed from the caller, who must keep it alive as long as the assembler.
  std::vector<uint32_t>* tokens_;
  std::string error_;
  // Zero makes Error leave out the "line N" prefix.
  int line_ = 0;
  bool haveVersion_ = false;
  uint32_t version_ = 0;
};

}  // namespace

// tokens must not be null and loses its old content even on failure. error may be null and is not
// touched on success.
bool AssembleVertexShader(const char* text, size_t length, std::vector<uint32_t>* tokens,
                          std::string* error) {
  tokens->clear();
  // A UTF-8 byte-order mark before the text and NULs after it are not part of it.
  size_t pos = 0;
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) pos = 3;
  while (length > pos && text[length - 1] == '\0') --length;
  Assembler as(tokens);
  int line = 1;
  bool ok = true;
  while (ok && pos < length) {
    const void* nl = std::memchr(text + pos, '\n', length - pos);
    // A last line without a newline ends at length; pos then becomes length + 1 and the loop
    // stops.
    size_t end = nl ? size_t(static_cast<const char*>(nl) - text) : length;
    ok = as.Line(std::string(text + pos, end - pos), line++);
    pos = end + 1;
  }
  if (ok) ok = as.Finish();
  if (!ok) {
    // Drops the tokens of the lines before the bad one, so a caller never sees half a shader.
    tokens->clear();
    if (error) *error = as.error();
  }
  return ok;
}

}  // namespace d3dx8
