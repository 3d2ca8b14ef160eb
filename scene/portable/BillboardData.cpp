/*
 * Keeps the global list of billboards, moves it to and from a packed and a text form, expands it
 * into vertices and finds the billboard under a screen point. Both readers parse into a scratch
 * list and call Commit only when the whole input has passed, which is how a refused input leaves
 * the list alone. Phase and amplitude are in neither form; Commit draws them anew. The writers,
 * the vertex fill and the pick read the global list directly. The list and the scratch list are
 * shared without locks, so calls must not overlap.
 */
#include "portable/BillboardData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portable/SceneRandom.h"

Billboard Billboards[kMaxBillboards];
int BillboardCount = 0;
int SelectedBillboard = -1;

namespace {

float FloatAt(const uint8_t* p) {
  // Building the value from single bytes, lowest first, works for any alignment and host byte
  // order. memcpy then reuses the bits as a float without breaking the aliasing rules.
  uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

int32_t IntAt(const uint8_t* p) {
  // The bytes B8 0B 00 00 give 0x0BB8, which is 3000.
  uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return static_cast<int32_t>(bits);
}

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void PutFloat(uint8_t* p, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  PutU32(p, bits);
}

// Copies the parsed records into the list and draws phase and amplitude.
void Commit(const Billboard* parsed, int count) {
  // Slots from count upwards keep their old contents; only BillboardCount hides them.
  for (int i = 0; i < count; ++i) {
    Billboard& b = Billboards[i];
    b.x = parsed[i].x;
    b.y = parsed[i].y;
    b.z = parsed[i].z;
    b.size = parsed[i].size;
    b.type = parsed[i].type;
    b.phase = 15 + 100 * RandomUnit();
    b.amplitude = 10 + 15 * RandomUnit();
  }
  BillboardCount = count;
}

// Text tokens: separated by any white space.
struct Tokens {
  const char* p;
  const char* end;
  // Returns false both at the end of the input and for a token that does not fit. room includes
  // the terminator, so a room of 32 takes 31 characters.
  bool Next(char* out, size_t room) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')) ++p;
    size_t n = 0;
    while (p < end && !(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')) {
      if (n + 1 >= room) return false;
      out[n++] = *p++;
    }
    out[n] = '\0';
    return n > 0;
  }
  bool Int(long* v) {
    char t[32];
    if (!Next(t, sizeof t)) return false;
    char* e = nullptr;
    *v = std::strtol(t, &e, 10);
    // The whole token must be a number, so "12x" is refused.
    return *e == '\0';
  }
  bool Float(float* v) {
    char t[64];
    if (!Next(t, sizeof t)) return false;
    char* e = nullptr;
    *v = std::strtof(t, &e);
    return *e == '\0';
  }
};

// Scratch space for both readers. At 3000 records of 28 bytes it takes 84,000 bytes, which is a
// lot for a stack.
Billboard parsedList[kMaxBillboards];

}  // namespace

int ReadBillboardFile(const uint8_t* data, size_t size) {
  if (!data || size < 4) return kBillboardFail;
  int32_t count = IntAt(data);
  // The range is checked before count becomes a size_t below, where a negative value would turn
  // into a huge one.
  if (count < 0 || count > kMaxBillboards) return kBillboardFail;
  // A count of 2 needs exactly 44 bytes, so the loop cannot read past the end of data.
  if (size != 4 + size_t(count) * kBillboardRecordBytes) return kBillboardFail;
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = data + 4 + size_t(i) * kBillboardRecordBytes;
    Billboard& b = parsedList[i];
    b.x = FloatAt(r);
    b.y = FloatAt(r + 4);
    b.z = FloatAt(r + 8);
    b.size = FloatAt(r + 12);
    b.type = IntAt(r + 16);
  }
  Commit(parsedList, count);
  return 0;
}

int ReadBillboardText(const char* text, size_t size) {
  if (!text) return kBillboardFail;
  Tokens t{text, text + size};
  long count = 0;
  if (!t.Int(&count) || count < 0 || count > kMaxBillboards) return kBillboardFail;
  for (long i = 0; i < count; ++i) {
    Billboard& b = parsedList[i];
    long type = 0;
    if (!t.Float(&b.x) || !t.Float(&b.y) || !t.Float(&b.z) || !t.Float(&b.size) || !t.Int(&type))
      return kBillboardFail;
    // long can be wider than 32 bits, so the range is checked before the value is narrowed.
    if (type < INT32_MIN || type > INT32_MAX) return kBillboardFail;
    b.type = int32_t(type);
  }
  char extra[2];
  // Only white space may follow the last record. A single character is returned as a token; a
  // longer one does not fit into extra, so Next fails but stops short of the end, which the second
  // test catches.
  if (t.Next(extra, sizeof extra) || t.p != t.end) return kBillboardFail;
  Commit(parsedList, int(count));
  return 0;
}

