/*
 * Builds RAR 2.0 archives in memory and packs file data on request. Data takes one of two routes:
 * an LZ parser cuts it into tokens that are written block by block, or a multimedia coder stores
 * prediction differences per channel. On both routes a block's symbols are counted first, the
 * counts become code lengths, the lengths are written as a table and the symbols follow, so
 * counting and writing must agree exactly. State such as recent distances and audio predictors has
 * to change in step with the decoder's. Archive headers are written with an empty CRC field that
 * is filled in afterwards.
 */
#include "RarWriter.h"

#include <algorithm>
#include <cstring>
#include <queue>

#include "RarCrc.h"
#include "RarUnpack.h"

namespace rarw {

namespace {

using rar::kAudioSymbols;
using rar::kDistSymbols;
using rar::kLevelSymbols;
using rar::kMainSymbols;
using rar::kMaxCodeLength;
using rar::kRepSymbols;

// The main alphabet: values below 256 are literal bytes, 256 repeats the last copy, 257 to 260
// choose one of four recent distances, 261 to 268 are two-byte copies from nearby, 269 announces
// new tables, and 270 upward carry the length slot of an ordinary match.
constexpr int kRepeatLast = 256;
constexpr int kOldDist = 257;
constexpr int kShortDist = 261;
constexpr int kNewTables = 269;
constexpr int kMatch = 270;
constexpr uint32_t kMaxDist = rar::kWindowSize;

// ---------------------------------------------------------------------------
// Bits and prefix codes

class BitWriter {
 public:
  // Appends the low bits of value, highest first. At most 7 bits wait in acc_ between calls, so 24
  // more still fit in its 32. Put(5, 3) followed by Put(1, 5) gives 101 00001, the byte 0xA1.
  void Put(uint32_t value, int bits) {
    if (bits == 0) return;
    acc_ = (acc_ << bits) | (value & ((1u << bits) - 1));
    n_ += bits;
    while (n_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_ >> (n_ - 8)));
      n_ -= 8;
    }
    acc_ &= (1u << n_) - 1;
  }
  // Pads with two zero bytes: decoders may look 16 bits past the last code.
  Bytes Finish() {
    if (n_) out_.push_back(static_cast<uint8_t>(acc_ << (8 - n_)));
    out_.push_back(0);
    out_.push_back(0);
    n_ = 0;
    acc_ = 0;
    return std::move(out_);
  }
  size_t BitCount() const { return out_.size() * 8 + n_; }

 private:
  Bytes out_;
  uint32_t acc_ = 0;
  int n_ = 0;
};

// Code lengths (at most maxLen) for the given counts. At least two symbols get
// a code, so that every code is complete.
void BuildLengths(const uint32_t* counts, int n, int maxLen, uint8_t* lens) {
  std::vector<uint64_t> f(counts, counts + n);
  int used = 0, last = -1;
  for (int i = 0; i < n; ++i)
    if (f[i]) ++used, last = i;
  // A lone symbol would be the root of its tree, with depth 0 and so no code. A partner of weight
  // 1 gives both a length of 1; if symbol 0 is the one in use, symbol 1 is the partner.
  if (used == 0) {
    f[0] = f[1] = 1;
  } else if (used == 1) {
    f[last == 0 ? 1 : 0] = 1;
  }
  // Every round builds a Huffman tree and stops if it is shallow enough. Otherwise the weights are
  // halved, rounding up so that a used symbol stays above 0: 1 and 1000 become 1 and 500. This
  // flattens the tree, at the latest when all weights are 1, so the loop ends provided 2^maxLen is
  // not below the number of used symbols.
  for (;;) {
    struct Node {
      uint64_t weight;
      int id;
      // Ties go by id, which makes the lengths depend on the counts alone and not on the queue's
      // internal order.
      bool operator>(const Node& o) const {
        return weight != o.weight ? weight > o.weight : id > o.id;
      }
    };
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
    std::vector<int> parent(2 * n, -1);
    for (int i = 0; i < n; ++i)
      if (f[i]) q.push({f[i], i});
    int next = n;
    while (q.size() > 1) {
      Node a = q.top();
      q.pop();
      Node b = q.top();
      q.pop();
      parent[a.id] = parent[b.id] = next;
      q.push({a.weight + b.weight, next});
      ++next;
    }
    int longest = 0;
    std::vector<int> depth(next, 0);
    // Inner nodes are numbered from n in order of creation, so a parent has a higher id than its
    // children. Walking down from just below the root therefore finds the parent's depth already
    // set. Unused symbols have no parent and stay at 0.
    for (int id = next - 2; id >= 0; --id)
      if (parent[id] >= 0) depth[id] = depth[parent[id]] + 1;
    for (int i = 0; i < n; ++i) {
      lens[i] = f[i] ? static_cast<uint8_t>(depth[i]) : 0;
      longest = std::max(longest, static_cast<int>(lens[i]));
    }
    if (longest <= maxLen) return;
    for (int i = 0; i < n; ++i)
      if (f[i]) f[i] = (f[i] + 1) / 2;
  }
}

