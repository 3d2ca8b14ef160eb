// Lays out the scene's camera tracks from shot descriptions with the track
// editing operations, flies each one as the saver does and checks it against
// the ground, the models and the trees, prints a table of them, and writes
// their text form into the media sources, from which the media build makes
// the track file:
//   tarnvel-track-design <media-out> [media/camera/track_text.cpp [map.ppm]]
// Without the second argument it only prints the table; the third draws a map
// from above: the ground's height, trees, models, and each track's eye path
// with its look direction every second.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "models/scene_layout.h"
#include "portable/CameraTrackSet.h"
#include "portable/ModelFile.h"
#include "world/terrain_shape.h"

namespace {

constexpr float kStep = 0.5f;         // flight step of the checks (50 ms)
constexpr double kMinGround = 22;     // eye above the ground
constexpr double kMinModel = 30;      // eye from any model surface
constexpr double kTreeFactor = 1.25;  // eye from a tree's axis, in tree sizes, below its top
constexpr double kMaxPitch = 25;
constexpr double kInside = 470;       // |x|, |z| of the eye

// An anchor of a shot: the eye at (x, z) and height above the ground, its
// speed and pause, and what the segment that starts here looks at.
struct Anchor {
  double x, agl, z;
  float speed;
  float pause = 0;
  bool hasTarget = false;
  Vec3 target;
};

struct Shot {
  const char* role;
  const char* shows;
  std::vector<Anchor> anchors;
  bool eyeAtTarget = false;
};

Anchor At(double x, double agl, double z, float speed, float pause = 0) { return {x, agl, z, speed, pause, false, {}}; }
Anchor Looking(double x, double agl, double z, float speed, Vec3 target, float pause = 0) {
  return {x, agl, z, speed, pause, true, target};
}

// Landmarks to look at.
const Vec3 kBladeHilt(228.3f, 112, 64.2f);
const Vec3 kBladeMid(228.3f, 92, 64.2f);
// The grip above the cross-guard: seen from the knoll's slope it stands
// against the sky over the trees behind.
const Vec3 kBladeGrip(228.3f, 104, 64.2f);
const Vec3 kRibbons(228.3f, 86, 61);
const Vec3 kHorse(-422.2f, 72, 7.4f);
const Vec3 kOakCrown(-533.7f, 250, 135.6f);
// West-south-west of the oak's side, so that the low sun stands beside its crown.
const Vec3 kSunSide(-370, 150, 30);
// The middle of the western meadow, for views over the whole landscape.
const Vec3 kWest(-150, 60, 40);
Vec3 Beam(float y) { return {225.4f, y, 55.4f}; }

// The shots, in track order: 0-6 day, 7-9 dusk and dawn, 10-15 night, 16 a spare.
std::vector<Shot> Shots() {
  return {
      {"day", "a glide in from the east past the knoll toward the meadow, horse and oak ahead",
       {At(400, 80, -40, 2.6f), At(170, 66, -110, 2.8f), At(-60, 58, -75, 2.6f), At(-230, 54, -45, 2.2f)}},
      {"day", "round the blade on its knoll, looking at the hilt where the crows perch",
       {Looking(148, 40, 93, 1.3f, kBladeGrip), Looking(173, 42, -1, 1.3f, kBladeGrip),
        Looking(270, 44, -10, 1.3f, kBladeGrip), Looking(308, 42, 93, 1.3f, kBladeGrip)}},
      {"day", "low over the western grass toward the grazing horse, the oak behind it",
       {Looking(-130, 46, -160, 1.3f, kHorse), Looking(-240, 40, -95, 1.2f, kHorse),
        Looking(-275, 38, -75, 1.0f, kHorse)}},
      {"day", "the oak against the low sun, rising slowly",
       {Looking(-60, 40, 180, 0.9f, kSunSide, 20), Looking(-90, 80, 150, 0.9f, kSunSide),
        Looking(-120, 120, 120, 0.7f, kSunSide)}},
      {"day", "a long pass from the knoll over both grass fields, the horse held in view",
       {Looking(160, 70, -10, 2.8f, kHorse), Looking(-40, 60, 70, 3.0f, kHorse), Looking(-230, 62, 100, 2.4f, kHorse)}},
      {"day", "a close pass by the blade from south to north, the crows' perch",
       {Looking(190, 40, -70, 1.0f, kBladeGrip), Looking(148, 48, 55, 1.0f, kBladeMid),
        Looking(185, 55, 180, 1.1f, kBladeGrip)}},
      {"day", "high over the east, the whole landscape inward to the oak",
       {Looking(330, 160, -200, 2.4f, kWest), Looking(440, 140, 30, 2.4f, kWest),
        Looking(330, 165, 260, 2.2f, kWest)}},
      {"dusk and dawn", "from the northern meadow toward the blade and the beam, a slow dolly in",
       {Looking(40, 55, 250, 1.0f, Beam(115)), Looking(100, 58, 200, 0.8f, Beam(118)),
        Looking(150, 60, 160, 0.6f, Beam(120))}},
      {"dusk and dawn", "from the north down onto the blade with the beam rising behind",
       {Looking(235, 55, 300, 0.9f, Beam(125)), Looking(232, 75, 240, 0.8f, Beam(115)),
        Looking(230, 95, 190, 0.6f, kBladeMid)}},
      {"dusk and dawn", "up from the southern hollow to the knoll, looking north",
       {Looking(180, 35, -280, 1.3f, Beam(110)), Looking(200, 50, -180, 1.2f, Beam(112)),
        Looking(215, 65, -100, 1.0f, Beam(115))}},
      {"night", "a slow push from the north-east toward the blade in its beam",
       {Looking(330, 55, 230, 0.7f, kBladeMid), Looking(295, 52, 185, 0.6f, kBladeMid),
        Looking(275, 50, 150, 0.45f, kBladeMid)}},
      {"night", "below the beam, looking up the falling light",
       {Looking(80, 38, -30, 0.8f, Beam(115)), Looking(95, 40, 80, 0.8f, Beam(118)),
        Looking(105, 42, 170, 0.7f, Beam(115))}},
      {"night", "half round the beam at the foot of the light",
       {Looking(375, 52, 55, 1.3f, Beam(105)), Looking(228, 55, 205, 1.3f, Beam(105)),
        Looking(78, 55, 60, 1.3f, Beam(105))}},
      {"night", "from a fixed place on the meadow, the eye follows a point up the beam",
       {Looking(225.4, 25, 55.4, 0.6f, Vec3(60, 110, -90)), Looking(225.4, 85, 55.4, 0.6f, Vec3(60, 110, -90)),
        Looking(225.4, 145, 55.4, 0.6f, Vec3(60, 110, -90))},
       true},
      {"night", "low across the front of the blade, the ribbons in the wind",
       {Looking(130, 36, -80, 1.0f, kRibbons), Looking(230, 38, -100, 0.8f, kRibbons),
        Looking(330, 40, -75, 1.0f, kRibbons)}},
      {"night", "rising over the south-eastern slope, looking down into the pool of light",
       {Looking(360, 70, -130, 0.7f, Beam(90)), Looking(330, 95, -110, 0.7f, Beam(95)),
        Looking(300, 120, -90, 0.6f, Beam(100))}},
      {"spare", "a low pass south of the horse (never flown)",
       {Looking(-300, 40, -140, 1.2f, kHorse), Looking(-400, 38, -150, 1.2f, kHorse),
        Looking(-470, 40, -120, 1.2f, kHorse)}},
  };
}

double Ground(double x, double z) { return media::world::LatticeHeight(x, z); }

Vec3 EyeOf(const Anchor& a) { return Vec3(float(a.x), float(Ground(a.x, a.z) + a.agl), float(a.z)); }

// Selects key k of the current track.
void Select(CameraTrackSet& set, int k) { set.tracks[set.currentTrack].selectedKey = k; }

// Adds the shot as a new track: anchors appended one by one, then the
// handles laid along Catmull-Rom tangents, then speeds, pauses and targets.
void Build(CameraTrackSet& set, const Shot& shot) {
  std::vector<Vec3> p;
  for (const Anchor& a : shot.anchors) p.push_back(EyeOf(a));
  set.AddTrack(p[0].x, p[0].y, p[0].z);
  for (size_t i = 1; i < p.size(); ++i) {
    Select(set, 3 * int(i - 1));
    set.InsertKey(p[i].x, p[i].y, p[i].z);
  }
  const int n = int(p.size());
  for (int i = 0; i < n; ++i) {
    const Vec3 prev = p[std::max(i - 1, 0)], next = p[std::min(i + 1, n - 1)];
    Vec3 tangent = next - prev;
    tangent = tangent * (1.0f / Length(tangent));
    // Handles a third of the way to the neighbouring anchors.
    if (i > 0) {
      Select(set, 3 * i - 1);
      const Vec3 h = p[i] - tangent * (Length(p[i] - p[i - 1]) / 3);
      set.MoveKeyTo(h.x, h.y, h.z);
    }
    if (i < n - 1) {
      Select(set, 3 * i + 1);
      const Vec3 h = p[i] + tangent * (Length(p[i + 1] - p[i]) / 3);
      set.MoveKeyTo(h.x, h.y, h.z);
    }
  }
  for (int i = 0; i < n; ++i) {
    const Anchor& a = shot.anchors[size_t(i)];
    Select(set, 3 * i);
    set.SetSpeed(a.speed);
    set.AdjustPause(a.pause);
    if (a.hasTarget) {
      set.ToggleKeyTarget();
      set.SetKeyTarget(a.target.x, a.target.y, a.target.z);
    }
  }
  if (shot.eyeAtTarget) set.ToggleEyeAtTarget();
  Select(set, 0);
  set.BuildCurveData();
}

struct Obstacle {
  const char* name;
  std::vector<Vec3> points;  // world positions of the drawn vertices
};

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::vector<unsigned char> b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
  std::fclose(f);
  return b;
}

