/*
 * Loads, checks and saves a height grid in binary, and turns it into triangles and ground heights.
 * Parsing fills a local file through a bounds-checked cursor and hands it over only when complete;
 * encoding writes the same fields in the same order. Batch building picks two halves for each
 * cell, has TerrainTriangle make their vertices with normals from the neighbouring points, and
 * sorts them into base and blend lists by texture slot. Height queries use the same grid but solve
 * for the plane of one cell half directly.
 */
#include "portable/TerrainGrid.h"

#include <cmath>
#include <cstring>

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool U32(uint32_t* v) {
    // at_ never passes size_, so the subtraction cannot wrap; comparing at_ + 4 with size_ could.
    if (size_ - at_ < 4) return false;
    const uint8_t* p = data_ + at_;
    *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    at_ += 4;
    return true;
  }
  bool I32(int* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    *v = static_cast<int>(u);
    return true;
  }
  bool F32(float* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    // Copies the bit pattern, so NaN and infinity can come through; the callers test for them.
    std::memcpy(v, &u, 4);
    return true;
  }
  // A NUL-terminated name shorter than the slot's field.
  bool Name(std::string* s) {
    const size_t left = size_ - at_;
    // The search covers at most kTerrainNameSize bytes including the NUL, and never passes the end
    // of the data.
    const size_t limit = left < size_t(kTerrainNameSize) ? left : size_t(kTerrainNameSize);
    const void* nul = std::memchr(data_ + at_, 0, limit);
    if (!nul) return false;
    const size_t n = static_cast<const uint8_t*>(nul) - (data_ + at_);
    s->assign(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n + 1;
    return true;
  }
  size_t Left() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  // Low byte first, matching Reader::U32.
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
void PutF32(std::vector<uint8_t>* out, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutU32(out, u);
}

// The determinant of the three rows, summed in the framework's order.
float Det3(const float m[3][3]) {
  float det = 0.0f;
  det = det + m[0][0] * m[1][1] * m[2][2];
  det = det + m[0][1] * m[1][2] * m[2][0];
  det = det + m[0][2] * m[1][0] * m[2][1];
  det = det - m[0][2] * m[1][1] * m[2][0];
  det = det - m[0][0] * m[1][2] * m[2][1];
  det = det - m[0][1] * m[1][0] * m[2][2];
  return det;
}

// Cell index along one axis: trunc of the lattice coordinate, clamped to the
// cells (NaN and far values included).
int CellIndex(float f, int cells) {
  // The negated test also sends NaN to cell 0. The upper limit is applied before the cast, which
  // would be undefined for huge values: with 10 cells, 9.7 and 5000 both give 9.
  if (!(f >= 0.0f)) return 0;
  if (f >= float(cells - 1)) return cells - 1;
  return static_cast<int>(f);
}

// Column and row offset of a triangle corner from its cell's (c, r).
struct Corner {
  int dc, dr;
};
// A and B split the cell along (0, 0)-(1, 1), C and D along (0, 1)-(1, 0). All four go round in
// the same direction, so the halves of a cell face the same way; changing the order of one would
// turn it over.
constexpr Corner kCorners[4][3] = {
    {{0, 0}, {1, 0}, {1, 1}},  // A
    {{0, 1}, {0, 0}, {1, 1}},  // B
    {{0, 1}, {0, 0}, {1, 0}},  // C
    {{0, 1}, {1, 0}, {1, 1}},  // D
};
// The reference corner of each half: (c, r) for A, B and C, (c+1, r+1) for D.
constexpr int kReference[4] = {0, 1, 1, 2};

void Append(std::vector<TerrainVertex>* to, const TerrainVertex tri[3]) { to->insert(to->end(), tri, tri + 3); }

}  // namespace

