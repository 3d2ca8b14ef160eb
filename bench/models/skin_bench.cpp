// UpdateSkin of a horse-sized model: 4000 source vertices with two bone
// weights each, 26 bones, a 2333 ms clip with a key every 100 ms. Reports the
// time per skinning into the model's vertex buffers on a device, and of the
// sampling and skinning alone into memory, against a 16 ms frame; then the
// same for the scene's horse and crows.
#include <windows.h>

#include <d3d8.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MediaAccess.h"
#include "MeshModel.h"
#include "VertexBufferManager.h"
#include "model_writer.h"
#include "test_device.h"

namespace {

constexpr int kBones = 26;
constexpr int kRings = 100;  // 100 rings of 40 vertices around a body
constexpr int kRingSize = 40;

// Builds a tube around the x axis. Neighbouring rings share bones through blended weights, and
// vertex 0 of a ring carries two normals and two texture coordinates so that the surface can close
// at the seam.
fixture::Model HorseSized() {
  fixture::Model m;
  fixture::Material mat;
  mat.texture0 = "Horse1_01.jpg";
  m.materials.push_back(mat);
  // The bones form one chain: bone b hangs from b - 1, and bone 0 gets -1 because it has no
  // parent.
  for (int b = 0; b < kBones; ++b) m.bones.push_back(fixture::Bone{"bone", b - 1});
  fixture::Mesh mesh;
  mesh.name = "body";
  for (int r = 0; r < kRings; ++r) {
    for (int k = 0; k < kRingSize; ++k) {
      const float a = 6.2831853f * float(k) / kRingSize;
      fixture::Vertex v;
      v.position = {float(r) * 0.1f, std::cos(a), std::sin(a)};
      // Spreads the 26 bones along the 100 rings, with w as the fraction on the way to the next
      // bone. Ring 51 gives 51 * 26 = 1326, so b0 = 13, b1 = 14 and w = 0.26. At ring 99 b0 is
      // already 25, and the clamp keeps b1 at 25 instead of a bone that does not exist; the
      // weights still add up to 1.
      const int b0 = (r * kBones) / kRings, b1 = std::min(kBones - 1, b0 + 1);
      const float w = float((r * kBones) % kRings) / kRings;
      v.weights = {fixture::Weight{b0, 1 - w, v.position}, fixture::Weight{b1, w, v.position}};
      const Float3 n{0, std::cos(a), std::sin(a)};
      v.normals = {fixture::Normal{n, {fixture::Weight{b0, 1 - w, n}, fixture::Weight{b1, w, n}}}};
      // A seam: the first ring vertex has a second normal.
      if (k == 0) v.normals.push_back(v.normals[0]);
      // Entry 0 is the ordinary coordinate, entry 1 the same point with u = 1. Without the second
      // one the last quad of a ring would run from u = 0.975 back to 0.
      v.channels = {{{float(k) / kRingSize, float(r) / kRings}, {1, float(r) / kRings}}};
      mesh.vertices.push_back(v);
    }
  }
  fixture::Group g;
  g.material = 0;
  g.uvs.resize(1);
  for (int r = 0; r + 1 < kRings; ++r) {
    for (int k = 0; k < kRingSize; ++k) {
      // The modulo closes the ring: at k = 39, b is vertex 0 of the same ring again. c and d are
      // the same two corners one ring further on.
      const int a = r * kRingSize + k, b = r * kRingSize + (k + 1) % kRingSize, c = a + kRingSize,
                d = b + kRingSize;
      const int last = (k + 1 == kRingSize) ? 1 : 0;  // the seam uses the second normal and coordinate
      g.vertices.push_back({a, b, c});
      g.vertices.push_back({b, d, c});
      // Index 1 may go only to corners b and d of the last quad, which are vertex 0 of their
      // rings; the other vertices have a single normal. The order must match the corners of the
      // two triangles pushed above.
      g.normals.push_back({0, last, 0});
      g.normals.push_back({last, last, 0});
      g.uvs[0].push_back({0, last, 0});
      g.uvs[0].push_back({last, last, 0});
    }
  }
  mesh.groups.push_back(g);
  m.meshes.push_back(mesh);
  return m;
}

// One track per bone, so the count has to stay equal to the bones of HorseSized.
fixture::Clip Walk() {
  fixture::Clip c;
  c.duration = 2333;
  c.keyStep = 100;
  for (int b = 0; b < kBones; ++b) {
    fixture::Track t = fixture::ConstantTrack(2333, 100, {float(b), 0, 0});
    for (size_t i = 0; i < t.rotations.size(); ++i) {
      // Swings by at most 0.3 radians, with a phase shifted by the bone number, so that
      // neighbouring keys and neighbouring bones differ.
      const float a = 0.3f * std::sin(float(i) * 0.7f + float(b));
      // A unit quaternion about the y axis takes the sine and cosine of half the angle; w is the
      // last component.
      t.rotations[i].rotation = Float4{0, std::sin(a / 2), 0, std::cos(a / 2)};
    }
    c.tracks.push_back(t);
  }
  return c;
}

// Puts the bytes into a malloc block of their own, because the load calls take a plain writable
// pointer and not the vector.
uint8_t* Malloced(const std::vector<uint8_t>& bytes) {
  uint8_t* p = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// Averages over the calls of a round and returns the fastest of five rounds, which drops rounds
// slowed by other activity. f runs 5 * calls times, and i starts at 0 again in each round, so the
// rounds do the same work.
template <class F>
double MicrosecondsPerCall(F f, int calls) {
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f(i);
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::micro>(t1 - t0).count() / calls);
  }
  return best;
}

}  // namespace

