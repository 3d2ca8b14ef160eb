/*
 * Simulates a cloth as a grid of particles joined by springs to neighbours one and two cells away,
 * and writes it out as unindexed triangles. Build lays out the grid and its springs,
 * ApplyRibbonWind adds random kicks to the velocities of two cloths, Step turns spring forces,
 * gravity and velocity into motion, and the Write functions fill a vertex array. A failed Build
 * leaves an empty cloth, for which the Write functions do nothing. The gust state is global, so
 * both ribbons share one rhythm.
 */
#include "portable/RibbonCloth.h"

#include <cmath>
#include <cstdint>

#include "portable/SceneRandom.h"

unsigned char GustActive = 1;
// Time left in the current gust or lull, in the units of ApplyRibbonWind's step.
float GustTimer = 50.0f;

namespace {

// Neighbour directions: (row offset, column offset).
constexpr int kRowOffset[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kColumnOffset[8] = {1, 1, 0, -1, -1, -1, 0, 1};

// The run of directions (first, count; wrapping from 7 to 0) for a particle
// by where it lies: 0 first, 1 last, 2 between, for the column and the row.
void DirectionRun(int columnClass, int rowClass, int* first, int* count) {
  // A particle near an edge gets only directions pointing inwards. First column with a middle row
  // is {6, 5}: directions 6, 7, 0, 1, 2, which are up, up-right, right, down-right and down in row
  // and column terms.
  static const int kRuns[3][3][2] = {
      {{0, 3}, {6, 3}, {6, 5}},  // first column: first row, last row, other rows
      {{2, 3}, {4, 3}, {2, 5}},  // last column
      {{0, 5}, {4, 5}, {0, 8}},  // other columns
  };
  *first = kRuns[columnClass][rowClass][0];
  *count = kRuns[columnClass][rowClass][1];
}

// At distance 2 on a side of 32, indices 0 and 1 are first, 30 and 31 last. On a short side an
// index can meet both tests, and then first wins.
int Classify(int index, int size, int distance) {
  if (index < distance) return 0;
  if (index > size - 1 - distance) return 1;
  return 2;
}

}  // namespace

void RibbonCloth::AddSprings(int row, int column, int distance, std::vector<RibbonSpring>& out) const {
  int first = 0, count = 0;
  DirectionRun(Classify(column, columns, distance), Classify(row, rows, distance), &first, &count);
  const Vec3& here = particles[row * columns + column].position;
  for (int n = 0; n < count; ++n) {
    const int k = (first + n) % 8;
    const int r = row + distance * kRowOffset[k];
    const int c = column + distance * kColumnOffset[k];
    // Needed on short sides: with 3 points, index 1 counts as first at distance 2, yet 1 + 2 lies
    // outside the grid.
    if (r < 0 || r >= rows || c < 0 || c >= columns) continue;
    RibbonSpring s;
    s.neighbour = r * columns + c;
    // The rest length is the present distance, so all particles must be in their starting places
    // before any spring is added.
    s.restLength = Length(particles[s.neighbour].position - here);
    out.push_back(s);
  }
}

bool RibbonCloth::Build(int cols, int rowCount, const Vec3& origin, const Vec3& step) {
  particles.clear();
  springStore_.clear();
  // Zeroed before the checks, so that a refused size leaves a cloth that the other methods treat
  // as empty.
  particleCount = columns = rows = 0;
  if (cols < kMinSide || rowCount < kMinSide) return false;
  // Widened to 64 bits before multiplying, so an oversized grid is caught here instead of
  // overflowing an int.
  const int64_t cells = int64_t(cols - 1) * (rowCount - 1) * kVerticesPerCell;
  if (cells > INT32_MAX / 2) return false;
  columns = cols;
  rows = rowCount;
  particleCount = cols * rowCount;
  particles.resize(particleCount);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      RibbonParticle& p = particles[i * columns + j];
      p.position = Vec3(origin.x, origin.y + i * step.y, origin.z + j * step.z);
    }
  // Springs in one store; each particle's run is contiguous.
  std::vector<int> firstSpring(particleCount);
  // 16 is the upper bound per particle: eight directions at two distances.
  springStore_.reserve(size_t(particleCount) * 16);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      const int index = i * columns + j;
      firstSpring[index] = static_cast<int>(springStore_.size());
      AddSprings(i, j, 1, springStore_);
      AddSprings(i, j, 2, springStore_);
      particles[index].springCount = static_cast<int>(springStore_.size()) - firstSpring[index];
    }
  // The pointers are taken only once the store has stopped growing, as a reallocation would leave
  // earlier ones dangling. Anything that later resizes the store has to set them again.
  for (int index = 0; index < particleCount; ++index)
    particles[index].springs = springStore_.data() + firstSpring[index];
  return true;
}