// The arrays fit the larger of the two big alphabets, so that one type serves all tables; smaller
// ones fill just the first n entries.
struct Code {
  uint16_t code[kAudioSymbols > kMainSymbols ? kAudioSymbols : kMainSymbols];
  uint8_t len[kAudioSymbols > kMainSymbols ? kAudioSymbols : kMainSymbols];
  int n = 0;

  // Assigns canonical codes: shorter codes come first, and equal lengths count upward in symbol
  // order. The decoder can rebuild them from the lengths alone. Lengths 1, 2, 2 give next[1] = 0
  // and next[2] = (0 + 1) << 1 = 2, hence the codes 0, 10 and 11.
  void Assign(const uint8_t* lens, int count) {
    n = count;
    int perLen[kMaxCodeLength + 1] = {};
    for (int i = 0; i < n; ++i) perLen[lens[i]]++;
    // Symbols without a code were counted under length 0; left in, they would shift the first code
    // of length 1.
    perLen[0] = 0;
    uint32_t next[kMaxCodeLength + 2] = {};
    uint32_t c = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) {
      c = (c + perLen[l - 1]) << 1;
      next[l] = c;
    }
    for (int i = 0; i < n; ++i) {
      len[i] = lens[i];
      code[i] = lens[i] ? static_cast<uint16_t>(next[lens[i]]++) : 0;
    }
  }
  // A symbol of length 0 would silently write nothing, so whatever is put here must have been
  // counted when the lengths were built.
  void Put(BitWriter& bw, int sym) const { bw.Put(code[sym], len[sym]); }
};

// Writes the code lengths of one table (the previous table is not reused).
void WriteTable(BitWriter& bw, const uint8_t* lens, int count) {
  struct LevelSym {
    uint8_t sym, bits;
    uint8_t extra;
  };
  // The run-length symbols are collected before any output, because their own code depends on how
  // often each occurs.
  std::vector<LevelSym> syms;
  for (int i = 0; i < count;) {
    uint8_t v = lens[i];
    int run = 1;
    while (i + run < count && lens[i + run] == v) ++run;
    // Symbol 18 covers 11 to 138 zeros and symbol 17 covers 3 to 10; one or two left over are
    // written singly. A run of 140 becomes 18 with extra 127, then two plain zeros.
    if (v == 0 && run >= 3) {
      int left = run;
      while (left >= 3) {
        if (left >= 11) {
          int k = std::min(left, 138);
          syms.push_back({18, 7, static_cast<uint8_t>(k - 11)});
          left -= k;
        } else {
          int k = std::min(left, 10);
          syms.push_back({17, 3, static_cast<uint8_t>(k - 3)});
          left -= k;
        }
      }
      for (; left > 0; --left) syms.push_back({0, 0, 0});
      i += run;
      continue;
    }
    // Symbol 16 repeats the preceding length 3 to 6 times, so the value itself has to be sent
    // first. Eight lengths of 5 become 5, then 16 with extra 3 for six more, then a final 5.
    syms.push_back({v, 0, 0});
    int left = run - 1;
    while (left >= 3) {
      int k = std::min(left, 6);
      syms.push_back({16, 2, static_cast<uint8_t>(k - 3)});
      left -= k;
    }
    for (; left > 0; --left) syms.push_back({v, 0, 0});
    i += run;
  }
  uint32_t counts[kLevelSymbols] = {};
  for (const LevelSym& s : syms) counts[s.sym]++;
  uint8_t levelLens[kLevelSymbols];
  BuildLengths(counts, kLevelSymbols, kMaxCodeLength, levelLens);
  // The lengths of the level code go out as plain 4-bit numbers, which limits them to 15.
  for (int i = 0; i < kLevelSymbols; ++i) bw.Put(levelLens[i], 4);
  Code level;
  level.Assign(levelLens, kLevelSymbols);
  for (const LevelSym& s : syms) {
    level.Put(bw, s.sym);
    bw.Put(s.extra, s.bits);
  }
}