int WriteBillboardFile(const char* path) {
  FILE* f = path ? std::fopen(path, "wb") : nullptr;
  if (!f) return kBillboardFail;
  uint8_t head[4];
  PutU32(head, uint32_t(BillboardCount));
  bool ok = std::fwrite(head, 4, 1, f) == 1;
  for (int i = 0; ok && i < BillboardCount; ++i) {
    const Billboard& b = Billboards[i];
    uint8_t r[kBillboardRecordBytes];
    PutFloat(r, b.x);
    PutFloat(r + 4, b.y);
    PutFloat(r + 8, b.z);
    PutFloat(r + 12, b.size);
    PutU32(r + 16, uint32_t(b.type));
    ok = std::fwrite(r, sizeof r, 1, f) == 1;
  }
  // Buffered bytes may be written only now, so a failing close counts as a failed write.
  if (std::fclose(f) != 0) ok = false;
  return ok ? 0 : kBillboardFail;
}

int WriteBillboardText(const char* path) {
  FILE* f = path ? std::fopen(path, "wb") : nullptr;
  if (!f) return kBillboardFail;
  // CR LF line ends, as a text-mode file on the saver's platform has them.
  bool ok = std::fprintf(f, "%d\r\n", BillboardCount) > 0;
  for (int i = 0; ok && i < BillboardCount; ++i) {
    const Billboard& b = Billboards[i];
    // %g keeps six significant digits, so 1234.567 is saved as 1234.57. The packed form keeps the
    // exact bits.
    ok = std::fprintf(f, "%g %g %g %g %d\r\n", double(b.x), double(b.y), double(b.z), double(b.size),
                      int(b.type)) > 0;
  }
  if (std::fclose(f) != 0) ok = false;
  return ok ? 0 : kBillboardFail;
}

int AddBillboard(float x, float y, float z, float size, int type) {
  if (BillboardCount < 0 || BillboardCount >= kMaxBillboards) return kBillboardFail;
  int i = BillboardCount;
  BillboardCount += 1;
  SelectedBillboard = i;
  Billboard& b = Billboards[i];
  b.x = x;
  b.y = y;
  b.z = z;
  b.type = type;
  b.phase = 50 * RandomUnit();
  b.size = size;
  return 0;
}

int FillBillboardVertices(int type, const BillboardCorner corners[kVerticesPerBillboard], BillboardVertex* out,
                          int capacity) {
  int written = 0;
  int count = BillboardCount < kMaxBillboards ? BillboardCount : kMaxBillboards;
  for (int i = 0; i < count; ++i) {
    const Billboard& b = Billboards[i];
    if (b.type != type) continue;
    // Only whole billboards are written: a capacity of 20 takes three of them, 18 vertices.
    if ((written + 1) * kVerticesPerBillboard > capacity) break;
    // The selected billboard gets less green and blue, 0x46FF4B4B instead of 0x46FFFFFF, and so
    // looks red.
    uint32_t c = i == SelectedBillboard ? 0x4Bu : 0xFFu;
    uint32_t colour = 0x46000000u | 0x00FF0000u | c << 8 | c;
    // Drawn once per billboard, so its six vertices sway alike. Sizes above 5 use up no random
    // number, and each fill draws new values.
    float sway = b.size > 5 ? 0.15f : 0.75f + 0.25f * RandomUnit();
    BillboardVertex* v = out + written * kVerticesPerBillboard;
    for (int k = 0; k < kVerticesPerBillboard; ++k) {
      v[k].corner[0] = corners[k].x;
      v[k].corner[1] = corners[k].y;
      v[k].corner[2] = corners[k].z;
      v[k].centre[0] = b.x;
      v[k].centre[1] = b.y;
      v[k].centre[2] = b.z;
      v[k].colour = colour;
      v[k].u = corners[k].u;
      v[k].v = corners[k].v;
      v[k].size = b.size;
      v[k].sway = sway;
    }
    ++written;
  }
  return written;
}

int PickBillboardAt(const float m[16], int viewportWidth, int viewportHeight, float x, float y) {
  int halfW = viewportWidth / 2, halfH = viewportHeight / 2;
  int selected = -1;
  int count = BillboardCount < kMaxBillboards ? BillboardCount : kMaxBillboards;
  for (int i = 0; i < count; ++i) {
    const Billboard& b = Billboards[i];
    // A row vector times the matrix, so the translation sits in m[12] to m[15].
    float cx = b.x * m[0] + b.y * m[4] + b.z * m[8] + m[12];
    float cy = b.x * m[1] + b.y * m[5] + b.z * m[9] + m[13];
    float cz = b.x * m[2] + b.y * m[6] + b.z * m[10] + m[14];
    float cw = b.x * m[3] + b.y * m[7] + b.z * m[11] + m[15];
    // Written as negated comparisons so that NaN is skipped as well; it also keeps the divisions
    // below away from zero.
    if (!(cz > 0) || !(cw > 0)) continue;
    // With a viewport width of 800, size 5, cx = 0 and cw = 50, the box runs from 360 to 440.
    float left = ((cx - b.size) / cw + 1) * halfW;
    float right = ((cx + b.size) / cw + 1) * halfW;
    float top = (1 - (cy + b.size) / cw) * halfH;
    float bottom = (1 - (cy - b.size) / cw) * halfH;
    if (left < x && x < right && top < y && y < bottom) selected = i;
  }
  return selected;
}