int main() {
  wt::TestDevice t;
  t.OpenWindow("models_bench", "bench", WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
  if (!t.OpenD3D() || FAILED(t.CreateDevice(wt::PresentParameters(t.window, 640, 480, D3DFMT_X8R8G8B8, false)))) {
    std::printf("models_skin_bench: no Direct3D device\n");
    return 1;
  }
  IDirect3DDevice8* dev = t.device;
  BufferStore.SetDevice(dev, t.window);

  MeshModel horse;
  const std::vector<uint8_t> model = fixture::WriteModel(HorseSized());
  const std::vector<uint8_t> clip = fixture::WriteClip(Walk());
  // Both loaders return 0 on success. The short circuit keeps the order: the clip is loaded only
  // once the model is there.
  if (horse.LoadModel("horse.emd", Malloced(model), uint32_t(model.size())) != 0 ||
      horse.LoadAnimation("walk.esa", Malloced(clip), uint32_t(clip.size())) != 0) {
    std::printf("models_skin_bench: load failed\n");
    return 1;
  }
  ModelMesh& mesh = horse.meshes[0];
  size_t weights = 0;
  for (const MeshVertex& v : mesh.vertices) weights += v.weights.size();

  const double device = MicrosecondsPerCall(
      [&](int i) {
        // Moves on by one 16 ms frame per call and wraps at the clip's length: call 145 asks for
        // 2320 ms, call 146 for 2336 % 2333 = 3 ms.
        horse.SetAnimTime(float(i * 16 % 2333));
        horse.UpdateSkin();
      },
      400);
  // Allocated before the timing starts, with one record per render vertex, since the seam can make
  // these more numerous than the source vertices.
  std::vector<ModelVertex> records(size_t(mesh.renderVertexCount));
  // Uses the same times and number of calls as the device run, so the two results can be compared
  // directly.
  const double memory = MicrosecondsPerCall(
      [&](int i) {
        horse.SetAnimTime(float(i * 16 % 2333));
        horse.SampleBones();
        horse.SkinMesh(mesh, records.data());
      },
      400);
  // Subtracting this from the figure before leaves roughly the cost of SkinMesh. The step is
  // shorter, so ten times as many calls fill a round.
  const double sample = MicrosecondsPerCall(
      [&](int i) {
        horse.SetAnimTime(float(i * 16 % 2333));
        horse.SampleBones();
      },
      4000);

  std::printf("UpdateSkin of a horse-sized model: %d source vertices, %d render vertices, %zu position weights, %d bones\n",
              int(mesh.vertices.size()), mesh.renderVertexCount, weights, horse.boneCount);
  // 16 ms are 16000 us, so dividing by 160 gives per cent: 240 us is 1.5 %.
  std::printf("  %-42s %8.1f us  %5.2f %% of a 16 ms frame\n", "UpdateSkin into the vertex buffer (device)", device,
              device / 160.0);
  std::printf("  %-42s %8.1f us  %5.2f %% of a 16 ms frame\n", "sampling + skinning into memory", memory,
              memory / 160.0);
  std::printf("  %-42s %8.1f us\n", "sampling the 26 bones alone", sample);
  // The scene's skinned models from media archive 453, when the archive holds them.
  MemoryFile archive;
  LoadMediaResource(&archive, 453);
  struct Media {
    const char *entry, *clip, *label;
  } media[] = {{"Meshes/Horse.emd", "Meshes/horse_loop.ESA", "UpdateSkin of the media horse (device)"},
               {"Meshes/Crow.emd", "Meshes/Crow1.esa", "UpdateSkin of the media crows (device)"}};
  for (const Media& md : media) {
    void* data = nullptr;
    uint32_t size = 0;
    MeshModel real;
    // Extraction reports success with 1, the loaders with 0. data and size are reused for the
    // clip, so the model has to be loaded before the second extraction. Any failure skips this
    // model and leaves the earlier results standing.
    if (ExtractArchiveEntry(&data, &size, md.entry, &archive, "kv") != 1 ||
        real.LoadModel(md.entry, static_cast<uint8_t*>(data), size) != 0 ||
        ExtractArchiveEntry(&data, &size, md.clip, &archive, "kv") != 1 ||
        real.LoadAnimation(md.clip, static_cast<uint8_t*>(data), size) != 0)
      continue;
    // A media model may consist of several meshes, and UpdateSkin is timed for the model as a
    // whole, so the counts are summed.
    int source = 0, render = 0;
    for (const ModelMesh& m : real.meshes) {
      source += int(m.vertices.size());
      render += m.renderVertexCount;
    }
    const float duration = real.ClipDuration();
    const double us = MicrosecondsPerCall(
        [&](int i) {
          real.SetAnimTime(std::fmod(float(i) * 16, duration));
          real.UpdateSkin();
        },
        400);
    std::printf("  %-42s %8.1f us  %5.2f %% of a 16 ms frame (%d source, %d render vertices, %d bones)\n", md.label,
                us, us / 160.0, source, render, real.boneCount);
  }
  // The target is printed for the reader and not checked: the exit code is 0 however long the
  // skinning took.
  std::printf("  target: below 300 us per UpdateSkin\n");
  t.Release();
  return 0;
}