// ---------------------------------------------------------------------------
// LZ mode

int LengthSlot(uint32_t v) {  // v in 0..255
  // Finds the highest slot whose base does not exceed v; the rest, v minus the base, travels as
  // extra bits. The scan has no lower stop, so the table must hold a base of 0 for v = 0. The two
  // functions below work the same way.
  int n = 27;
  while (rar::kLengthBase[n] > v) --n;
  return n;
}
int DistSlot(uint32_t v) {  // v = distance - 1
  int n = kDistSymbols - 1;
  while (rar::kDistBase[n] > v) --n;
  return n;
}
int ShortSlot(uint32_t v) {  // v = distance - 1, 0..255
  int n = 7;
  while (rar::kShortBase[n] > v) --n;
  return n;
}
// The decoder lengthens far copies by these amounts, so they are subtracted before coding. A match
// of 10 bytes at distance 0x2000 is coded as 10 - 3 - 1 = 6. The shortest length that can be coded
// rises accordingly.
uint32_t MatchBonus(uint32_t dist) { return (dist >= 0x2000) + (dist >= 0x40000); }
uint32_t RepBonus(uint32_t dist) { return (dist >= 0x101) + (dist >= 0x2000) + (dist >= 0x40000); }

// One main symbol with everything that follows it. Extra values are already reduced by their
// slot's base, so the encoder needs no knowledge of lengths or distances.
struct Token {
  uint16_t main;
  uint8_t sub;  // distance slot after a match, length slot after an old distance
  uint8_t bits1, bits2;
  uint32_t extra1, extra2;
};

// Code lengths that a parse charges for its choices; without them a literal
// counts 8 bits and the rest rough estimates.
struct Costs {
  uint8_t main[kMainSymbols];
  uint8_t dist[kDistSymbols];
  uint8_t rep[kRepSymbols];
};

// gain is the number of bits saved against coding the same bytes as literals; a kind of -1 means
// no copy is worthwhile.
struct Candidate {
  uint32_t length = 0;
  uint32_t dist = 0;
  int kind = -1;  // main symbol class: kRepeatLast, kOldDist + j, kShortDist, kMatch
  int gain = 0;
};

// Greedy parser with one byte of look-ahead. Hash chains and recent distances carry over from step
// to step, so every parse needs a fresh object. The data and costs are held by pointer and must
// outlive it.
class Parser {
 public:
  Parser(const uint8_t* d, size_t n, const Costs* costs)
      : d_(d), n_(n), costs_(costs), prev_(n, -1), head_(1 << kHashBits, -1), head2_(1 << 16, -1),
        litSum_(n + 1, 0) {
    // Running totals let Consider price the literals of any stretch with one subtraction.
    for (size_t i = 0; i < n; ++i) litSum_[i + 1] = litSum_[i] + (costs ? costs->main[d[i]] : 8);
  }

  std::vector<Token> Run() {
    std::vector<Token> out;
    out.reserve(n_ / 2 + 16);
    size_t i = 0;
    Candidate pending;
    bool havePending = false;
    while (i < n_) {
      // The look-ahead result is still valid here: emitting a literal changes neither the recent
      // distances nor the last copy.
      Candidate c = havePending ? pending : Best(i);
      havePending = false;
      if (c.kind >= 0 && c.length < kLazyLimit && i + 1 < n_) {
        Candidate c2 = Best(i + 1);
        // A copy starting one byte later wins if it saves more. Without measured costs it must win
        // by more than 8 bits, the assumed price of the literal that goes before it.
        if (c2.gain > c.gain + (costs_ ? 0 : 8)) {
          out.push_back(Literal(d_[i]));
          ++i;
          pending = c2;
          havePending = true;
          continue;
        }
      }
      if (c.kind < 0) {
        out.push_back(Literal(d_[i]));
        ++i;
        continue;
      }
      out.push_back(Emit(c));
      i += c.length;
    }
    return out;
  }

 private:
  static constexpr int kHashBits = 17;
  static constexpr int kChainDepth = 64;
  static constexpr uint32_t kNiceLength = 128;
  static constexpr uint32_t kLazyLimit = 32;

