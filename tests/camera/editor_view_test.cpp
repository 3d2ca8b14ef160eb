// The editor view of a camera track on a device: the curve, its handles and
// the target line drawn as one strip, markers on the keys (handles cyan, the
// selected key magenta), and picking a key on the screen.
#include <d3d8.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "CameraTracks.h"
#include "TextureManager.h"
#include "scene_stage.h"

namespace {

struct Rgb {
  int r, g, b;
};

Rgb At(const wt::Picture& p, int x, int y) {
  const uint32_t c = p.At(x, y);
  return {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)};
}

// Whether a pixel within radius of (x, y) passes test.
bool Near(const wt::Picture& p, float x, float y, int radius, const std::function<bool(Rgb)>& test) {
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const int px = int(x) + dx, py = int(y) + dy;
      if (px >= 0 && py >= 0 && px < p.width && py < p.height && test(At(p, px, py))) return true;
    }
  }
  return false;
}

bool White(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }
bool Yellow(Rgb c) { return c.r > 200 && c.g > 200 && c.b < 80; }
bool Red(Rgb c) { return c.r > 200 && c.g < 80 && c.b < 80; }
bool Cyan(Rgb c) { return c.g > c.r + 60 && c.b > c.r + 60; }
bool Magenta(Rgb c) { return c.r > c.g + 60 && c.b > c.g + 60; }

D3DXVECTOR3 V(const Vec3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

class EditorView : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage.Open());
    stage.Look(D3DXVECTOR3(0, 60, -130), D3DXVECTOR3(0, 50, 0));
    tracks = std::make_unique<CameraTracks>();
    uint32_t size = 0;
    uint8_t* sphere = stage.Extract("Meshes/sphere.EMD", &size);
    ASSERT_NE(sphere, nullptr);
    ASSERT_EQ(tracks->markerMesh.LoadModel("Meshes/sphere.EMD", sphere, size), 0);
    tracks->markerMesh.FitHeight(3);
    // One track of two segments in the plane z = 0, key 0 looking at a target.
    const Vec3 keys[7] = {{-40, 40, 0}, {-30, 65, 0}, {-10, 65, 0}, {0, 45, 0},
                          {10, 25, 0},  {30, 25, 0},  {40, 50, 0}};
    CameraTrack& t = tracks->tracks[0];
    t.keyCount = 7;
    for (int k = 0; k < 7; ++k) t.keys[k].position = keys[k];
    t.keys[0].hasTarget = 1;
    t.keys[0].target = {-40, 75, 0};
    t.selectedKey = 3;
    tracks->trackCount = 1;
    tracks->currentTrack = 0;
    tracks->BuildCurve();
    ASSERT_GE(t.curveBuffer.id, 0);
  }
  void TearDown() override {
    tracks.reset();
    stage.Close();
  }

  bool Screen(const Vec3& world, float* x, float* y) { return stage.Project(V(world), x, y); }

  wt::SceneStage stage;
  std::unique_ptr<CameraTracks> tracks;
};

}  // namespace

TEST_F(EditorView, DrawsTheCurveHandlesTargetAndMarkers) {
  const wt::Picture shot = stage.Frames([&](IDirect3DDevice8* d) { tracks->DrawEditorView(d); }, "editor_view.png");
  ASSERT_FALSE(shot.Empty());
  const CameraTrack& t = tracks->tracks[0];
  float x, y;
  // The curve: white at its sample points.
  for (int s = 0; s < 2; ++s) {
    for (float u : {0.25f, 0.5f, 0.75f}) {
      ASSERT_TRUE(Screen(tracks->CurvePoint(0, s, u), &x, &y));
      EXPECT_TRUE(Near(shot, x, y, 2, White)) << "curve of segment " << s << " at " << u;
    }
  }
  // Handles in yellow, halfway along each; the target line in red.
  for (auto h : {std::pair<int, int>{0, 1}, {3, 2}, {3, 4}, {6, 5}}) {
    ASSERT_TRUE(Screen((t.keys[h.first].position + t.keys[h.second].position) * 0.5f, &x, &y));
    EXPECT_TRUE(Near(shot, x, y, 2, Yellow)) << "handle " << h.first << "-" << h.second;
  }
  ASSERT_TRUE(Screen((t.keys[0].position + t.keys[0].target) * 0.5f, &x, &y));
  EXPECT_TRUE(Near(shot, x, y, 2, Red)) << "target line";
  // Markers: handles cyan, the selected anchor magenta, the others neither.
  for (int k = 0; k < 7; ++k) {
    ASSERT_TRUE(Screen(t.keys[k].position, &x, &y));
    if (k == 3) {
      EXPECT_TRUE(Near(shot, x, y, 2, Magenta)) << "selected key " << k;
    } else if (k % 3 != 0) {
      EXPECT_TRUE(Near(shot, x, y, 2, Cyan)) << "handle " << k;
    } else {
      EXPECT_FALSE(Near(shot, x, y, 2, [](Rgb c) { return Cyan(c) || Magenta(c); })) << "anchor " << k;
    }
  }
  // Without markers the keys show only the lines through them.
  tracks->showKeyMarkers = 0;
  const wt::Picture bare = stage.Frames([&](IDirect3DDevice8* d) { tracks->DrawEditorView(d); }, "editor_bare.png");
  ASSERT_TRUE(Screen(t.keys[1].position, &x, &y));
  EXPECT_FALSE(Near(bare, x, y, 2, Cyan));
}

TEST_F(EditorView, PicksTheKeyUnderThePoint) {
  stage.Frames([&](IDirect3DDevice8* d) { tracks->DrawEditorView(d); }, "before_pick.png", 1);
  D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  stage.device->SetTransform(D3DTS_WORLD, &identity);
  float x, y;
  ASSERT_TRUE(Screen(tracks->tracks[0].keys[4].position, &x, &y));
  tracks->PickKey(stage.device, x, y);
  EXPECT_EQ(tracks->tracks[0].selectedKey, 4);
  tracks->PickKey(stage.device, 5, 5);
  EXPECT_EQ(tracks->tracks[0].selectedKey, -1);
  // Selected, moved and drawn again: the curve follows the key.
  tracks->tracks[0].selectedKey = 3;
  tracks->MoveKeyBy(0, 20, 0);
  const wt::Picture moved = stage.Frames([&](IDirect3DDevice8* d) { tracks->DrawEditorView(d); }, "moved.png");
  ASSERT_TRUE(Screen(tracks->CurvePoint(0, 1, 0.9f), &x, &y));
  EXPECT_TRUE(Near(moved, x, y, 2, White));
  ASSERT_TRUE(Screen(tracks->tracks[0].keys[3].position, &x, &y));
  EXPECT_TRUE(Near(moved, x, y, 2, Magenta));
}
