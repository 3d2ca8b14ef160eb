/*
 * Edits a terrain grid held in plain vectors and converts it to and from text. The parsers pull
 * tokens through one cursor, build a local result and move it out only after the last check.
 * Selection functions share a caller-owned vector whose size is the capacity and a separate count
 * of entries in use; selecting or stamping fills it, then moving or painting reads it. The
 * remaining functions renumber texture slots, raise a segment above the ground and refit triangle
 * colours and texture coordinates.
 */
#include "portable/TerrainEdit.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Whitespace-separated tokens of a text of known size.
class Tokens {
 public:
  Tokens(const char* text, size_t size) : p_(text), end_(text + size) {}
  bool Next(std::string* t) {
    while (p_ < end_ && Space(*p_)) ++p_;
    if (p_ == end_) return false;
    const char* start = p_;
    while (p_ < end_ && !Space(*p_)) ++p_;
    t->assign(start, size_t(p_ - start));
    return true;
  }
  bool Int(int* v) {
    std::string t;
    // Eleven characters are enough for the longest int, -2147483648.
    if (!Next(&t) || t.size() > 11) return false;
    char* stop = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would refuse
    // a good number.
    errno = 0;
    const long n = std::strtol(t.c_str(), &stop, 10);
    // The explicit limits matter where long is wider than int.
    if (errno != 0 || *stop != '\0' || n < -2147483647L - 1 || n > 2147483647L) return false;
    *v = int(n);
    return true;
  }
  bool Float(float* v) {
    std::string t;
    if (!Next(&t) || t.size() > 64) return false;
    char* stop = nullptr;
    const float f = std::strtof(t.c_str(), &stop);
    // strtof accepts words such as inf and nan, and overflow gives infinity; the finite test
    // refuses them all.
    if (*stop != '\0' || !std::isfinite(f)) return false;
    *v = f;
    return true;
  }
  bool AtEnd() {
    std::string t;
    return !Next(&t);
  }
  size_t Left() const { return size_t(end_ - p_); }

 private:
  const char* p_;
  const char* end_;
};

// Six significant digits in general notation, with a two-digit exponent on
// every runtime.
std::string Number(float f) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%g", double(f));
  std::string s = buf;
  const size_t e = s.find('e');
  if (e != std::string::npos && e + 2 < s.size()) {
    // Skips the e and the sign, so only leading zeros of the exponent go: 1e+006 becomes 1e+06,
    // while 1e+10 is left alone.
    size_t digits = e + 2;
    while (s.size() - digits > 2 && s[digits] == '0') s.erase(digits, 1);
  }
  return s;
}

bool InGrid(int columns, int rows, int c, int r) { return c >= 0 && r >= 0 && c < columns && r < rows; }

}  // namespace

bool TerrainNameReadable(const std::string& name) {
  if (name.empty() || name.size() >= size_t(kTerrainNameSize)) return false;
  // The parser splits at white space, so a name containing some would come back as two tokens and
  // shift everything after it.
  for (char c : name)
    if (Space(c) || c == '\0') return false;
  return true;
}

bool EncodeTerrainText(const TerrainFile& file, std::string* out) {
  for (const std::string& name : file.names)
    if (!TerrainNameReadable(name)) return false;
  std::string s;
  s += std::to_string(file.names.size()) + "\r\n";
  for (const std::string& name : file.names) s += name + "\r\n";
  s += Number(file.sizeX) + "\r\n";
  s += Number(file.sizeZ) + "\r\n";
  s += std::to_string(file.columns) + "\r\n";
  s += std::to_string(file.rows) + "\r\n";
  for (int r = 0; r < file.rows; ++r) {
    for (int c = 0; c < file.columns; ++c) {
      // Points are stored row by row; file.points must hold columns x rows entries.
      const TerrainGridPoint& p = file.points[size_t(r) * size_t(file.columns) + size_t(c)];
      s += std::to_string(p.texture) + " " + Number(p.x) + " " + Number(p.y) + " " + Number(p.z) + " ";
    }
    s += "\r\n\r\n";
  }
  *out = std::move(s);
  return true;
}