  uint32_t Hash(size_t i) const {
    uint32_t v = (uint32_t(d_[i]) << 16) | (uint32_t(d_[i + 1]) << 8) | d_[i + 2];
    return (v * 2654435761u) >> (32 - kHashBits);
  }
  // Enters all positions before end, including those inside a copy just emitted. Best calls it
  // with its own position, so a search finds earlier data and not itself.
  void InsertUpTo(size_t end) {
    for (; inserted_ < end; ++inserted_) {
      size_t i = inserted_;
      if (i + 3 <= n_) {
        uint32_t h = Hash(i);
        prev_[i] = head_[h];
        head_[h] = static_cast<int32_t>(i);
      }
      if (i + 2 <= n_) head2_[(d_[i] << 8) | d_[i + 1]] = static_cast<int32_t>(i);
    }
  }
  // The source may run into the bytes being matched: at distance 1 a run of equal bytes matches to
  // its end, as a decoder copying byte by byte reproduces it.
  uint32_t MatchLength(size_t i, uint32_t dist, uint32_t maxLen) const {
    const uint8_t* a = d_ + i;
    const uint8_t* b = a - dist;
    uint32_t l = 0;
    while (l < maxLen && a[l] == b[l]) ++l;
    return l;
  }
  void Consider(Candidate& best, size_t i, uint32_t length, uint32_t dist, int kind, int cost) const {
    // With literals at 8 bits, repeating a 5-byte copy for 3 bits gains 40 - 3 = 37. On equal gain
    // the longer copy wins.
    int gain = static_cast<int>(litSum_[i + length] - litSum_[i]) - cost;
    if (gain > best.gain || (gain == best.gain && best.kind >= 0 && length > best.length)) {
      best.length = length;
      best.dist = dist;
      best.kind = kind;
      best.gain = gain;
    }
  }

  Candidate Best(size_t i) {
    InsertUpTo(i);
    Candidate best;
    uint32_t maxLen = static_cast<uint32_t>(std::min<size_t>(260, n_ - i));
    if (maxLen < 2) return best;
    // The repeat symbol carries no length of its own, so the full previous length has to match
    // here.
    if (lastLength_ >= 2 && lastLength_ <= maxLen && lastDist_ <= i &&
        MatchLength(i, lastDist_, lastLength_) == lastLength_)
      Consider(best, i, lastLength_, lastDist_, kRepeatLast, costs_ ? costs_->main[kRepeatLast] : 3);
    for (int j = 0; j < 4; ++j) {
      // j = 0 is the newest entry of the ring. With oldDistPtr_ at 5 it reads slot 4 & 3 = 0,
      // where the last Emit stored its distance. A value of 0 marks a slot not yet filled.
      uint32_t dist = oldDist_[(oldDistPtr_ - 1 - j) & 3];
      if (dist == 0 || dist > i) continue;
      uint32_t bonus = RepBonus(dist);
      // The cap keeps the coded value, length - 2 - bonus, at 255 or less, the range LengthSlot
      // covers. The cap of 258 + bonus further down does the same for ordinary matches.
      uint32_t l = MatchLength(i, dist, std::min(maxLen, 257 + bonus));
      if (l < 2 + bonus) continue;
      int ls = LengthSlot(l - 2 - bonus);
      int cost = costs_ ? costs_->main[kOldDist + j] + costs_->rep[ls] : 5 + 4;
      Consider(best, i, l, dist, kOldDist + j, cost + rar::kLengthBits[ls]);
    }
    if (maxLen >= 3 && i + 3 <= n_) {
      int32_t p = head_[Hash(i)];
      for (int depth = 0; p >= 0 && depth < kChainDepth; ++depth, p = prev_[p]) {
        uint32_t dist = static_cast<uint32_t>(i - p);
        // Chains run from newer to older positions, so all further candidates are out of the
        // window too.
        if (dist > kMaxDist) break;
        // A candidate that differs at this offset cannot be longer than the best so far, which
        // spares most full comparisons. If best already has maxLen bytes, the last one is tested
        // to stay inside the data.
        uint32_t probe = best.length < maxLen ? best.length : maxLen - 1;
        if (d_[p + probe] != d_[i + probe]) continue;
        uint32_t bonus = MatchBonus(dist);
        uint32_t l = MatchLength(i, dist, std::min(maxLen, 258 + bonus));
        if (l >= 3 + bonus) {
          int ds = DistSlot(dist - 1);
          int ls = LengthSlot(l - 3 - bonus);
          int cost = costs_ ? costs_->main[kMatch + ls] + costs_->dist[ds] : 6 + 5;
          Consider(best, i, l, dist, kMatch, cost + rar::kLengthBits[ls] + rar::kDistBits[ds]);
        }
        if (l >= kNiceLength) break;
      }
    }
    // head2_ is indexed by the two bytes themselves, so a hit needs no comparison. It holds the
    // latest occurrence, which is also the nearest.
    int32_t p2 = head2_[(d_[i] << 8) | d_[i + 1]];
    if (p2 >= 0 && i - p2 <= 256) {
      uint32_t dist = static_cast<uint32_t>(i - p2);
      int ss = ShortSlot(dist - 1);
      Consider(best, i, 2, dist, kShortDist,
               (costs_ ? costs_->main[kShortDist + ss] : 6) + rar::kShortBits[ss]);
    }
    if (best.gain <= 0) best = Candidate();
    return best;
  }