bool ParseTerrainFile(const uint8_t* bytes, size_t size, TerrainFile* out) {
  if (!bytes || !out) return false;
  Reader in(bytes, size);
  TerrainFile f;
  int n = 0;
  // Slot 0 is the unnamed one, so n names use slots 1 to n.
  if (!in.I32(&n) || n < 0 || n > kTerrainSlots - 1) return false;
  f.names.resize(n);
  for (std::string& name : f.names)
    if (!in.Name(&name)) return false;
  if (!in.F32(&f.sizeX) || !in.F32(&f.sizeZ) || !in.I32(&f.columns) || !in.I32(&f.rows)) return false;
  if (!std::isfinite(f.sizeX) || !std::isfinite(f.sizeZ) || !(f.sizeX > 0) || !(f.sizeZ > 0)) return false;
  if (f.columns < 2 || f.rows < 2) return false;
  const uint64_t count = uint64_t(f.columns) * uint64_t(f.rows);
  // A point takes 16 bytes: one int and three floats. Dividing what is left avoids overflow in
  // count x 16, and the exact match refuses both short data and trailing bytes before the points
  // are allocated.
  if (in.Left() / 16 != count || in.Left() % 16 != 0) return false;
  f.points.resize(size_t(count));
  for (TerrainGridPoint& p : f.points) {
    // The results need no test: the length check above guarantees 16 bytes for each point.
    in.I32(&p.texture);
    in.F32(&p.x);
    in.F32(&p.y);
    in.F32(&p.z);
    // n itself is allowed because slots are numbered from 1.
    if (p.texture < 0 || p.texture > n) return false;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    p.shade = 255;
    p.markerColour = 0;
  }
  *out = std::move(f);
  return true;
}

// Applies the binary reader's limits to a file already in memory, such as one read from text. It
// also compares the point count with the grid, on which all row x columns indexing depends.
bool ValidTerrainFile(const TerrainFile& f) {
  const int n = int(f.names.size());
  if (n > kTerrainSlots - 1) return false;
  // An embedded NUL would end the name early in the binary form, and the remaining bytes would be
  // read as the next field.
  for (const std::string& name : f.names)
    if (name.size() >= size_t(kTerrainNameSize) || name.find('\0') != std::string::npos) return false;
  if (!std::isfinite(f.sizeX) || !std::isfinite(f.sizeZ) || !(f.sizeX > 0) || !(f.sizeZ > 0)) return false;
  if (f.columns < 2 || f.rows < 2) return false;
  if (uint64_t(f.columns) * uint64_t(f.rows) != f.points.size()) return false;
  for (const TerrainGridPoint& p : f.points) {
    if (p.texture < 0 || p.texture > n) return false;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  }
  return true;
}

// Writes without checking, so only a file that passes ValidTerrainFile can be read back. Shade and
// marker colour are not stored; the parser sets them to 255 and 0.
std::vector<uint8_t> EncodeTerrainFile(const TerrainFile& file) {
  std::vector<uint8_t> out;
  PutU32(&out, uint32_t(file.names.size()));
  for (const std::string& name : file.names) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  }
  PutF32(&out, file.sizeX);
  PutF32(&out, file.sizeZ);
  PutU32(&out, uint32_t(file.columns));
  PutU32(&out, uint32_t(file.rows));
  for (const TerrainGridPoint& p : file.points) {
    PutU32(&out, uint32_t(p.texture));
    PutF32(&out, p.x);
    PutF32(&out, p.y);
    PutF32(&out, p.z);
  }
  return out;
}

// Adds the cross products of neighbouring edges round the point and normalises the sum. The
// products keep their length, so larger faces count for more.
void TerrainNormal(const TerrainGeometry& g, int c, int r, float* nx, float* ny, float* nz) {
  const TerrainGridPoint& p = g.At(c, r);
  auto d = [&](int cc, int rr, float v[3]) {
    const TerrainGridPoint& q = g.At(cc, rr);
    v[0] = q.x - p.x;
    v[1] = q.y - p.y;
    v[2] = q.z - p.z;
  };
  float sum[3] = {0, 0, 0};
  auto add = [&](const float a[3], const float b[3]) {
    sum[0] += a[1] * b[2] - a[2] * b[1];
    sum[1] += a[2] * b[0] - a[0] * b[2];
    sum[2] += a[0] * b[1] - a[1] * b[0];
  };
  float L[3], U[3], R[3], D[3];
  // Border points lack some neighbours, and the matching edge arrays stay unset; a pair is added
  // only when both its edges exist. A grid corner has just one pair.
  const bool hasL = c > 0, hasU = r > 0, hasR = c + 1 < g.columns, hasD = r + 1 < g.rows;
  if (hasL) d(c - 1, r, L);
  if (hasU) d(c, r - 1, U);
  if (hasR) d(c + 1, r, R);
  if (hasD) d(c, r + 1, D);
  // The pairs go round in one direction, left, up, right, down, so on level ground each product
  // points to +y. Swapping the arguments of one pair would make it cancel the others.
  if (hasL && hasU) add(L, U);
  if (hasU && hasR) add(U, R);
  if (hasR && hasD) add(R, D);
  if (hasD && hasL) add(D, L);
  const float len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  // Coinciding points or overflow leave no usable direction, so the normal is straight up.
  if (!(len > 0.0f) || !std::isfinite(len)) {
    *nx = 0;
    *ny = 1;
    *nz = 0;
    return;
  }
  *nx = sum[0] / len;
  *ny = sum[1] / len;
  *nz = sum[2] / len;
}