// The drawn vertices of a model file, placed as the scene places it.
Obstacle PlacedModel(const std::string& mediaOut, const char* name, const char* file,
                     const media::model::Placement& place) {
  Obstacle o{name, {}};
  const std::vector<unsigned char> bytes = ReadAll(mediaOut + "/archive/453/Meshes/" + file);
  ModelFileData model;
  if (bytes.empty() || !ReadModelFile(bytes.data(), bytes.size(), &model)) {
    std::fprintf(stderr, "cannot read %s\n", file);
    return o;
  }
  for (const ModelMesh& mesh : model.meshes) {
    int faces = 0;
    for (const FaceGroup& g : mesh.faceGroups) faces += g.faceCount;
    if (faces == 0) continue;  // bounds only, never drawn
    for (const MeshVertex& v : mesh.vertices) {
      const double mx = (v.position.x - place.boxCentre.x) * place.scale;
      const double my = (v.position.y - place.boxCentre.y) * place.scale;
      const double mz = (v.position.z - place.boxCentre.z) * place.scale;
      o.points.push_back(Vec3(float(mx * place.c + mz * place.s + place.position.x), float(my + place.position.y),
                              float(-mx * place.s + mz * place.c + place.position.z)));
    }
  }
  return o;
}

struct Tree {
  Vec3 centre;
  float size;
};