  static Token Literal(uint8_t b) { return Token{b, 0, 0, 0, 0, 0}; }

  Token Emit(const Candidate& c) {
    Token t{};
    if (c.kind == kRepeatLast) {
      t.main = kRepeatLast;
    } else if (c.kind >= kOldDist && c.kind < kOldDist + 4) {
      t.main = static_cast<uint16_t>(c.kind);
      uint32_t v = c.length - 2 - RepBonus(c.dist);
      int s = LengthSlot(v);
      t.sub = static_cast<uint8_t>(s);
      t.bits1 = rar::kLengthBits[s];
      t.extra1 = v - rar::kLengthBase[s];
    } else if (c.kind == kShortDist) {
      int s = ShortSlot(c.dist - 1);
      t.main = static_cast<uint16_t>(kShortDist + s);
      t.bits1 = rar::kShortBits[s];
      t.extra1 = c.dist - 1 - rar::kShortBase[s];
    } else {
      uint32_t v = c.length - 3 - MatchBonus(c.dist);
      int s = LengthSlot(v);
      t.main = static_cast<uint16_t>(kMatch + s);
      t.bits1 = rar::kLengthBits[s];
      t.extra1 = v - rar::kLengthBase[s];
      int ds = DistSlot(c.dist - 1);
      t.sub = static_cast<uint8_t>(ds);
      t.bits2 = rar::kDistBits[ds];
      t.extra2 = c.dist - 1 - rar::kDistBase[ds];
    }
    // Every copy enters the ring, repeats and old distances included. Skipping any would make
    // later old-distance symbols point at the wrong entry.
    lastDist_ = oldDist_[oldDistPtr_++ & 3] = c.dist;
    lastLength_ = c.length;
    return t;
  }

  const uint8_t* d_;
  size_t n_;
  const Costs* costs_;
  std::vector<int32_t> prev_, head_, head2_;
  std::vector<uint32_t> litSum_;  // literal costs of the bytes before each position
  size_t inserted_ = 0;
  uint32_t oldDist_[4] = {};
  uint32_t oldDistPtr_ = 0;
  uint32_t lastDist_ = 0, lastLength_ = 0;
};

Bytes EncodeLz(const std::vector<Token>& tokens, size_t blockSymbols) {
  BitWriter bw;
  size_t at = 0;
  // Needs blockSymbols of at least 1, or at would not advance; Compress ensures this.
  do {
    size_t end = std::min(tokens.size(), at + blockSymbols);
    bool last = end == tokens.size();
    uint32_t mainCount[kMainSymbols] = {}, distCount[kDistSymbols] = {}, repCount[kRepSymbols] = {};
    for (size_t k = at; k < end; ++k) {
      const Token& t = tokens[k];
      mainCount[t.main]++;
      if (t.main >= kMatch) distCount[t.sub]++;
      if (t.main >= kOldDist && t.main < kShortDist) repCount[t.sub]++;
    }
    // The symbol that closes a block is counted as well, or it might have no code when it is
    // written below. The last block has none.
    if (!last) mainCount[kNewTables]++;
    uint8_t lens[rar::kTableSize];
    // The three tables lie back to back and are written as one list, so a run of equal lengths may
    // cross from one into the next.
    BuildLengths(mainCount, kMainSymbols, kMaxCodeLength, lens);
    BuildLengths(distCount, kDistSymbols, kMaxCodeLength, lens + kMainSymbols);
    BuildLengths(repCount, kRepSymbols, kMaxCodeLength, lens + kMainSymbols + kDistSymbols);
    bw.Put(0, 2);  // LZ block, fresh tables
    WriteTable(bw, lens, rar::kTableSize);
    Code mainCode, distCode, repCode;
    mainCode.Assign(lens, kMainSymbols);
    distCode.Assign(lens + kMainSymbols, kDistSymbols);
    repCode.Assign(lens + kMainSymbols + kDistSymbols, kRepSymbols);
    for (size_t k = at; k < end; ++k) {
      const Token& t = tokens[k];
      mainCode.Put(bw, t.main);
      if (t.main >= kMatch) {
        bw.Put(t.extra1, t.bits1);
        distCode.Put(bw, t.sub);
        bw.Put(t.extra2, t.bits2);
      } else if (t.main >= kShortDist) {
        bw.Put(t.extra1, t.bits1);
      } else if (t.main >= kOldDist) {
        repCode.Put(bw, t.sub);
        bw.Put(t.extra1, t.bits1);
      }
    }
    if (!last) mainCode.Put(bw, kNewTables);
    at = end;
  } while (at < tokens.size());
  return bw.Finish();
}

