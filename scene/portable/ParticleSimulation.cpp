/*
 * Keeps particles in a fixed array where the alive flag alone marks a slot as used. Emit fills a
 * free slot, Update moves and retires particles, and FillSprites turns the survivors into quads by
 * transforming a shared template. WriteTemplate must run before the first fill, or all six corners
 * of a sprite fall on the particle's centre.
 */
#include "portable/ParticleSimulation.h"

#include <cmath>

namespace {
constexpr float kDegrees = 0.017453292f;
}  // namespace

void CameraFacingRows(float m[16], float yaw, float pitch, float sx, float sy) {
  // RotationX(-pitch) x RotationY(90 - yaw), then the rows scaled by sx, sy, 0.
  const float a = -pitch * kDegrees, b = (90.0f - yaw) * kDegrees;
  const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const float rx[3][3] = {{1, 0, 0}, {0, ca, sa}, {0, -sa, ca}};
  const float ry[3][3] = {{cb, 0, -sb}, {0, 1, 0}, {sb, 0, cb}};
  const float scale[3] = {sx, sy, 0.0f};
  // Scaling from the left multiplies whole rows, so sx stretches the quad along its own x axis and
  // sy along its own y axis, whatever the turn.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      float s = 0;
      for (int k = 0; k < 3; ++k) s += rx[i][k] * ry[k][j];
      m[i * 4 + j] = scale[i] * s;
    }
    m[i * 4 + 3] = 0;
  }
  m[12] = m[13] = m[14] = 0;
  m[15] = 1;
}

void ParticleSimulation::WriteTemplate() {
  // Each row is x, y, u, v. The texture's v runs downwards, so y = 1 pairs with v = 0. The last
  // two corners repeat the diagonal, as the triangles are not indexed.
  static const float corner[kVerticesPerParticle][4] = {
      {-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, 1, 0, 0}};
  for (int k = 0; k < kVerticesPerParticle; ++k) {
    LitVertexData& v = templateVertices[k];
    v.x = corner[k][0];
    v.y = corner[k][1];
    v.z = 0;
    v.nx = 0;
    v.ny = 0;
    v.nz = 1;
    v.colour = 0xFFFFFFFFu;
    v.u = corner[k][2];
    v.v = corner[k][3];
  }
}

bool ParticleSimulation::Emit(float x, float y, float z, float dirX, float dirY, float dirZ, float speed,
                              float startSize, float endSize, float life, float alpha, float fadeStart) {
  // A life of 0 or less (or NaN) would divide by zero in the fill.
  if (!(life > 0)) return false;
  for (Particle& p : particles) {
    if (p.alive) continue;
    p.position = Vec3(x, y, z);
    p.direction = Vec3(dirX, dirY, dirZ);
    p.speed = speed;
    p.startSize = startSize;
    p.endSize = endSize;
    p.life = life;
    p.alpha = alpha;
    p.fadeStart = fadeStart;
    // The slot may hold a dead particle's values, so the age must restart at 0. The size is left
    // alone, because the fill computes it before use.
    p.age = 0;
    p.alive = 1;
    return true;
  }
  return false;
}

void ParticleSimulation::Update(float dt) {
  for (Particle& p : particles) {
    if (!p.alive) continue;
    // The direction's length counts too: a direction of length 2 doubles the distance covered per
    // step.
    p.position.x += dt * p.direction.x * p.speed;
    p.position.y += dt * p.direction.y * p.speed;
    p.position.z += dt * p.direction.z * p.speed;
    p.age += dt;
    // A particle whose age equals its life stays alive for one more fill. No survivor is older
    // than its life, which the fade in FillSprites relies on.
    if (p.age > p.life) p.alive = 0;
  }
}

int ParticleSimulation::FillSprites(float yaw, float pitch, float alphaFactor, LitVertexData* out, int capacity) {
  liveCount = 0;
  int n = 0;
  for (Particle& p : particles) {
    if (!p.alive) continue;
    ++liveCount;
    // Skips instead of stopping, so liveCount still counts the live particles that found no room.
    // A capacity of 13 takes two sprites, since a third would need 18 vertices.
    if ((n + 1) * kVerticesPerParticle > capacity) continue;
    p.size = p.startSize + (p.endSize - p.startSize) * p.age / p.life;
    float m[16];
    CameraFacingRows(m, yaw, pitch, p.size, p.size);
    // With alpha 200, life 100 and fadeStart 60, age 80 gives 200 x 20 / 40 = 100. If fadeStart is
    // at or beyond life, age cannot pass it after an Update, so the division by zero is never
    // reached.
    float a = p.age > p.fadeStart ? p.alpha * (p.life - p.age) / (p.life - p.fadeStart) : p.alpha;
    a *= alphaFactor;
    // Only the low byte is kept, so alpha x alphaFactor has to stay within 0 to 255; 256 would
    // wrap round to 0.
    const uint32_t c = static_cast<uint32_t>(static_cast<int>(a)) & 0xFFu;
    const uint32_t colour = c << 24 | c << 16 | c << 8 | c;
    LitVertexData* v = out + n * kVerticesPerParticle;
    for (int k = 0; k < kVerticesPerParticle; ++k) {
      const LitVertexData& t = templateVertices[k];
      // The matrix's translation is zero, so the quad turns about its own centre before the
      // particle's position is added.
      v[k].x = t.x * m[0] + t.y * m[4] + t.z * m[8] + m[12] + p.position.x;
      v[k].y = t.x * m[1] + t.y * m[5] + t.z * m[9] + m[13] + p.position.y;
      v[k].z = t.x * m[2] + t.y * m[6] + t.z * m[10] + m[14] + p.position.z;
      v[k].nx = t.nx * m[0] + t.ny * m[4] + t.nz * m[8];
      v[k].ny = t.nx * m[1] + t.ny * m[5] + t.nz * m[9];
      v[k].nz = t.nx * m[2] + t.ny * m[6] + t.nz * m[10];
      v[k].colour = colour;
      v[k].u = t.u;
      v[k].v = t.v;
    }
    ++n;
  }
  return n;
}
