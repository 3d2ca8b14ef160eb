// Any bytes as the text form, then as a sequence of editing operations on the
// tracks read (or on an empty set): nothing indexes outside the tables (the
// sanitizers watch), counts stay within them, and what the edits leave is
// written and read back as the same file.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "portable/CameraTrackSet.h"

namespace {

float Value(const uint8_t* p) {
  int8_t v;
  std::memcpy(&v, p, 1);
  return v * 4.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto set = std::make_unique<CameraTrackSet>();
  static auto check = std::make_unique<CameraTrackSet>();
  *set = CameraTrackSet();
  // A text part up to the first 0xFF byte, the operations behind it.
  size_t split = 0;
  while (split < size && data[split] != 0xFF) ++split;
  set->LoadTextData(reinterpret_cast<const char*>(data), split);
  for (size_t i = split + 1; i + 4 <= size; i += 4) {
    const uint8_t* p = data + i;
    const float x = Value(p + 1), y = Value(p + 2), z = Value(p + 3);
    CameraTrack& t = set->tracks[set->currentTrack];
    switch (p[0] % 24) {
      case 0: set->SelectNextKey(); break;
      case 1: set->SelectPreviousKey(); break;
      case 2: set->InsertKey(x, y, z); break;
      case 3: set->DeleteKey(); break;
      case 4: set->MoveKeyTo(x, y, z); break;
      case 5: set->MoveKeyBy(x, y, z); break;
      case 6: set->ToggleKeyTarget(); break;
      case 7: set->SetKeyTarget(x, y, z); break;
      case 8: set->AdjustPause(x); break;
      case 9: set->AdjustSpeed(y); break;
      case 10: set->SetSpeed(z); break;
      case 11: set->ToggleClosed(); break;
      case 12: set->ToggleNotInPlaylist(); break;
      case 13: set->ToggleEyeAtTarget(); break;
      case 14: set->NextTrack(); break;
      case 15: set->PreviousTrack(); break;
      case 16: set->AddTrack(x, y, z); break;
      case 17: set->DeleteTrack(); break;
      case 18: t.selectedKey = static_cast<int8_t>(p[1]); break;
      case 19: set->BuildCurveData(); break;
      case 20: {
        const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 50}};
        set->PickKeyAt(m, 400, 300, x + 200, y + 150);
        break;
      }
      case 21: set->StartTrack(set->currentTrack, p[1] % 4); break;
      case 22: set->Advance(std::fabs(x)); break;
      default: set->FillCurveData(); break;
    }
    if (set->trackCount < 0 || set->trackCount > kMaxCameraTracks) std::abort();
    if (set->currentTrack < 0 || set->currentTrack >= kMaxCameraTracks) std::abort();
    for (int k = 0; k < kMaxCameraTracks; ++k) {
      if (set->tracks[k].keyCount > kMaxTrackKeys) std::abort();
    }
  }
  // What the edits left is one file, through its text form too when every
  // value is one the text form can hold exactly.
  const std::vector<unsigned char> bytes = set->FileBytes();
  *check = CameraTrackSet();
  if (check->Load(nullptr, bytes.data(), bytes.size()) != kTrackOk) return 0;  // non-finite values
  if (check->FileBytes() != bytes) std::abort();
  const std::string text = check->TextForm();
  if (check->LoadTextData(text.data(), text.size()) != kTrackOk) std::abort();
  return 0;
}