// Parses twice: the second parse charges the code lengths that the first one's
// statistics give, and the smaller result is kept.
Bytes CompressLz(const uint8_t* data, size_t size, size_t blockSymbols) {
  std::vector<Token> tokens = Parser(data, size, nullptr).Run();
  uint32_t mainCount[kMainSymbols] = {}, distCount[kDistSymbols] = {}, repCount[kRepSymbols] = {};
  for (const Token& t : tokens) {
    mainCount[t.main]++;
    if (t.main >= kMatch) distCount[t.sub]++;
    if (t.main >= kOldDist && t.main < kShortDist) repCount[t.sub]++;
  }
  Costs costs;
  BuildLengths(mainCount, kMainSymbols, kMaxCodeLength, costs.main);
  BuildLengths(distCount, kDistSymbols, kMaxCodeLength, costs.dist);
  BuildLengths(repCount, kRepSymbols, kMaxCodeLength, costs.rep);
  // Symbols the first parse did not use have length 0 and would look free. A fixed high price
  // keeps them available to the second parse without favouring them.
  for (uint8_t& l : costs.main) l = l ? l : 13;
  for (uint8_t& l : costs.dist) l = l ? l : 10;
  for (uint8_t& l : costs.rep) l = l ? l : 8;
  // The costs come from the whole input while each block gets its own tables, so the second parse
  // is an estimate and can turn out larger. On a tie the first is kept.
  Bytes first = EncodeLz(tokens, blockSymbols);
  Bytes second = EncodeLz(Parser(data, size, &costs).Run(), blockSymbols);
  return second.size() < first.size() ? second : first;
}

// ---------------------------------------------------------------------------
// Multimedia mode: every byte is coded as its difference from the decoder's
// prediction, with one code table per channel.

Bytes CompressAudio(const uint8_t* data, size_t size, int channels, size_t blockSymbols) {
  std::vector<uint8_t> deltas(size);
  rar::AudioState state[rar::kMaxChannels] = {};
  int channelDelta = 0;
  // Runs once over the whole input, because predictor state carries on across blocks although the
  // tables do not.
  for (size_t i = 0; i < size; ++i) {
    rar::AudioState& s = state[i % channels];
    uint8_t pred = rar::AudioPredict(s, channelDelta);
    // Wraps modulo 256: a prediction of 10 for byte 250 gives 16, and the decoder's 10 - 16 wraps
    // back to 250.
    uint8_t delta = static_cast<uint8_t>(pred - data[i]);
    rar::AudioUpdate(s, channelDelta, pred, delta);
    deltas[i] = delta;
  }
  BitWriter bw;
  size_t at = 0;
  do {
    size_t end = std::min(size, at + blockSymbols);
    bool last = end == size;
    std::vector<uint32_t> counts(kAudioSymbols * channels, 0);
    for (size_t k = at; k < end; ++k) counts[(k % channels) * kAudioSymbols + deltas[k]]++;
    // Symbol 256 calls for new tables and is read with the table of the channel whose turn is
    // next. With 3 channels and a block ending at 8192, that is channel 8192 % 3 = 2.
    if (!last) counts[(end % channels) * kAudioSymbols + 256]++;
    std::vector<uint8_t> lens(kAudioSymbols * channels);
    for (int c = 0; c < channels; ++c)
      BuildLengths(&counts[c * kAudioSymbols], kAudioSymbols, kMaxCodeLength, &lens[c * kAudioSymbols]);
    bw.Put(2, 2);  // multimedia block, fresh tables
    bw.Put(static_cast<uint32_t>(channels - 1), 2);
    WriteTable(bw, lens.data(), kAudioSymbols * channels);
    std::vector<Code> codes(channels);
    for (int c = 0; c < channels; ++c) codes[c].Assign(&lens[c * kAudioSymbols], kAudioSymbols);
    for (size_t k = at; k < end; ++k) codes[k % channels].Put(bw, deltas[k]);
    if (!last) codes[end % channels].Put(bw, 256);
    at = end;
  } while (at < size);
  return bw.Finish();
}