std::vector<Tree> Trees(const std::string& mediaOut) {
  std::vector<Tree> trees;
  const std::vector<unsigned char> b = ReadAll(mediaOut + "/archive/453/Data/Billboard.ebl");
  if (b.size() < 4) return trees;
  int32_t count;
  std::memcpy(&count, b.data(), 4);
  for (int32_t i = 0; i < count && 4 + 20 * size_t(i + 1) <= b.size(); ++i) {
    float f[4];
    std::memcpy(f, b.data() + 4 + 20 * i, 16);
    trees.push_back({Vec3(f[0], f[1], f[2]), f[3]});
  }
  return trees;
}

// Whether the view from eye looks over the border of the terrain: some ray of
// the horizontal field of view (54 degrees) reaches the border, below the
// eye's height, unhidden by the ground between and within the vertical field
// (44 degrees) round the pitch. (From below the rim's crest the border is the
// skyline, which the trees along the rim dress.)
bool EdgeShows(const Vec3& eye, double yaw, double pitch) {
  const double half = media::world::kSize / 2;
  for (double a = -27; a <= 27; a += 3) {
    const double h = (yaw + a) * 0.017453292;
    const double dx = std::cos(h), dz = std::sin(h);
    const double tx = dx != 0 ? ((dx > 0 ? half : -half) - eye.x) / dx : 1e9;
    const double tz = dz != 0 ? ((dz > 0 ? half : -half) - eye.z) / dz : 1e9;
    const double border = std::min(tx, tz);
    if (border <= 0) continue;
    double hidden = -90;
    for (double t = 15; t < border; t += 15) {
      const double g = Ground(eye.x + dx * t, eye.z + dz * t);
      hidden = std::max(hidden, std::atan2(g - eye.y, t) / 0.017453292);
    }
    const double g = Ground(eye.x + dx * border, eye.z + dz * border);
    const double angle = std::atan2(g - eye.y, border) / 0.017453292;
    if (angle < -0.5 && angle > hidden + 0.25 && angle > pitch - 22) return true;
  }
  return false;
}

struct Flight {
  double edgeSeconds = 0;
  double seconds = 0, length = 0;
  double minGround = 1e9, minModel = 1e9, minTree = 1e9, minPitch = 1e9, maxPitch = -1e9, maxOut = 0;
  std::string nearestModel;
};