bool ParseTerrainText(const char* text, size_t size, TerrainFile* out) {
  if (!text || !out) return false;
  Tokens in(text, size);
  TerrainFile f;
  int n = 0;
  // Slot 0 has no name, so at most kTerrainSlots - 1 names fit.
  if (!in.Int(&n) || n < 0 || n > kTerrainSlots - 1) return false;
  f.names.resize(size_t(n));
  for (std::string& name : f.names)
    if (!in.Next(&name) || !TerrainNameReadable(name)) return false;
  if (!in.Float(&f.sizeX) || !in.Float(&f.sizeZ) || !in.Int(&f.columns) || !in.Int(&f.rows)) return false;
  if (f.columns < 2 || f.rows < 2) return false;
  // Each point takes at least eight characters ("0 0 0 0 "), which bounds the
  // grid before anything is allocated.
  const uint64_t count = uint64_t(f.columns) * uint64_t(f.rows);
  // The + 1 gives slack for a last point without its trailing space. A 2 x 2 grid is refused here
  // when fewer than 24 characters are left. Dividing the remaining length also avoids multiplying
  // the count.
  if (count > in.Left() / 8 + 1) return false;
  f.points.resize(size_t(count));
  for (TerrainGridPoint& p : f.points) {
    if (!in.Int(&p.texture) || !in.Float(&p.x) || !in.Float(&p.y) || !in.Float(&p.z)) return false;
    // The text carries no shade, so each point starts at full brightness.
    p.shade = 255;
  }
  // The tokens only prove that the numbers are readable; ValidTerrainFile adds the limits on the
  // sizes and on each point's texture slot.
  if (!in.AtEnd() || !ValidTerrainFile(f)) return false;
  *out = std::move(f);
  return true;
}

bool ParseBrushes(const char* text, size_t size, std::vector<TerrainBrush>* out) {
  if (!text || !out) return false;
  Tokens in(text, size);
  int count = 0;
  if (!in.Int(&count) || count < 0 || count > 256) return false;
  std::vector<TerrainBrush> brushes(static_cast<size_t>(count));
  for (TerrainBrush& b : brushes) {
    if (!in.Int(&b.size) || b.size < 1 || b.size > 64) return false;
    // Size 3 gives 1 and size 4 gives 2, so an even brush reaches one point further towards lower
    // columns and rows.
    b.half = int(b.size * 0.5);
    b.cells.resize(size_t(b.size) * size_t(b.size));
    // The file gives weight before flag, the reverse of the struct's order, and the column offset
    // runs fastest.
    for (TerrainBrushCell& cell : b.cells)
      if (!in.Float(&cell.weight) || !in.Int(&cell.flag)) return false;
  }
  if (!in.AtEnd()) return false;
  *out = std::move(brushes);
  return true;
}

bool SelectPoint(std::vector<TerrainSelectedPoint>* selection, int* count, int columns, int rows, int column,
                 int row) {
  if (!InGrid(columns, rows, column, row)) return false;
  // The vector is never grown here: its size is the capacity, and entries from *count on are
  // unused.
  if (*count < 0 || size_t(*count) >= selection->size()) return false;
  for (int i = 0; i < *count; ++i)
    if ((*selection)[size_t(i)].column == column && (*selection)[size_t(i)].row == row) return false;
  (*selection)[size_t((*count)++)] = TerrainSelectedPoint{column, row, 1, 1.0f};
  return true;
}