// Low byte first, as in all header fields: 0x1234 becomes 34 12.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// 2007-06-01 12:00:00 as an MS-DOS date and time.
constexpr uint32_t kDosTime = ((2007u - 1980u) << 25) | (6u << 21) | (1u << 16) | (12u << 11);

}  // namespace

// size includes the 2-byte CRC field and must be at least 2, or size - 2 would wrap around. The
// field's own content does not matter.
uint16_t HeaderCrc(const uint8_t* header, size_t size) {
  return static_cast<uint16_t>(rar::Crc32(0, header + 2, size - 2) & 0xFFFF);
}

Bytes Compress(const uint8_t* data, size_t size, const CompressOptions& options) {
  // An empty entry has no packed stream at all, not even a table.
  if (size == 0) return Bytes();
  size_t block = std::max<size_t>(options.blockSymbols, 1);
  if (options.mode > 0) return CompressAudio(data, size, std::min(options.mode, 4), block);
  Bytes best = CompressLz(data, size, block);
  // Inputs under 256 bytes stay with LZ even in automatic mode. On equal size the earlier result
  // is kept: LZ first, then fewer channels.
  if (options.mode == 0 && size >= 256) {
    for (int channels = 1; channels <= rar::kMaxChannels; ++channels) {
      Bytes a = CompressAudio(data, size, channels, block);
      if (a.size() < best.size()) best = std::move(a);
    }
  }
  return best;
}

Bytes BuildArchive(const std::vector<Member>& members, Method method, const CompressOptions& options) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  // The header's start is kept as an index, since growing the vector can move its storage.
  size_t at = out.size();
  Put16(out, 0);
  out.push_back(0x73);
  Put16(out, 0);   // not solid, no comment
  Put16(out, 13);
  Put16(out, 0);
  Put32(out, 0);
  uint16_t crc = HeaderCrc(out.data() + at, 13);
  out[at] = static_cast<uint8_t>(crc);
  out[at + 1] = static_cast<uint8_t>(crc >> 8);
  for (const Member& m : members) {
    Bytes packed;
    uint8_t methodByte = 0x30;
    // Folders pack nothing and keep the stored method byte, but their size and CRC fields below
    // still come from data, so it should be empty for them.
    if (!m.folder) {
      if (method == Method::Normal) {
        methodByte = 0x33;
        packed = Compress(m.data.data(), m.data.size(), options);
      } else {
        packed = m.data;
      }
    }
    at = out.size();
    uint16_t flags = 0x8000 | (m.folder ? 0x00E0 : 0x0080);
    // The fixed fields add up to 32 bytes, and the name follows them without a terminator.
    size_t headSize = 32 + m.name.size();
    Put16(out, 0);
    out.push_back(0x74);
    Put16(out, flags);
    Put16(out, static_cast<uint32_t>(headSize));
    Put32(out, static_cast<uint32_t>(packed.size()));
    Put32(out, static_cast<uint32_t>(m.data.size()));
    out.push_back(2);  // Win32
    Put32(out, rar::Crc32(0, m.data.data(), m.data.size()));
    Put32(out, kDosTime);
    out.push_back(20);
    out.push_back(methodByte);
    Put16(out, static_cast<uint32_t>(m.name.size()));
    Put32(out, m.folder ? 0x10 : 0x20);
    out.insert(out.end(), m.name.begin(), m.name.end());
    // The CRC covers the name too, so it is computed after the name is appended and before the
    // packed data.
    crc = HeaderCrc(out.data() + at, headSize);
    out[at] = static_cast<uint8_t>(crc);
    out[at + 1] = static_cast<uint8_t>(crc >> 8);
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

}  // namespace rarw
