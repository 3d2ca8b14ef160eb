// The billboard trees' data: the list of billboards and its two file forms
// (the packed "Data/Billboard.ebl" records and the text list), the 56-byte
// vertex the billboard shader reads and its fill, and the screen-point pick.
// No Windows headers: the san tree tests and fuzzes the readers.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMaxBillboards = 3000;
constexpr int kBillboardRecordBytes = 20;  // x, y, z, size (float32), type (int32)
constexpr int kVerticesPerBillboard = 6;
constexpr int kBillboardFail = static_cast<int>(0x80004005u);  // E_FAIL

struct Billboard {
  int32_t type = 0;
  float x = 0, y = 0, z = 0;  // centre: the foot lies 1.5 x size below it
  float size = 0;             // half the quad's width
  float phase = 0;
  float amplitude = 0;
};

extern Billboard Billboards[kMaxBillboards];
extern int BillboardCount;
extern int SelectedBillboard;  // -1 for none

// Replaces the list with the packed file held in data. The file must be exactly
// 4 + 20 x count bytes with a count of 0 to 3000; anything else is refused with
// kBillboardFail and the list stays as it was. Each loaded billboard draws its
// phase (15 + 100 r) and then its amplitude (10 + 15 r).
int ReadBillboardFile(const uint8_t* data, size_t size);
// Replaces the list with the text form (the count, then x y z size type per
// billboard, separated by any white space); the same limits and draws as the
// packed file. A count that does not match the records is refused.
int ReadBillboardText(const char* text, size_t size);

// The list in its two forms, to files. kBillboardFail when the file cannot be
// created or written.
int WriteBillboardFile(const char* path);
int WriteBillboardText(const char* path);

// Appends a billboard (phase 50 r, amplitude left as the slot held it) and
// selects it; kBillboardFail with nothing changed when the list is full.
int AddBillboard(float x, float y, float z, float size, int type);

// The vertex of the billboard buffers, 56 bytes apart (format 0x352's stride).
struct BillboardVertex {
  float corner[3];   // template corner
  float centre[3];   // billboard position
  uint32_t colour;   // ARGB
  float u, v;        // template texture coordinates
  float size;
  float sway;        // 0.75 + 0.25 r, or 0.15 above size 5
  uint8_t unused[12];
};
static_assert(sizeof(BillboardVertex) == 56, "billboard vertices are 56 bytes apart");

// One corner of the unit quad the billboards are made of.
struct BillboardCorner {
  float x, y, z, u, v;
};

// Writes six vertices per billboard of that type, in list order, into out (room
// for capacity vertices, never more). Returns the billboards written.
int FillBillboardVertices(int type, const BillboardCorner corners[kVerticesPerBillboard], BillboardVertex* out,
                          int capacity);

// The billboard whose screen box holds the point (x, y) in viewport pixels, the
// last in list order winning, or -1. m is WORLD x VIEW x PROJECTION, row-major
// with row vectors; billboards behind the eye are never picked.
int PickBillboardAt(const float m[16], int viewportWidth, int viewportHeight, float x, float y);