void TerrainTriangle(const TerrainGeometry& g, TerrainHalf half, TerrainVertex out[3], int c, int r, uint8_t alpha1,
                     uint8_t alpha2, uint8_t alpha3, float lift) {
  const uint8_t alphas[3] = {alpha1, alpha2, alpha3};
  const float tile = float(g.tileCells);
  for (int i = 0; i < 3; ++i) {
    const Corner k = kCorners[int(half)][i];
    const TerrainGridPoint& p = g.At(c + k.dc, r + k.dr);
    TerrainVertex& v = out[i];
    v.x = p.x;
    v.y = p.y + lift;
    v.z = p.z;
    TerrainNormal(g, c + k.dc, r + k.dr, &v.nx, &v.ny, &v.nz);
    // Alpha sits in the top byte and the shade fills the three colour bytes below it.
    v.colour = uint32_t(alphas[i]) << 24 | uint32_t(p.shade) << 16 | uint32_t(p.shade) << 8 | p.shade;
    // The corner offset is added after the remainder, so the far edge of a tile reaches its end
    // instead of wrapping. With tileCells 4 and r = 7, the near row gets 1 - 3 / 4 = 0.25 and the
    // far row 1 - 4 / 4 = 0.
    v.u = 1.0f - float(r % g.tileCells + k.dr) / tile;
    v.v = float(c % g.tileCells + k.dc) / tile;
  }
}

void BuildTerrainBatches(const TerrainGeometry& g, std::vector<TerrainBatchVertices>* slots) {
  // Done before the early return, so old batches are dropped even for an empty grid.
  slots->assign(g.textureCount > 0 ? size_t(g.textureCount) : 0, TerrainBatchVertices());
  if (g.Empty() || g.textureCount < 1 || g.tileCells < 1) return;
  TerrainVertex tri[3];
  auto halves = [&](int c, int r, TerrainHalf h[2]) {
    // The diagonal alternates like a chessboard; a nonzero sameDiagonal gives every cell C and D.
    if ((c + r) % 2 == 0 && g.sameDiagonal == 0) {
      h[0] = TerrainHalf::A;
      h[1] = TerrainHalf::B;
    } else {
      h[0] = TerrainHalf::C;
      h[1] = TerrainHalf::D;
    }
  };
  if (g.textureCount == 1) {
    // No named texture: a quarter of the grid, untextured, into slot 0.
    for (int r = 0; r < g.rows - 1; ++r) {
      for (int c = 0; c < g.columns - 1; ++c) {
        // With 9 columns the limit is 3.5, so cells 0 to 3 of the 8 are kept; rows work the same
        // way.
        if (!(double(c) < g.columns * 0.5 - 1) || !(double(r) < g.rows * 0.5 - 1)) continue;
        TerrainHalf h[2];
        halves(c, r, h);
        for (TerrainHalf half : h) {
          TerrainTriangle(g, half, tri, c, r, 255, 255, 255, 0);
          Append(&(*slots)[0].base, tri);
        }
      }
    }
    return;
  }
  for (int r = 0; r < g.rows - 1; ++r) {
    for (int c = 0; c < g.columns - 1; ++c) {
      TerrainHalf h[2];
      halves(c, r, h);
      for (TerrainHalf half : h) {
        int slot[3];
        for (int i = 0; i < 3; ++i) {
          const Corner k = kCorners[int(half)][i];
          slot[i] = g.At(c + k.dc, r + k.dr).texture;
        }
        // The reference corner's slot decides where the half goes; every point's texture must be
        // below textureCount, since it indexes slots.
        const int ref = slot[kReference[int(half)]];
        uint8_t a[3];
        // Opaque where the corner shares the reference texture and clear elsewhere, so the texture
        // fades across the half.
        for (int i = 0; i < 3; ++i) a[i] = slot[i] == ref ? 255 : 0;
        TerrainTriangle(g, half, tri, c, r, a[0], a[1], a[2], 0);
        if (a[0] == 255 && a[1] == 255 && a[2] == 255) {
          Append(&(*slots)[ref].base, tri);
          continue;
        }
        // A mixed half is drawn in layers. With textures 2, 2, 3 on half A, slot 2 blends with
        // alphas 255, 255, 0, slot 0 gets the same vertices as base, and slot 3 blends with 0, 0,
        // 255. Both appends must come before the loop, which overwrites tri.
        Append(&(*slots)[ref].blend, tri);
        Append(&(*slots)[0].base, tri);
        for (int i = 0; i < 3; ++i) {
          // Each differing corner gets its own triangle, even when two of them share a slot; their
          // alphas then add up across that slot's blend list.
          if (a[i] != 0) continue;
          TerrainTriangle(g, half, tri, c, r, i == 0 ? 255 : 0, i == 1 ? 255 : 0, i == 2 ? 255 : 0, 0);
          Append(&(*slots)[slot[i]].blend, tri);
        }
      }
    }
  }
}