// Flies the track as the director does (eye at the targets on eye-at-target
// tracks) and measures the eye's clearances and the view's pitch.
Flight Fly(CameraTrackSet& set, int track, const std::vector<Obstacle>& models, const std::vector<Tree>& trees) {
  Flight f;
  const CameraTrack& t = set.tracks[track];
  for (int s = 0; s < t.segmentCount; ++s) f.length += t.segmentLength[s];
  set.useTargets = 1;
  set.StartTrack(track, 0);
  for (int step = 0; step < 20000; ++step) {
    set.Advance(kStep);
    if (set.finished) break;
    f.seconds += kStep / 10.0;
    Vec3 eye = set.position;
    double pitch = set.pitch;
    if (t.eyeAtTarget) {
      eye = t.keys[3 * set.currentSegment].target;
      const Vec3 d = set.position - eye;
      pitch = std::asin(d.y / Length(d)) / 0.017453292;
    }
    double yaw = set.yaw;
    if (t.eyeAtTarget) {
      const Vec3 d = set.position - eye;
      yaw = std::atan2(d.z, d.x) / 0.017453292;
    }
    if (EdgeShows(eye, yaw, pitch)) f.edgeSeconds += kStep / 10.0;
    f.minGround = std::min(f.minGround, eye.y - Ground(eye.x, eye.z));
    f.minPitch = std::min(f.minPitch, pitch);
    f.maxPitch = std::max(f.maxPitch, pitch);
    f.maxOut = std::max({f.maxOut, std::fabs(double(eye.x)), std::fabs(double(eye.z))});
    for (const Obstacle& o : models) {
      for (const Vec3& p : o.points) {
        const double d = Length(p - eye);
        if (d < f.minModel) {
          f.minModel = d;
          f.nearestModel = o.name;
        }
      }
    }
    for (const Tree& tree : trees) {
      const double top = tree.centre.y + 0.5 * tree.size;
      if (eye.y > top + 10) continue;
      const double d = std::hypot(eye.x - tree.centre.x, eye.z - tree.centre.z) / tree.size;
      f.minTree = std::min(f.minTree, d);
    }
  }
  return f;
}

// The map: 1 pixel per 2 world units over the terrain square, north (+z) up.
class Map {
 public:
  static constexpr int kSize = 600;
  Map() : rgb_(size_t(kSize) * kSize * 3) {
    for (int py = 0; py < kSize; ++py) {
      for (int px = 0; px < kSize; ++px) {
        const double x = -600 + 2 * px, z = 600 - 2 * py;
        const double h = Ground(x, z);
        const int g = int(std::clamp(40 + (h - 20) * 1.2, 0.0, 255.0));
        Put(px, py, g / 2, g, g / 3);
      }
    }
  }
  void Point(const Vec3& w, int r, int g, int b, int radius = 0) {
    const int px = int((w.x + 600) / 2), py = int((600 - w.z) / 2);
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dx = -radius; dx <= radius; ++dx) {
        if (dx * dx + dy * dy <= radius * radius) Put(px + dx, py + dy, r, g, b);
      }
    }
  }
  void Line(const Vec3& a, const Vec3& b, int r, int g, int bl) {
    for (int i = 0; i <= 40; ++i) Point(a + (b - a) * (i / 40.0f), r, g, bl);
  }
  bool Write(const char* path) const {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", kSize, kSize);
    const bool ok = std::fwrite(rgb_.data(), 1, rgb_.size(), f) == rgb_.size();
    return std::fclose(f) == 0 && ok;
  }

 private:
  void Put(int x, int y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
    unsigned char* p = &rgb_[3 * (size_t(y) * kSize + size_t(x))];
    p[0] = static_cast<unsigned char>(r);
    p[1] = static_cast<unsigned char>(g);
    p[2] = static_cast<unsigned char>(b);
  }
  std::vector<unsigned char> rgb_;
};