void StampBrush(std::vector<TerrainSelectedPoint>* selection, int* count, int columns, int rows,
                const TerrainBrush& brush) {
  if (*count < 1 || selection->empty()) return;
  if (brush.size < 1 || brush.cells.size() != size_t(brush.size) * size_t(brush.size)) return;
  // The centre is copied first because the stamp overwrites entry 0.
  const int cc = (*selection)[0].column, cr = (*selection)[0].row;
  *count = 0;
  for (int i = 0; i < brush.size; ++i) {
    for (int j = 0; j < brush.size; ++j) {
      // With size 3 and half 1 the offsets run from -1 to 1; with size 4 and half 2, from -2 to 1.
      const int c = cc + i - brush.half, r = cr + j - brush.half;
      if (!InGrid(columns, rows, c, r)) continue;
      if (size_t(*count) >= selection->size()) return;
      // Offset i moves along columns, so it is the fast index into the cells although it is the
      // outer loop.
      const TerrainBrushCell& cell = brush.cells[size_t(i) + size_t(j) * size_t(brush.size)];
      (*selection)[size_t((*count)++)] = TerrainSelectedPoint{c, r, cell.flag, cell.weight};
    }
  }
}

void MoveSelectedPoints(std::vector<TerrainGridPoint>* points, int columns, int rows,
                        const std::vector<TerrainSelectedPoint>& selection, int count, float dx, float dy, float dz) {
  for (int i = 0; i < count && size_t(i) < selection.size(); ++i) {
    const TerrainSelectedPoint& s = selection[size_t(i)];
    // A selection may outlast the grid it was made on, so each entry is checked again before it
    // becomes an index.
    if (!InGrid(columns, rows, s.column, s.row)) continue;
    TerrainGridPoint& p = (*points)[size_t(s.row) * size_t(columns) + size_t(s.column)];
    // Every selected point moves by the full amount; flag and weight are not consulted.
    p.x += dx;
    p.y += dy;
    p.z += dz;
  }
}

void PaintSelectedPoints(std::vector<TerrainGridPoint>* points, int columns, int rows,
                         const std::vector<TerrainSelectedPoint>& selection, int count, int slot) {
  for (int i = 0; i < count && size_t(i) < selection.size(); ++i) {
    const TerrainSelectedPoint& s = selection[size_t(i)];
    // Stamped entries carry their brush cell's flag, so a brush can select points for moving that
    // painting leaves alone.
    if (s.flag != 1 || !InGrid(columns, rows, s.column, s.row)) continue;
    (*points)[size_t(s.row) * size_t(columns) + size_t(s.column)].texture = slot;
  }
}

int NextTextureSlot(int current, int textureCount) {
  // The count includes slot 0, so 1 means that there is no named slot to step to.
  if (textureCount <= 1) return current;
  const int next = current + 1;
  // With textureCount 4, slot 3 goes on to 1; a current slot outside the range also lands on 1.
  return next >= textureCount || next < 1 ? 1 : next;
}

int PreviousTextureSlot(int current, int textureCount) {
  if (textureCount <= 1) return current;
  const int previous = current - 1;
  // With textureCount 4, slot 1 goes back to 3, as does a current slot outside the range.
  return previous < 1 || previous >= textureCount ? textureCount - 1 : previous;
}

bool DeleteTextureSlot(std::vector<TerrainGridPoint>* points, int* textureCount, int* current) {
  if (*textureCount <= 2 || *current < 1 || *current >= *textureCount) return false;
  for (TerrainGridPoint& p : *points) {
    // With current 2 of textureCount 4, point slots 0, 1, 2, 3 become 1, 1, 1, 2. When slot 1 is
    // deleted its points drop to 0 and the next line puts them back on 1, which by then is the old
    // slot 2.
    if (p.texture >= *current) --p.texture;
    if (p.texture < 1) p.texture = 1;
  }
  --*textureCount;
  int c = *current - 1;
  if (c >= *textureCount) --c;
  *current = c < 1 ? 1 : c;
  return true;
}

