// The vertex shader assembler against hand-encoded Direct3D 8 tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/vs_assembler.h"

namespace {

using Tokens = std::vector<uint32_t>;

// The assembler is handed an error string on every call, even when the caller wants none. A
// caller's err is overwritten on success too, so no message from an earlier call survives.
bool Assemble(const std::string& text, Tokens* out, std::string* err = nullptr) {
  std::string e;
  bool ok = d3dx8::AssembleVertexShader(text.data(), text.size(), out, &e);
  if (err) *err = e;
  return ok;
}

// Tokens of one statement following "vs.1.1".
Tokens One(const std::string& statement) {
  Tokens t;
  std::string err;
  EXPECT_TRUE(Assemble("vs.1.1\n" + statement + "\n", &t, &err)) << statement << ": " << err;
  // With fewer than two tokens, begin + 1 and end - 1 would cross. The empty result makes the
  // caller's comparison fail instead. Otherwise the version token in front and the end token
  // behind are cut off.
  if (t.size() < 2) return {};
  return Tokens(t.begin() + 1, t.end() - 1);
}

// A destination token: bit 31 set, register type from bit 28, write mask from bit 16 with x as its
// lowest bit, register number at the bottom. D(RAST, 1, 1), which is oFog.x, gives 0xC0010001.
constexpr uint32_t D(uint32_t type, uint32_t n, uint32_t mask = 0xF) { return 0x80000000u | type << 28 | mask << 16 | n; }
// A source token. The swizzle holds two bits per component with x lowest, so 0xE4 (binary 11 10 01
// 00) is .xyzw and 0x1B is .wzyx. Bit 24 negates the value, and bit 13 adds a0.x to the register
// number.
constexpr uint32_t S(uint32_t type, uint32_t n, uint32_t swz = 0xE4, bool neg = false, bool rel = false) {
  return 0x80000000u | type << 28 | (neg ? 1u << 24 : 0) | swz << 16 | (rel ? 1u << 13 : 0) | n;
}
constexpr uint32_t R = 0, V = 1, C = 2, A = 3, RAST = 4, ATTR = 5, TEX = 6;

TEST(D3dx8Assembler, InstructionsRegistersAndModifiers) {
  // The tokens are those between the version and the end token. A short swizzle repeats its last
  // component: .yz reads y, z, z, z (0xA9) and .zw reads z, w, w, w (0xFE). A write mask is a set
  // of bits instead, so .xw is 1 + 8 = 9.
  struct Case {
    const char* text;
    Tokens tokens;
  } cases[] = {
      {"nop", {0}},
      {"mov r0, v0", {1, D(R, 0), S(V, 0)}},
      {"add r1, r2, c3", {2, D(R, 1), S(R, 2), S(C, 3)}},
      {"sub r11.xyz, -r0, v15", {3, D(R, 11, 7), S(R, 0, 0xE4, true), S(V, 15)}},
      {"mad oPos, v0, c4, -c4.wzyx", {4, D(RAST, 0), S(V, 0), S(C, 4), S(C, 4, 0x1B, true)}},
      {"mul r0.xw, r1.x, r2.yz", {5, D(R, 0, 9), S(R, 1, 0x00), S(R, 2, 0xA9)}},
      {"rcp r0.w, r1.w", {6, D(R, 0, 8), S(R, 1, 0xFF)}},
      {"rsq r0.y, v1.z", {7, D(R, 0, 2), S(V, 1, 0xAA)}},
      {"dp3 oFog.x, r0, c0", {8, D(RAST, 1, 1), S(R, 0), S(C, 0)}},
      {"dp4 oPts.x, v2, c95", {9, D(RAST, 2, 1), S(V, 2), S(C, 95)}},
      {"min r0, r1, r2", {10, D(R, 0), S(R, 1), S(R, 2)}},
      {"max r0, r1, c1", {11, D(R, 0), S(R, 1), S(C, 1)}},
      {"slt r0, v0, v0.yxzw", {12, D(R, 0), S(V, 0), S(V, 0, 0xE1)}},
      {"sge r0, c7, c7", {13, D(R, 0), S(C, 7), S(C, 7)}},
      {"exp r0, r1.w", {14, D(R, 0), S(R, 1, 0xFF)}},
      {"log r0, r1.x", {15, D(R, 0), S(R, 1, 0x00)}},
      {"lit oD0, r0", {16, D(ATTR, 0), S(R, 0)}},
      {"dst r2, r0, r1", {17, D(R, 2), S(R, 0), S(R, 1)}},
      {"frc r0.xy, v3", {19, D(R, 0, 3), S(V, 3)}},
      {"m4x4 oPos, v0, c4", {20, D(RAST, 0), S(V, 0), S(C, 4)}},
      {"m4x3 r0.xyz, v0, c4", {21, D(R, 0, 7), S(V, 0), S(C, 4)}},
      {"m3x4 r0, v3, c8", {22, D(R, 0), S(V, 3), S(C, 8)}},
      {"m3x3 r1.xyz, v3, c8", {23, D(R, 1, 7), S(V, 3), S(C, 8)}},
      {"m3x2 r1.xy, v3, c8", {24, D(R, 1, 3), S(V, 3), S(C, 8)}},
      {"expp r0, v0.x", {78, D(R, 0), S(V, 0, 0x00)}},
      {"logp r0, v0.y", {79, D(R, 0), S(V, 0, 0x55)}},
      {"mov oD1, c2", {1, D(ATTR, 1), S(C, 2)}},
      {"mov oT7.xy, v7", {1, D(TEX, 7, 3), S(V, 7)}},
      {"mov a0.x, v0.x", {1, D(A, 0, 1), S(V, 0, 0x00)}},
      {"mov r0, c[a0.x]", {1, D(R, 0), S(C, 0, 0xE4, false, true)}},
      {"mov r0, -c[a0.x + 12].zw", {1, D(R, 0), S(C, 12, 0xFE, true, true)}},
      {"mov r0, c[ 5 + a0.x ]", {1, D(R, 0), S(C, 5, 0xE4, false, true)}},
      {"mov r0, c[7]", {1, D(R, 0), S(C, 7)}},
      {"MOV R0.XYZW, V0.RGBA", {1, D(R, 0), S(V, 0)}},
      {"mov\tr0 ,v0 ; trailing comment", {1, D(R, 0), S(V, 0)}},
      {"mov r0, v0 // also a comment", {1, D(R, 0), S(V, 0)}},
      {"def c3, 1.0, -0.5, 0, 2e1", {81, D(C, 3), 0x3F800000u, 0xBF000000u, 0, 0x41A00000u}},
  };
  for (const Case& c : cases) EXPECT_EQ(One(c.text), c.tokens) << c.text;
}

TEST(D3dx8Assembler, WholeShaderVersionsCommentsAndExactLength) {
  // Mixes what real text contains: comments before the version line, CRLF ends, an empty line,
  // indentation, a comment after a statement, and a last line without a newline that must still be
  // assembled.
  const std::string text =
      "; grass\r\n"
      "// wind\r\n"
      "vs.1.0\r\n"
      "\r\n"
      "  def c0, 0.25, 0.5, 0.75, 1.0   ; constants\r\n"
      "dp4 oPos.x, v0, c4\r\n"
      "dp4 oPos.y, v0, c5\r\n"
      "mov oT0.xy, v7\r\n"
      "mov oD0, c0";  // no final newline
  Tokens t;
  std::string err;
  ASSERT_TRUE(Assemble(text, &t, &err)) << err;
  // The version's minor number sits in the low byte of the first token, 0 here and 1 for vs.1.1. A
  // def is its opcode, the constant's destination token and four raw float bit patterns, so 0.25
  // appears as 0x3E800000.
  Tokens want = {0xFFFE0100u, 81, D(C, 0), 0x3E800000u, 0x3F000000u, 0x3F400000u, 0x3F800000u,
                 9, D(RAST, 0, 1), S(V, 0), S(C, 4), 9, D(RAST, 0, 2), S(V, 0), S(C, 5),
                 1, D(TEX, 0, 3), S(V, 7), 1, D(ATTR, 0), S(C, 0), 0x0000FFFFu};
  EXPECT_EQ(t, want);
  ASSERT_TRUE(Assemble("vs.1.1", &t));
  EXPECT_EQ(t, (Tokens{0xFFFE0101u, 0x0000FFFFu}));
  // Only the given length counts: what follows in memory is not read.
  std::string withTail = "vs.1.1\nmov r0, v0\ngarbage that is not part of the text";
  // 18 is "vs.1.1" and "mov r0, v0" with a newline after each: 7 + 11. The five tokens are the
  // version, three for the mov, and the end.
  ASSERT_TRUE(d3dx8::AssembleVertexShader(withTail.data(), 18, &t, &err)) << err;
  EXPECT_EQ(t.size(), 5u);
}

// Text saved with a UTF-8 byte-order mark, or handed over with its
// terminating NUL counted, assembles as the bare text does.
TEST(D3dx8Assembler, ByteOrderMarkAndTrailingNulsAreNotText) {
  const std::string bare = "vs.1.1\r\nmov oPos, v0\r\n";
  const std::string bom = "\xEF\xBB\xBF";
  Tokens want;
  ASSERT_TRUE(Assemble(bare, &want));
  // The NULs are added as counted strings, because a plain literal converted to std::string would
  // stop at the first one.
  for (const std::string& text : {bom + bare, bare + std::string(1, '\0'), bom + bare + std::string(3, '\0'),
                                  bom + "; comment first\n" + bare}) {
    Tokens t;
    std::string err;
    EXPECT_TRUE(Assemble(text, &t, &err)) << err;
    EXPECT_EQ(t, want);
  }
  // Anywhere else these bytes are still not text.
  Tokens t;
  std::string err;
  EXPECT_FALSE(Assemble("vs.1.1\n" + bom + "mov oPos, v0\n", &t, &err));
  EXPECT_NE(err.find("line 2: invalid character"), std::string::npos) << err;
  EXPECT_FALSE(Assemble(std::string(1, '\0') + bare, &t, &err));
}

TEST(D3dx8Assembler, MalformedTextFailsWithItsLine) {
  struct Case {
    const char* text;
    const char* error;  // part of the message
  } cases[] = {
      {"", "no vs.1.0"},
      {"; only a comment", "no vs.1.0"},
      {"mov r0, v0", "line 1: the shader must start"},
      {"ps.1.1", "must start"},
      {"vs.2.0", "must start"},
      {"vs.1.1\nvs.1.1", "line 2: version given twice"},
      {"vs.1.1\nfoo r0, v0", "line 2: unknown instruction 'foo'"},
      {"vs.1.1\nmov r0", "mov takes 2 operands"},
      {"vs.1.1\nmad r0, v0, c0", "mad takes 4 operands"},
      {"vs.1.1\nmov r0, v0,", "missing operand"},
      {"vs.1.1\nnop r0", "nop takes 0 operands"},
      {"vs.1.1\nadd r0, c0, c1", "only one constant register"},
      {"vs.1.1\nmad r0, c0, r1, c[a0.x]", "only one constant register"},
      {"vs.1.1\nadd r0, v0, v1", "only one input register"},
      {"vs.1.1\nmov r12, v0", "out of range"},
      {"vs.1.1\nmov r0, v16", "out of range"},
      {"vs.1.1\nmov oT8, v0", "out of range"},
      {"vs.1.1\nmov oD2, v0", "out of range"},
      {"vs.1.1\nmov r0, c256", "out of range"},
      {"vs.1.1\nmov r0, c[a0.x + 300]", "out of range"},
      {"vs.1.1\nmov r0, x0", "unknown register"},
      {"vs.1.1\nmov r0, r", "unknown register"},
      {"vs.1.1\nmov r0, r00000001", "unknown register"},
      {"vs.1.1\nmov v0, r0", "cannot be written"},
      {"vs.1.1\nmov c0, r0", "cannot be written"},
      {"vs.1.1\nmov r0, oPos", "cannot be read"},
      {"vs.1.1\nmov r0, a0", "constant index"},
      {"vs.1.1\nadd a0.x, r0, r1", "only be written by mov"},
      {"vs.1.1\nmov a0, r0", "write mask .x"},
      {"vs.1.1\nmov r0.yx, v0", "out of order"},
      {"vs.1.1\nmov r0.xx, v0", "out of order"},
      {"vs.1.1\nmov r0.q, v0", "bad write mask"},
      {"vs.1.1\nmov r0., v0", "empty write mask"},
      {"vs.1.1\nmov -r0, v0", "cannot be negated"},
      {"vs.1.1\nmov r0, v0.xyzwx", "bad swizzle"},
      {"vs.1.1\nmov r0, v0.xq", "bad swizzle"},
      {"vs.1.1\nmov r0, c[a0.y]", "bad constant index"},
      {"vs.1.1\nmov r0, c[a0.x + ]", "bad constant index"},
      {"vs.1.1\nmov r0, c[a0.x", "unclosed"},
      {"vs.1.1\nm4x4 r0, r0, c0", "cannot write the register it reads"},
      {"vs.1.1\ndef c0, 1, 2, 3", "def takes"},
      {"vs.1.1\ndef r0, 1, 2, 3, 4", "constant register"},
      {"vs.1.1\ndef c0, 1, 2, 3, x", "bad number 'x'"},
      {"vs.1.1\ndef c0, 1, 2, 3, 1e99", "bad number"},
      {"vs.1.1\nmov r0, v0\x01", "invalid character"},
      {"vs.1.1 extra", "after the version"},
  };
  for (const Case& c : cases) {
    // Starts with leftover tokens so that the check below proves a failed assembly empties the
    // output, not merely that it adds nothing.
    Tokens t = {1, 2, 3};
    std::string err;
    EXPECT_FALSE(Assemble(c.text, &t, &err)) << c.text;
    // Looks for a part of the message, so the table fixes the wording that matters, and the line
    // number where one is given, but not the whole sentence.
    EXPECT_NE(err.find(c.error), std::string::npos) << c.text << " -> " << err;
    EXPECT_TRUE(t.empty());
  }
  // An embedded NUL is text like any other byte, not an end.
  std::string nul("vs.1.1\nmov r0, v0\0 r1", 22);
  Tokens t;
  std::string err;
  // The 22 bytes include the NUL in the middle and the literal's own closing one. Trailing NULs
  // are dropped, but the one before " r1" has text after it and must be reported as an error.
  EXPECT_FALSE(d3dx8::AssembleVertexShader(nul.data(), nul.size(), &t, &err));
  EXPECT_NE(err.find("line 2"), std::string::npos) << err;
}

}  // namespace