void DrawMap(CameraTrackSet& set, const std::vector<Obstacle>& models, const std::vector<Tree>& trees,
             const char* path) {
  Map map;
  for (const Tree& t : trees) map.Point(t.centre, 20, 70, 20, std::max(1, int(t.size / 2)));
  for (const Obstacle& o : models) {
    for (size_t i = 0; i < o.points.size(); i += 7) map.Point(o.points[i], 150, 110, 70);
  }
  for (int t = 0; t < set.trackCount; ++t) {
    const CameraTrack& track = set.tracks[t];
    const int hue = (t * 97) % 256;
    const int r = 255 - hue / 2, g = 120 + hue / 2, b = hue;
    set.StartTrack(t, 0);
    for (int step = 0; step < 20000; ++step) {
      set.Advance(kStep);
      if (set.finished) break;
      Vec3 eye = set.position;
      if (track.eyeAtTarget) eye = track.keys[3 * set.currentSegment].target;
      map.Point(eye, r, g, b);
      if (step % 20 == 0) {
        float yaw = set.yaw * 0.017453292f;
        if (track.eyeAtTarget) {
          const Vec3 d = set.position - eye;
          yaw = std::atan2(d.z, d.x);
        }
        map.Line(eye, eye + Vec3(std::cos(yaw), 0, std::sin(yaw)) * 40, 255, 255, 255);
      }
    }
    map.Point(set.tracks[t].keys[0].position, 255, 255, 0, 3);
  }
  if (!map.Write(path)) std::fprintf(stderr, "cannot write %s\n", path);
}

std::string CppSource(const std::string& text) {
  std::string body;
  for (char c : text) {
    if (c != '\r') body += c;
  }
  return "// The camera tracks in their text form, laid out from shot descriptions by\n"
         "// media/render/track_design.cpp; the media build turns them into\n"
         "// Data/Cam_Tracks.evd.\n"
         "#include \"camera/track_text.h\"\n\n"
         "namespace media {\n"
         "namespace camera {\n\n"
         "const char kTrackText[] = R\"tracks(" +
         body +
         ")tracks\";\n\n"
         "}  // namespace camera\n"
         "}  // namespace media\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tarnvel-track-design <media-out> [track_text.cpp]\n");
    return 2;
  }
  const std::string mediaOut = argv[1];
  namespace m = media::model;
  const std::vector<Obstacle> models = {
      PlacedModel(mediaOut, "horse", "horse.EMD", m::HorseFrame()),
      PlacedModel(mediaOut, "oak", "oak.EMD", m::OakFrame()),
      PlacedModel(mediaOut, "blade", "tarnvel.EMD", m::BladeFrame()),
      PlacedModel(mediaOut, "ribbon", "ribbon.EMD", m::BladeFrame()),
  };
  const std::vector<Tree> trees = Trees(mediaOut);
  std::printf("obstacles: %zu horse, %zu oak, %zu blade, %zu ribbon vertices; %zu trees\n", models[0].points.size(),
              models[1].points.size(), models[2].points.size(), models[3].points.size(), trees.size());

  auto set = std::make_unique<CameraTrackSet>();
  const std::vector<Shot> shots = Shots();
  for (const Shot& shot : shots) Build(*set, shot);

  bool ok = set->trackCount == int(shots.size());
  std::printf("%-3s %-13s %5s %7s %6s %5s %7s %7s %6s %13s  %s\n", "trk", "role", "keys", "length", "secs", "edge",
              "ground", "model", "tree", "pitch", "shows");
  for (int i = 0; i < set->trackCount; ++i) {
    const Flight f = Fly(*set, i, models, trees);
    std::vector<std::string> faults;
    if (!set->Travellable(i)) faults.push_back("not travellable");
    if (f.minGround < kMinGround) faults.push_back("low");
    if (f.minModel < kMinModel) faults.push_back("near the " + f.nearestModel);
    if (f.minTree < kTreeFactor) faults.push_back("through a tree");
    if (f.minPitch < -kMaxPitch || f.maxPitch > kMaxPitch) faults.push_back("steep");
    if (f.maxOut > kInside) faults.push_back("near the rim");
    std::printf("%-3d %-13s %5d %7.0f %6.1f %5.1f %7.1f %7.1f %6.2f %6.1f..%5.1f  %s", i, shots[size_t(i)].role,
                set->tracks[i].keyCount, f.length, f.seconds, f.edgeSeconds, f.minGround, f.minModel,
                f.minTree > 1e8 ? 0.0 : f.minTree, f.minPitch, f.maxPitch, shots[size_t(i)].shows);
    for (const std::string& fault : faults) std::printf("  [%s]", fault.c_str());
    // Looking over the border is told, not refused: the oak and the trees on
    // the rim hide it in places the ground alone does not know.
    if (f.edgeSeconds > 0) std::printf("  (over the border %.1f s)", f.edgeSeconds);
    std::printf("\n");
    ok = ok && faults.empty();
  }
  if (argc >= 4) DrawMap(*set, models, trees, argv[3]);
  if (argc >= 3) {
    const std::string source = CppSource(set->TextForm());
    FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(source.data(), 1, source.size(), out) != source.size() || std::fclose(out) != 0) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
  }
  return ok ? 0 : 1;
}
