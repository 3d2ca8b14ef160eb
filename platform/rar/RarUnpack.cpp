/*
 * Decodes the packed data of one entry, either as literals and matches or as predicted audio
 * bytes. Unpack20 creates an Unpacker whose Run loop reads prefix codes through BitReader and
 * Huffman, and starts with ReadTables, which also runs again whenever the stream announces new
 * tables. Decoded bytes go into a ring window that matches copy from, and Flush moves them to the
 * output in order. Every read is counted, so that a stream that runs dry is refused.
 */
#include "RarUnpack.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace rar {

// Bases and extra bits for match lengths. The user adds 3 for a new match, or 2 for one that
// reuses an older distance.
const uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const uint32_t kDistBase[48] = {0,      1,      2,      3,      4,      6,      8,      12,
                                16,     24,     32,     48,     64,     96,     128,    192,
                                256,    384,    512,    768,    1024,   1536,   2048,   3072,
                                4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,
                                65536,  98304,  131072, 196608, 262144, 327680, 393216, 458752,
                                524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
const uint8_t kDistBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                               7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                               15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
const uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

namespace {

// Forecasts the next sample of a channel and shifts its history, so each call must be paired with
// one Update. Weights are in eighths: with all k zero, p >> 3 is just lastChar.
inline __attribute__((always_inline)) uint8_t Predict(AudioState& s, int channelDelta) {
  s.byteCount++;
  s.d4 = s.d3;
  s.d3 = s.d2;
  s.d2 = s.lastDelta - s.d1;
  s.d1 = s.lastDelta;
  int p = 8 * s.lastChar + s.k[0] * s.d1 + s.k[1] * s.d2 + s.k[2] * s.d3 + s.k[3] * s.d4 +
          s.k[4] * channelDelta;
  return static_cast<uint8_t>((p >> 3) & 0xFF);
}

// Turns the coded delta into the real byte and adapts the weights. channelDelta is shared, so one
// channel's change feeds the next channel's forecast.
inline __attribute__((always_inline)) uint8_t Update(AudioState& s, int& channelDelta, uint8_t predicted,
                                                      uint8_t delta) {
  // Wraps modulo 256: predicted 5 with delta 10 gives 251.
  int ch = (predicted - delta) & 0xFF;
  int d = static_cast<int8_t>(delta) * 8;
  // Sums the error for eleven alternatives: dif[0] for no change, then a pair for each of the five
  // weights, one with its history term subtracted and one with it added.
  s.dif[0] += std::abs(d);
  s.dif[1] += std::abs(d - s.d1);
  s.dif[2] += std::abs(d + s.d1);
  s.dif[3] += std::abs(d - s.d2);
  s.dif[4] += std::abs(d + s.d2);
  s.dif[5] += std::abs(d - s.d3);
  s.dif[6] += std::abs(d + s.d3);
  s.dif[7] += std::abs(d - s.d4);
  s.dif[8] += std::abs(d + s.d4);
  s.dif[9] += std::abs(d - channelDelta);
  s.dif[10] += std::abs(d + channelDelta);
  // The narrowing gives the short way round: from 250 to 3 is 3 - 250 = -247, which becomes +9.
  channelDelta = s.lastDelta = static_cast<int8_t>(static_cast<uint8_t>(ch - s.lastChar));
  s.lastChar = ch;
  // Every 32 bytes the alternative with the smallest sum moves one weight by one step, and all the
  // sums restart.
  if ((s.byteCount & 0x1F) == 0) {
    uint32_t minDif = s.dif[0];
    int best = 0;
    s.dif[0] = 0;
    for (int i = 1; i < 11; ++i) {
      if (s.dif[i] < minDif) {
        minDif = s.dif[i];
        best = i;
      }
      s.dif[i] = 0;
    }
    if (best > 0) {
      // best 1 and 2 select k[0], 9 and 10 select k[4]. Odd values lower the weight, even ones
      // raise it, within -17 to 16.
      int& k = s.k[(best - 1) / 2];
      if (best & 1) {
        if (k >= -16) --k;
      } else {
        if (k < 16) ++k;
      }
    }
  }
  return static_cast<uint8_t>(ch);
}

}  // namespace

// Out-of-line entry to the same code that the decoding loop inlines.
uint8_t AudioPredict(AudioState& s, int channelDelta) { return Predict(s, channelDelta); }

uint8_t AudioUpdate(AudioState& s, int& channelDelta, uint8_t predicted, uint8_t delta) {
  return Update(s, channelDelta, predicted, delta);
}

namespace {

// Big-endian bit stream; reads past the end yield zero bits, which are counted
// so that consuming them is detected.
struct BitReader {
  // The next bit of the stream is bit 63 of buf, bits counts the valid ones, and pad counts the
  // zero bytes added after the end.
  const uint8_t* p;
  const uint8_t* end;
  uint64_t buf = 0;
  int bits = 0;
  int pad = 0;

  BitReader(const uint8_t* data, size_t size) : p(data), end(data + size) {}

  void Fill() {
    // After Fill at least 49 bits are ready, so callers may take several short fields before
    // filling again.
    if (bits > 48) return;
    if (end - p >= 8) {
      uint64_t w = 0;
      for (int i = 0; i < 8; ++i) w = (w << 8) | p[i];
      // This may also set bits of bytes not counted in take. They are the right stream bits, and
      // the next Fill ORs the same values over them.
      buf |= w >> bits;
      int take = (63 - bits) >> 3;
      p += take;
      bits += take * 8;
      return;
    }
    while (bits <= 56) {
      uint64_t b = 0;
      if (p < end) {
        b = *p++;
      } else {
        ++pad;
      }
      buf |= b << (56 - bits);
      bits += 8;
    }
  }
  uint32_t Peek16() const { return static_cast<uint32_t>(buf >> 48); }
  void Skip(int n) {
    buf <<= n;
    bits -= n;
  }
  // n in 1..16; the caller has filled the buffer.
  uint32_t Get(int n) {
    // n = 0 would shift by 64, which is undefined, so callers test for zero extra bits first.
    uint32_t v = static_cast<uint32_t>(buf >> (64 - n));
    Skip(n);
    return v;
  }
  // Padding lies behind the real bits, so loading it is harmless. With two padding bytes and 15
  // bits left, one padding bit has been consumed.
  bool Overrun() const { return bits < pad * 8; }
};

constexpr int kQuickBits = 10;

// Canonical prefix code, codes assigned by length and then by symbol.
struct Huffman {
  uint16_t quick[1 << kQuickBits];  // (length << 9) | symbol; 0 = use the slow path
  uint32_t limit[kMaxCodeLength + 1];
  uint32_t base[kMaxCodeLength + 1];
  uint16_t offset[kMaxCodeLength + 1];
  uint16_t sorted[kAudioSymbols > kMainSymbols ? kAudioSymbols : kMainSymbols];

  // False for an over-subscribed set of lengths; an incomplete one is allowed,
  // its unused codes are rejected while decoding.
  bool Build(const uint8_t* lens, int n) {
    int count[kMaxCodeLength + 1] = {};
    for (int i = 0; i < n; ++i) count[lens[i]]++;
    uint32_t code = 0;
    int index = 0;
    limit[0] = base[0] = 0;
    offset[0] = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
      // base and limit are left-aligned to 16 bits to compare directly with Peek16. Lengths {1, 2,
      // 2} give base 0 and limit 0x8000 for length 1, then 0x8000 and 0x10000 for length 2.
      base[len] = code << (16 - len);
      offset[len] = static_cast<uint16_t>(index);
      index += count[len];
      code += count[len];
      if (code > (1u << len)) return false;
      limit[len] = code << (16 - len);
      code <<= 1;
    }
    int next[kMaxCodeLength + 1];
    for (int len = 1; len <= kMaxCodeLength; ++len) next[len] = offset[len];
    for (int i = 0; i < n; ++i)
      if (lens[i]) sorted[next[lens[i]]++] = static_cast<uint16_t>(i);
    std::memset(quick, 0, sizeof(quick));
    for (int len = 1; len <= kQuickBits; ++len) {
      uint32_t first = base[len] >> (16 - kQuickBits);
      // A short code owns every slot that begins with it: 3 bits fill 1 << 7 = 128 entries.
      uint32_t span = 1u << (kQuickBits - len);
      for (int k = 0; k < count[len]; ++k) {
        uint16_t entry = static_cast<uint16_t>((len << 9) | sorted[offset[len] + k]);
        uint16_t* q = quick + first + static_cast<uint32_t>(k) * span;
        for (uint32_t j = 0; j < span; ++j) q[j] = entry;
      }
    }
    return true;
  }

  // The next symbol, or -1 for a code that the table does not hold.
  int Decode(BitReader& br) const {
    uint32_t v = br.Peek16();
    uint16_t q = quick[v >> (16 - kQuickBits)];
    if (q) {
      br.Skip(q >> 9);
      return q & 511;
    }
    for (int len = kQuickBits + 1; len <= kMaxCodeLength; ++len) {
      // base[len + 1] equals limit[len], so the first limit above v reveals the code's length.
      if (v < limit[len]) {
        if (v < base[len]) return -1;
        br.Skip(len);
        return sorted[offset[len] + ((v - base[len]) >> (16 - len))];
      }
    }
    return -1;
  }
};

// Holds the whole decoding state. wp equals done modulo the window size, and the bytes from
// flushed to done exist in the window alone until Flush copies them.
struct Unpacker {
  BitReader br;
  uint8_t* out;
  size_t unpSize;
  uint8_t* win;
  uint32_t wp = 0;
  size_t done = 0;
  size_t flushed = 0;

  Huffman mainCode, distCode, repCode, levelCode;
  Huffman audioCode[kMaxChannels];
  uint8_t oldTable[kAudioSymbols * kMaxChannels] = {};
  bool audio = false;
  int channels = 1;
  int curChannel = 0;
  int channelDelta = 0;
  AudioState audioState[kMaxChannels] = {};

  uint32_t oldDist[4] = {};
  uint32_t oldDistPtr = 0;
  uint32_t lastDist = 0;
  uint32_t lastLength = 0;

  Unpacker(const uint8_t* packed, size_t packSize, uint8_t* o, size_t n, uint8_t* w)
      : br(packed, packSize), out(o), unpSize(n), win(w) {}

  void Flush() {
    size_t n = done - flushed;
    uint32_t from = static_cast<uint32_t>(flushed & (kWindowSize - 1));
    // Pending bytes may run over the window's end, so the copy is split there. The second part is
    // empty when they do not.
    size_t first = n < kWindowSize - from ? n : kWindowSize - from;
    std::memcpy(out + flushed, win + from, first);
    std::memcpy(out + flushed + first, win, n - first);
    flushed = done;
  }

  // Reads a new set of code lengths, themselves prefix-coded, and builds the decoders from them.
  // It may switch between audio and normal mode.
  bool ReadTables() {
    br.Fill();
    uint32_t f = br.Peek16();
    audio = (f & 0x8000) != 0;
    // Without the keep flag the old lengths count as zero, which makes the deltas below absolute.
    if (!(f & 0x4000)) std::memset(oldTable, 0, sizeof(oldTable));
    br.Skip(2);
    int tableSize;
    if (audio) {
      channels = static_cast<int>((f >> 12) & 3) + 1;
      // The new block may have fewer channels than the last one.
      if (curChannel >= channels) curChannel = 0;
      br.Skip(2);
      tableSize = kAudioSymbols * channels;
    } else {
      tableSize = kTableSize;
    }
    uint8_t levels[kLevelSymbols];
    for (int i = 0; i < kLevelSymbols; ++i) {
      br.Fill();
      levels[i] = static_cast<uint8_t>(br.Get(4));
    }
    if (!levelCode.Build(levels, kLevelSymbols)) return false;
    uint8_t table[kAudioSymbols * kMaxChannels];
    for (int i = 0; i < tableSize;) {
      br.Fill();
      int sym = levelCode.Decode(br);
      if (sym < 0) return false;
      if (sym < 16) {
        // Lengths are coded as a difference modulo 16 from the previous table: old 14 and symbol 5
        // give 19 & 15 = 3.
        table[i] = static_cast<uint8_t>((sym + oldTable[i]) & 0xF);
        ++i;
      } else if (sym == 16) {
        // A repeat needs a length before it; at i = 0 it would read table[-1].
        if (i == 0) return false;
        int n = static_cast<int>(br.Get(2)) + 3;
        for (; n > 0 && i < tableSize; --n, ++i) table[i] = table[i - 1];
      } else {
        int n = sym == 17 ? static_cast<int>(br.Get(3)) + 3 : static_cast<int>(br.Get(7)) + 11;
        for (; n > 0 && i < tableSize; --n, ++i) table[i] = 0;
      }
      if (br.Overrun()) return false;
    }
    if (audio) {
      for (int c = 0; c < channels; ++c)
        if (!audioCode[c].Build(table + c * kAudioSymbols, kAudioSymbols)) return false;
    } else {
      if (!mainCode.Build(table, kMainSymbols) ||
          !distCode.Build(table + kMainSymbols, kDistSymbols) ||
          !repCode.Build(table + kMainSymbols + kDistSymbols, kRepSymbols))
        return false;
    }
    std::memcpy(oldTable, table, static_cast<size_t>(tableSize));
    return true;
  }

  bool Copy(uint32_t length, uint32_t dist) {
    // Recorded before any check or clipping, and for repeated matches as well, since later symbols
    // refer back to this history.
    lastDist = oldDist[oldDistPtr++ & 3] = dist;
    lastLength = length;
    // Reached when a stream asks to repeat the last match before there was one.
    if (length == 0) return true;
    // Refuses a match that reaches back before the first decoded byte, where the window was never
    // written.
    if (dist == 0 || dist > done) return false;
    size_t left = unpSize - done;
    // A match may run past the declared size; the surplus is dropped.
    if (length > left) length = static_cast<uint32_t>(left);
    uint32_t src = (wp - dist) & (kWindowSize - 1);
    if (src + length <= kWindowSize && wp + length <= kWindowSize) {
      uint8_t* d = win + wp;
      const uint8_t* s = win + src;
      if (dist >= length) {
        std::memcpy(d, s, length);
      } else if (dist >= 8) {
        uint32_t i = 0;
        for (; i + 8 <= length; i += 8) std::memcpy(d + i, s + i, 8);
        for (; i < length; ++i) d[i] = s[i];
      } else {
        // Must go byte by byte: with dist 1 each byte written is the source of the next, so the
        // last byte is repeated.
        for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
      }
    } else {
      for (uint32_t i = 0; i < length; ++i)
        win[(wp + i) & (kWindowSize - 1)] = win[(src + i) & (kWindowSize - 1)];
    }
    wp = (wp + length) & (kWindowSize - 1);
    done += length;
    return true;
  }

  bool Run() {
    if (unpSize == 0) return true;
    if (!ReadTables()) return false;
    while (done < unpSize) {
      // One round adds at most 260 bytes, so flushing with 1024 to spare keeps unflushed bytes
      // from being overwritten.
      if (done - flushed >= kWindowSize - 1024) Flush();
      br.Fill();
      if (audio) {
        int sym = audioCode[curChannel].Decode(br);
        if (sym < 0) return false;
        if (sym == 256) {
          if (!ReadTables()) return false;
          continue;
        }
        AudioState& st = audioState[curChannel];
        uint8_t pred = Predict(st, channelDelta);
        win[wp] = Update(st, channelDelta, pred, static_cast<uint8_t>(sym));
        wp = (wp + 1) & (kWindowSize - 1);
        ++done;
        // Channels are interleaved byte by byte, so the turn passes after every sample.
        if (++curChannel == channels) curChannel = 0;
        if (br.Overrun()) return false;
        continue;
      }
      int sym = mainCode.Decode(br);
      if (sym < 0) return false;
      if (sym < 256) {
        win[wp] = static_cast<uint8_t>(sym);
        wp = (wp + 1) & (kWindowSize - 1);
        ++done;
      } else if (sym > 269) {
        int n = sym - 270;
        // Symbol 278 gives n = 8: base 8 plus 3 and one extra bit, so length 11 or 12.
        uint32_t length = kLengthBase[n] + 3u;
        if (kLengthBits[n]) length += br.Get(kLengthBits[n]);
        br.Fill();
        int dn = distCode.Decode(br);
        if (dn < 0) return false;
        // dn = 10 has base 32 and four extra bits, covering distances 33 to 48.
        uint32_t dist = kDistBase[dn] + 1;
        if (kDistBits[dn]) {
          br.Fill();
          dist += br.Get(kDistBits[dn]);
        }
        // Far matches are longer than coded: one byte more from 0x2000 and two from 0x40000.
        if (dist >= 0x2000) {
          ++length;
          if (dist >= 0x40000) ++length;
        }
        if (!Copy(length, dist)) return false;
      } else if (sym == 269) {
        if (!ReadTables()) return false;
        continue;
      } else if (sym == 256) {
        if (!Copy(lastLength, lastDist)) return false;
      } else if (sym < 261) {
        // 257 picks the latest distance and 260 the oldest of four. The unsigned subtraction may
        // wrap, which the mask makes harmless. An unused slot holds 0, which Copy refuses.
        uint32_t dist = oldDist[(oldDistPtr - (sym - 256)) & 3];
        int ln = repCode.Decode(br);
        if (ln < 0) return false;
        uint32_t length = kLengthBase[ln] + 2u;
        if (kLengthBits[ln]) length += br.Get(kLengthBits[ln]);
        // The same idea with one more step: distance 0x3000 adds two bytes here.
        if (dist >= 0x101) {
          ++length;
          if (dist >= 0x2000) {
            ++length;
            if (dist >= 0x40000) ++length;
          }
        }
        if (!Copy(length, dist)) return false;
      } else {
        int n = sym - 261;
        // Two-byte matches at short range. Symbol 264 gives n = 3, so distances 17 to 32.
        uint32_t dist = kShortBase[n] + 1u + br.Get(kShortBits[n]);
        if (!Copy(2, dist)) return false;
      }
      // Tested after each round, including the last, so output made from padding bits is never
      // reported as success.
      if (br.Overrun()) return false;
    }
    Flush();
    return true;
  }
};

}  // namespace

bool Unpack20(const uint8_t* packed, size_t packSize, uint8_t* out, size_t unpSize, uint8_t* window) {
  // The decoder tables are too bulky for the stack, and nothrow turns a failed allocation into a
  // plain false. window needs kWindowSize bytes but no clearing. On failure out may be partly
  // written.
  Unpacker* u = new (std::nothrow) Unpacker(packed, packSize, out, unpSize, window);
  if (!u) return false;
  bool ok = u->Run();
  delete u;
  return ok;
}

}  // namespace rar
