// The RAR 2.0 compression format (unpack version 2.0): its code tables and the
// decoder of one non-solid compressed entry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rar {

constexpr uint32_t kWindowSize = 1u << 20;  // 1 MB dictionary
constexpr int kMainSymbols = 298;           // literals, 256 repeat, 257..260 old distances,
                                            // 261..268 short distances, 269 new tables, 270.. lengths
constexpr int kDistSymbols = 48;
constexpr int kRepSymbols = 28;   // lengths after an old-distance code
constexpr int kLevelSymbols = 19; // code lengths of the tables themselves
constexpr int kAudioSymbols = 257;  // per channel: 256 deltas and 256 = new tables
constexpr int kMaxChannels = 4;
constexpr int kTableSize = kMainSymbols + kDistSymbols + kRepSymbols;  // 374
constexpr int kMaxCodeLength = 15;

extern const uint8_t kLengthBase[28];
extern const uint8_t kLengthBits[28];
extern const uint32_t kDistBase[48];
extern const uint8_t kDistBits[48];
extern const uint8_t kShortBase[8];
extern const uint8_t kShortBits[8];

// State of the multimedia predictor of one channel; the encoder runs the very
// same model to make its deltas.
struct AudioState {
  int k[5];
  int d1, d2, d3, d4;
  int lastDelta;
  uint32_t dif[11];
  uint32_t byteCount;
  int lastChar;
};

// Moves the channel's history on by one sample and returns its predicted byte.
uint8_t AudioPredict(AudioState& s, int channelDelta);
// Advances the model after a sample with the given delta (predicted - actual,
// modulo 256) and returns the sample; channelDelta is shared by all channels.
uint8_t AudioUpdate(AudioState& s, int& channelDelta, uint8_t predicted, uint8_t delta);

// Decodes packSize bytes of one non-solid entry into out (exactly unpSize bytes)
// through window (kWindowSize bytes). False on any malformed input.
bool Unpack20(const uint8_t* packed, size_t packSize, uint8_t* out, size_t unpSize, uint8_t* window);

}  // namespace rar