void RibbonCloth::Step(float dt) {
  // Halves the velocity per unit of time however it is divided: two steps of 0.5 damp as much as
  // one step of 1.
  const float damping = std::pow(0.5f, dt);
  const float stiffness = dt * 350.0f * 3.0f;
  for (RibbonParticle& p : particles) {
    // A fixed particle takes no force and never moves here, but its neighbours still read its
    // position, so the cloth hangs from it.
    if (p.fixed) continue;
    Vec3 v = p.velocity * damping;
    for (int s = 0; s < p.springCount; ++s) {
      const RibbonSpring& spring = p.springs[s];
      const Vec3 d = particles[spring.neighbour].position - p.position;
      const float len = Length(d);
      // Two particles in one place pull in no direction.
      if (!(len > 0)) continue;
      // Dividing by len turns d into a unit direction. At length 12 and rest length 10 the pull is
      // 2 x stiffness toward the neighbour; a spring shorter than its rest length gives a negative
      // factor and pushes away.
      v += d * (stiffness * ((len - spring.restLength) / len));
    }
    v += gravity * dt;
    p.velocity = v;
  }
  // Positions move in a second pass, so every spring above saw the same moment. In a single pass,
  // later particles would react to neighbours that had already moved.
  for (RibbonParticle& p : particles) {
    if (p.fixed) continue;
    p.position += p.velocity * dt;
  }
}

int RibbonCloth::VertexCount() const {
  if (particleCount == 0) return 0;
  return (columns - 1) * (rows - 1) * kVerticesPerCell;
}

// Writes VertexCount() vertices and touches only their positions, so texture coordinates and
// colours written earlier survive. The cell and corner order must match WriteTexCoords.
void RibbonCloth::WritePositions(LitVertexData* out) const {
  if (particleCount == 0) return;
  for (int i = 0; i + 1 < rows; ++i)
    for (int j = 0; j + 1 < columns; ++j) {
      // Two triangles that share the cell's diagonal. With 4 columns, the first cell gives 0, 1, 5
      // and 0, 5, 4.
      const int corner[kVerticesPerCell] = {i * columns + j,       i * columns + j + 1, (i + 1) * columns + j + 1,
                                            i * columns + j,       (i + 1) * columns + j + 1, (i + 1) * columns + j};
      for (int k = 0; k < kVerticesPerCell; ++k) {
        const Vec3& p = particles[corner[k]].position;
        out->x = p.x;
        out->y = p.y;
        out->z = p.z;
        ++out;
      }
    }
}

void RibbonCloth::WriteTexCoords(LitVertexData* out, float uScale, float vScale, float uOffset, float vOffset,
                                 uint32_t colour) const {
  if (particleCount == 0) return;
  const float fc = static_cast<float>(columns), fr = static_cast<float>(rows);
  for (int i = 0; i + 1 < rows; ++i)
    for (int j = 0; j + 1 < columns; ++j) {
      // Divided by the number of points, not of cells, so before scaling the last column of 32 has
      // u = 31 / 32, just short of 1.
      const float u0 = j / fc, u1 = (j + 1) / fc, v0 = i / fr, v1 = (i + 1) / fr;
      const float uv[kVerticesPerCell][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v0}, {u1, v1}, {u0, v1}};
      for (int k = 0; k < kVerticesPerCell; ++k) {
        out->u = uv[k][0] * uScale + uOffset;
        out->v = uv[k][1] * vScale + vOffset;
        out->colour = colour;
        ++out;
      }
    }
}

namespace {

// n = 30 to 49 kicks of nine particles each, in the direction D (radians).
void Kick(RibbonCloth& ribbon, float step, float direction, bool weak) {
  const int kicks = static_cast<int>(30.0f + 20.0f * RandomUnit());
  const float sd = std::sin(direction), cd = std::cos(direction);
  for (int n = 0; n < kicks; ++n) {
    // The corner of a 3 x 3 patch of indices. Kicks may overlap, and then their velocities add up.
    const int a = 2 + static_cast<int>(30.0f * RandomUnit());
    const int b = static_cast<int>(14.0f * RandomUnit());
    float q = 0.5f + RandomUnit();
    if (weak) q *= 0.05f;
    // Mostly sideways along the wind with a lift of half the strength; scaling by step makes
    // longer frames push harder.
    const Vec3 delta(sd * step * q, 0.5f * step * q, cd * step * q);
    // The index stride is 16, half a scene ribbon's row.
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) {
        // With 32 columns, a = 20 and b = 1 start at index 36, which is row 1, column 4. The sum
        // can run past a smaller cloth, hence the test that follows.
        const int index = (a + j) + 16 * (b + k);
        if (index >= ribbon.particleCount) continue;
        RibbonParticle& p = ribbon.particles[index];
        if (!p.fixed) p.velocity += delta;
      }
  }
}

}  // namespace

float ApplyRibbonWind(RibbonCloth& a, RibbonCloth& b, float step) {
  GustTimer -= step;
  if (GustTimer < 0) {
    // A new phase lasts 35 to 70; when it is a lull, 5 to 30 more are added below, so calm spells
    // tend to be longer.
    GustTimer = 35.0f + 35.0f * RandomUnit();
    GustActive = GustActive ? 0 : 1;
    if (!GustActive) GustTimer += 5.0f + 25.0f * RandomUnit();
  }
  Kick(a, step, 2.7052603f, GustActive == 0);
  // The second ribbon also goes weak in the last 5 units of a gust, so it settles before the first
  // one does.
  Kick(b, step, 3.4033920f, GustActive == 0 || GustTimer < 5);
  const float s = 3.0f * step;
  // Three times the step, capped: 0.002 returns 0.006, while anything from about 0.0042 upwards
  // returns 0.0125.
  return s < 0.0125f ? s : 0.0125f;
}