bool TerrainHeight(const TerrainGeometry& g, float x, float* y, float z, int layer) {
  // The one case that fails. A point beyond the grid still gets a height, from the extended plane
  // of the nearest border cell.
  if (g.Empty() || !(g.cellX > 0) || !(g.cellZ > 0)) return false;
  const int c = CellIndex((g.sizeX / 2 + x) / g.cellX, g.columns - 1);
  const int r = CellIndex((g.sizeZ / 2 - z) / g.cellZ, g.rows - 1);
  const float xc = -g.sizeX / 2 + c * g.cellX;
  const float zr = g.sizeZ / 2 - r * g.cellZ;
  const TerrainGridPoint& p0 = g.At(c, r);
  // Chooses the half on the point's side of the (c, r)-(c+1, r+1) diagonal. With xc = 10, zr = 20,
  // x = 12 and z = 15, 2 < 5 takes (c, r+1).
  const TerrainGridPoint& p1 = x - xc < zr - z ? g.At(c, r + 1) : g.At(c + 1, r);
  const TerrainGridPoint& p2 = g.At(c + 1, r + 1);
  const float m[3][3] = {{p0.x, p0.y, p0.z}, {p1.x, p1.y, p1.z}, {p2.x, p2.y, p2.z}};
  const float d = Det3(m);
  // The plane is written as a x + b y + c z = 1, which has no solution when it passes through the
  // origin; the determinant is then near 0.
  if (d < -0.0001f || d > 0.0001f) {
    float mx[3][3], my[3][3], mz[3][3];
    std::memcpy(mx, m, sizeof m);
    std::memcpy(my, m, sizeof m);
    std::memcpy(mz, m, sizeof m);
    // Cramer's rule: replacing column x, y or z by ones gives the numerator of that coefficient.
    for (int i = 0; i < 3; ++i) mx[i][0] = my[i][1] = mz[i][2] = 1.0f;
    const float b = Det3(my) / d;
    // A zero b means the plane is vertical, so y cannot be solved for and the corner's height at
    // the end is used.
    if (b != 0.0f) {
      *y = (1.0f - (Det3(mx) / d) * x - (Det3(mz) / d) * z) / b + 0.075f * float(layer + 1);
      return true;
    }
  } else {
    // The plane passes through the origin: take it through its normal.
    const float e1[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const float e2[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    // The normal is the cross product of two edges; its length does not matter because the height
    // uses only ratios to ny.
    const float nx = e1[1] * e2[2] - e1[2] * e2[1];
    const float ny = e1[2] * e2[0] - e1[0] * e2[2];
    const float nz = e1[0] * e2[1] - e1[1] * e2[0];
    if (ny != 0.0f) {
      *y = p0.y - (nx * (x - p0.x) + nz * (z - p0.z)) / ny + 0.085f * float(layer + 1);
      return true;
    }
  }
  // A vertical cell half has no height over (x, z): its corner's.
  *y = p0.y + 0.085f * float(layer + 1);
  return true;
}