void ClearSegment(const TerrainGeometry& g, float x1, float* y1, float z1, float x2, float* y2, float z2) {
  if (g.Empty() || !(g.cellX > 0) || !(g.cellZ > 0)) return;
  const float dxs = x2 - x1, dzs = z2 - z1;
  const float length = std::sqrt(dxs * dxs + dzs * dzs);
  // The slope below divides by dxs and the loop walks towards larger x, so the segment must run
  // that way.
  if (!(dxs > 0) || !(length > 0) || !std::isfinite(length)) return;
  auto column = [&](float x, int add) {
    float f = (g.sizeX / 2 + x) / g.cellX;
    // Converting a float beyond int's range is undefined, so it is limited before the cast.
    f = !(f > -1e6f) ? -1e6f : (f > 1e6f ? 1e6f : f);  // NaN and far values stay outside the grid
    int c = int(f) + add;
    return c < 0 ? 0 : (c > g.columns - 1 ? g.columns - 1 : c);
  };
  const int c1 = column(x1, 1), c2 = column(x2, 0);
  // The segment seen from above is z = k x + b, taken through its second end.
  const float k = dzs / dxs, b = z2 - k * x2, dy = *y2 - *y1;
  float lift = 0;
  for (int c = c1; c <= c2; ++c) {
    const float x = -g.sizeX / 2 + c * g.cellX;
    const float z = k * x + b;
    // The segment's height here, by the share of its horizontal length covered so far.
    const float ys = *y1 + dy * std::sqrt((x - x1) * (x - x1) + (z - z1) * (z - z1)) / length;
    // Rows run towards smaller z: row 0 lies at +sizeZ / 2.
    const float fr = (g.sizeZ / 2 - z) / g.cellZ;
    // Row r + 1 is read below, so r stops at rows - 2; NaN fails the first test and takes row 0.
    int r = !(fr >= 0) ? 0 : (fr >= float(g.rows - 1) ? g.rows - 2 : int(fr));
    r = r > g.rows - 2 ? g.rows - 2 : r;
    const float y0 = g.At(c, r).y, yNext = g.At(c, r + 1).y;
    // Ground height between the two rows on this column line. With row r at z = 20, cellZ 10,
    // heights 3 and 8 and z = 14, it is 3 + 6 x 5 / 10 = 6.
    const float gy = y0 + ((g.sizeZ / 2 - r * g.cellZ) - z) * (yNext - y0) / g.cellZ;
    // Only the largest shortfall is kept; adding it to both ends clears every sampled line without
    // changing the slope.
    if (gy > ys && gy - ys > lift) lift = gy - ys;
  }
  *y1 += lift;
  *y2 += lift;
}

void TerrainUvTriangle(const TerrainGeometry& g, TerrainHalf half, TerrainVertex out[3], int c, int r, float uA,
                       float vA, float uB, float vB) {
  // Supplies positions and normals; its colour and texture coordinates are replaced below. It
  // takes remainders by tileCells, which therefore must not be 0.
  TerrainTriangle(g, half, out, c, r, 255, 255, 255, 0);
  // The corners of each half, as (column offset, row offset).
  static const int kCorner[4][3][2] = {{{0, 0}, {1, 0}, {1, 1}},
                                       {{0, 1}, {0, 0}, {1, 1}},
                                       {{0, 1}, {0, 0}, {1, 0}},
                                       {{0, 1}, {1, 0}, {1, 1}}};
  for (int i = 0; i < 3; ++i) {
    // The table must list corners in the same order as TerrainTriangle, since vertex i already
    // holds that corner's position.
    const int dc = kCorner[int(half)][i][0], dr = kCorner[int(half)][i][1];
    const uint8_t shade = g.At(c + dc, r + dr).shade;
    // The product copies the shade into all three colour bytes: 0x80 gives 0xFF808080.
    out[i].colour = 0xFF000000u | uint32_t(shade) * 0x010101u;
    out[i].u = dc ? uB : uA;
    out[i].v = dr ? vB : vA;
  }
}
