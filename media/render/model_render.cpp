// Draws the scene's models from the generated media folder the way the saver
// places and lights them, into PNG contact sheets for looking at:
//   tarnvel-model-render <media-out> <output folder> [model...]
// Models: blade horse crows oak spot sphere. Each sheet holds several sides
// (columns) at several clip times (rows). Also prints counts and clip timing.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Three doubles that start at zero. The same type serves as point, direction and RGB colour, and
// callers build it in x, y, z order with braces.
struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged instead of being divided by its length of 0, so callers such
// as LookAt get zeros rather than NaNs.
V3 Norm(V3 a) {
  double l = std::sqrt(Dot(a, a));
  return l > 0 ? a * (1 / l) : a;
}
struct Q4 {
  double x, y, z, w;
};
V3 Rot(Q4 q, V3 v) {
  V3 u{q.x, q.y, q.z};
  V3 t = Cross(u, v) * 2.0;
  return v + t * q.w + Cross(u, t);
}
Q4 Slerp(Q4 a, Q4 b, double t) {  // as D3DXQuaternionSlerp: shortest arc
  double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  double sg = 1;
  // q and -q are the same rotation. When the dot product is negative, b's weight is negated at the
  // end so the blend takes the shorter way round.
  if (d < 0) {
    d = -d;
    sg = -1;
  }
  double k0 = 1 - t, k1 = t;
  // Close to parallel, sin(th) nears 0 and the division would blow up, so the plain linear weights
  // 1 - t and t stay. This also keeps a dot product slightly above 1 out of acos.
  if (d < 0.9999) {
    double th = std::acos(d), s = std::sin(th);
    k0 = std::sin((1 - t) * th) / s;
    k1 = std::sin(t * th) / s;
  }
  k1 *= sg;
  return {a.x * k0 + b.x * k1, a.y * k0 + b.y * k1, a.z * k0 + b.z * k1, a.w * k0 + b.w * k1};
}
// The rotation D3DXMatrixRotationQuaternion builds (it does not normalise).
V3 RotM(Q4 q, V3 v) {
  double xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  double wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  // The rows are multiplied by v from the left (row vectors). With q = (0, 0, 0.7071, 0.7071), a
  // quarter turn about z, the first row becomes (0, 1, 0), so x goes to y. Transposing the matrix
  // would turn everything the other way.
  double m[3][3] = {{1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy)},
                    {2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx)},
                    {2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy)}};
  return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
          v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// Little-endian cursor over a byte vector it refers to but does not own, so the vector must
// outlive it. The bad flag is sticky: callers may read on after a failure and test it once at the
// end.
struct Reader {
  const std::vector<uint8_t>& b;
  size_t o = 0;
  bool bad = false;
  uint32_t U32() {
    // A short read returns 0 and leaves the offset alone. Counts read after the end therefore come
    // out as 0, and the loops they drive do not run.
    if (o + 4 > b.size()) {
      bad = true;
      return 0;
    }
    uint32_t v = b[o] | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t(b[o + 3]) << 24;
    o += 4;
    return v;
  }
  int I32() { return int32_t(U32()); }
  float F() {
    uint32_t u = U32();
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  V3 V() {
    // The three declarators are evaluated left to right, which fixes the file order x, y, z.
    // Function arguments would give no such order.
    double x = F(), y = F(), z = F();
    return {x, y, z};
  }
  // Reads a zero-terminated string and steps over the terminator. If the data ends first, the flag
  // is set and the characters gathered so far are returned.
  std::string S() {
    std::string s;
    while (o < b.size() && b[o]) s += char(b[o++]);
    if (o >= b.size()) bad = true;
    ++o;
    return s;
  }
};

// Returns the whole file, or an empty vector when it cannot be opened or is read short. The
// loaders treat empty as failure.
std::vector<uint8_t> ReadAll(const std::string& p) {
  std::vector<uint8_t> b;
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return b;
  std::fseek(f, 0, SEEK_END);
  b.resize(std::ftell(f));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
  std::fclose(f);
  return b;
}

// Decoded picture, 4 bytes per texel, top row first. Width 0 means nothing was loaded, and DrawTri
// then uses the vertex colours alone.
struct Tex {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  bool alphaName = false;
};

// Picks the decoder by the last four letters of the path, ignoring case. An unreadable file or
// another extension gives a Tex of width 0.
Tex LoadTexture(const std::string& path) {
  Tex t;
  std::vector<uint8_t> b = ReadAll(path);
  if (b.empty()) return t;
  std::string lower = path;
  for (char& c : lower) c = char(std::tolower(c));
  if (lower.size() > 4 && lower.substr(lower.size() - 4) == ".jpg") {
    jpeg_decompress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, b.data(), b.size());
    jpeg_read_header(&c, TRUE);
    // This has to stand between jpeg_read_header, which fills in the default output settings, and
    // jpeg_start_decompress, which fixes them. It ensures the three bytes per pixel that the row
    // buffer is sized for.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    t.w = c.output_width;
    t.h = c.output_height;
    t.rgba.resize(size_t(t.w) * t.h * 4);
    std::vector<uint8_t> row(t.w * 3);
    while (c.output_scanline < c.output_height) {
      // Taken before jpeg_read_scanlines, which advances output_scanline.
      int y = c.output_scanline;
      JSAMPROW r = row.data();
      jpeg_read_scanlines(&c, &r, 1);
      for (int x = 0; x < t.w; ++x) {
        for (int k = 0; k < 3; ++k) t.rgba[(size_t(y) * t.w + x) * 4 + k] = row[x * 3 + k];
        t.rgba[(size_t(y) * t.w + x) * 4 + 3] = 255;
      }
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
  } else if (lower.size() > 4 && lower.substr(lower.size() - 4) == ".tga" && b.size() > 18) {
    // TGA header fields: 16-bit little-endian width and height, then bits per pixel. 32 bits gives
    // bpp 4 and an alpha byte; 24 gives 3, and alpha is set to 255.
    t.w = b[12] | b[13] << 8;
    t.h = b[14] | b[15] << 8;
    int bpp = b[16] / 8;
    // Bit 0x20 of the descriptor marks rows stored from the top down; without it they run from the
    // bottom up.
    bool top = b[17] & 0x20;
    t.rgba.resize(size_t(t.w) * t.h * 4);
    // Byte 0 is the length of the ID field between the 18-byte header and the pixels.
    size_t o = 18 + b[0];
    for (int y = 0; y < t.h; ++y)
      for (int x = 0; x < t.w; ++x) {
        // Puts row 0 at the top for both orders. In a bottom-up picture 4 rows high, file row 0
        // lands in row 3.
        int dy = top ? y : t.h - 1 - y;
        const uint8_t* p = &b[o + (size_t(y) * t.w + x) * bpp];
        uint8_t* d = &t.rgba[(size_t(dy) * t.w + x) * 4];
        // TGA stores blue, green, red, so the first and third bytes swap places.
        d[0] = p[2];
        d[1] = p[1];
        d[2] = p[0];
        d[3] = bpp == 4 ? p[3] : 255;
      }
  }
  return t;
}

// One bone's pull on a vertex. For positions, off is the point in that bone's own space; for
// normals it is a direction, which is rotated but not moved.
struct Weight {
  int bone;
  double w;
  V3 off;
};
// One vertex with all its variants. nw runs parallel to normals, and uv holds one list per
// channel. Indices in Group count within this vertex's own lists, not across the mesh.
struct SrcVert {
  V3 pos;
  std::vector<Weight> pw;
  std::vector<V3> normals;
  std::vector<std::vector<Weight>> nw;
  std::vector<std::vector<std::pair<double, double>>> uv;
};
// Triangles sharing a material, three entries per triangle. vi picks the vertex, ni one of that
// vertex's normals, ui[c] one of its pairs in channel c. Material -1 means none.
struct Group {
  int material;
  std::vector<int> vi, ni;
  std::vector<std::vector<int>> ui;
};
struct Mesh {
  std::string name;
  std::vector<SrcVert> verts;
  std::vector<Group> groups;
};
// A wrap value of 0 mirrors the texture beyond 0..1 and any other value repeats it, as DrawTri's
// wrap shows.
struct Material {
  std::string tex;
  int wrapU, wrapV;
};
// Key frames with times in milliseconds. tracks is parallel to Model::bones, and within a track
// pt, p and r have equal length of at least 2, which LoadEsa enforces.
struct Clip {
  int duration = 0, step = 0;
  struct Track {
    std::vector<int> pt;
    std::vector<V3> p;
    std::vector<Q4> r;
  };
  std::vector<Track> tracks;
};
// lo and hi bound the stored rest pose, not an animated one. ok turns true after a complete load
// or in ClothStrip; a failed load may leave half-filled lists behind with ok still false.
struct Model {
  std::vector<Material> mats;
  std::vector<std::pair<std::string, int>> bones;
  std::vector<Mesh> meshes;
  std::vector<Clip> clips;
  V3 lo, hi;
  bool ok = false;
};

// Reads materials, then bones, then meshes in one pass, and accepts the file if no read or check
// failed and every byte was used. The tag comparison covers four bytes, so it includes the zero
// after "emd"; the next two bytes must be 00 03.
bool LoadEmd(const std::string& path, Model& m) {
  std::vector<uint8_t> b = ReadAll(path);
  if (b.size() < 10 || std::memcmp(b.data(), "emd", 4) != 0 || (b[4] | b[5] << 8) != 0x0300) return false;
  Reader r{b, 6};
  // The low 16 bits are the material count; the upper half is dropped.
  int mc = r.U32() & 0xFFFF;
  for (int i = 0; i < mc; ++i) {
    // These ten floats are not used, but must be read to bring the cursor to the wrap modes. The
    // second string below is skipped for the same reason.
    for (int k = 0; k < 10; ++k) r.F();
    Material mt;
    mt.wrapU = r.I32();
    mt.wrapV = r.I32();
    mt.tex = r.S();
    r.S();
    m.mats.push_back(mt);
  }
  int bc = r.I32();
  for (int i = 0; i < bc; ++i) {
    std::string n = r.S();
    m.bones.push_back({n, r.I32()});
  }
  int meshCount = r.I32();
  // The box is seeded from the first vertex. Starting at zero would stretch the box of a model
  // that lies away from the origin, and DrawInstance scales and centres by that box.
  bool first = true;
  for (int i = 0; i < meshCount && !r.bad; ++i) {
    Mesh me;
    me.name = r.S();
    int vc = r.I32();
    for (int v = 0; v < vc && !r.bad; ++v) {
      SrcVert sv;
      sv.pos = r.V();
      int wc = r.I32();
      for (int k = 0; k < wc; ++k) {
        Weight w;
        w.bone = r.I32();
        w.w = r.F();
        w.off = r.V();
        // DrawInstance indexes the sampled bones with this number without a check of its own.
        if (w.bone < 0 || w.bone >= bc) r.bad = true;
        sv.pw.push_back(w);
      }
      int nc = r.I32();
      for (int k = 0; k < nc; ++k) {
        sv.normals.push_back(r.V());
        std::vector<Weight> ws;
        // A normal stores no weight count: it has as many as the vertex position, so wc is used
        // again.
        for (int q = 0; q < wc; ++q) {
          Weight w;
          w.bone = r.I32();
          w.w = r.F();
          w.off = r.V();
          ws.push_back(w);
        }
        sv.nw.push_back(ws);
      }
      int cc = r.I32();
      for (int k = 0; k < cc; ++k) {
        int n = r.I32();
        std::vector<std::pair<double, double>> l;
        for (int q = 0; q < n; ++q) {
          double u = r.F(), vv = r.F();
          l.push_back({u, vv});
        }
        sv.uv.push_back(l);
      }
      if (first) {
        m.lo = m.hi = sv.pos;
        first = false;
      }
      m.lo = {std::min(m.lo.x, sv.pos.x), std::min(m.lo.y, sv.pos.y), std::min(m.lo.z, sv.pos.z)};
      m.hi = {std::max(m.hi.x, sv.pos.x), std::max(m.hi.y, sv.pos.y), std::max(m.hi.z, sv.pos.z)};
      me.verts.push_back(sv);
    }
    int gc = r.I32();
    for (int g = 0; g < gc && !r.bad; ++g) {
      Group gr;
      gr.material = r.I32();
      int f = r.I32();
      for (int k = 0; k < 3 * f; ++k) gr.vi.push_back(r.I32());
      for (int k = 0; k < 3 * f; ++k) gr.ni.push_back(r.I32());
      int kc = r.I32();
      for (int c = 0; c < kc; ++c) {
        std::vector<int> l;
        for (int k = 0; k < 3 * f; ++k) l.push_back(r.I32());
        gr.ui.push_back(l);
      }
      for (int k = 0; k < 3 * f; ++k) {  // validate what the reader trusts
        // vc equals me.verts.size() here, because the group loop is not entered after a failed
        // read. Leaving at once on a bad index keeps the lookup below in range.
        int v = gr.vi[k];
        if (v < 0 || v >= vc) {
          r.bad = true;
          break;
        }
        const SrcVert& sv = me.verts[v];
        if (gr.ni[k] < 0 || gr.ni[k] >= int(sv.normals.size())) r.bad = true;
        // Each channel a vertex carries needs an index list in the group. DrawInstance reads ui[0]
        // and uv[0] together and relies on this.
        if (int(gr.ui.size()) < int(sv.uv.size())) r.bad = true;
        for (size_t c = 0; c < sv.uv.size() && c < gr.ui.size(); ++c)
          if (gr.ui[c][k] < 0 || gr.ui[c][k] >= int(sv.uv[c].size())) r.bad = true;
      }
      if (gr.material < -1 || gr.material >= mc) r.bad = true;
      me.groups.push_back(gr);
    }
    m.meshes.push_back(me);
  }
  // Leftover bytes count as an error too, since they show that the counts and the data did not
  // match.
  if (r.bad || r.o != b.size()) {
    std::fprintf(stderr, "%s: malformed (at %zu of %zu)\n", path.c_str(), r.o, b.size());
    return false;
  }
  m.ok = true;
  return true;
}

// Adds one clip to a model whose bones are already loaded. The file gives no track count; one
// track is read per bone, so LoadEmd must come first and a clip made for another skeleton will
// normally fail the length check.
bool LoadEsa(const std::string& path, Model& m) {
  std::vector<uint8_t> b = ReadAll(path);
  if (b.size() < 14 || std::memcmp(b.data(), "esa", 4) != 0) return false;
  Reader r{b, 6};
  Clip c;
  c.duration = r.I32();
  c.step = r.I32();
  for (size_t i = 0; i < m.bones.size(); ++i) {
    Clip::Track t;
    int pc = r.I32();
    for (int k = 0; k < pc; ++k) {
      t.pt.push_back(r.I32());
      t.p.push_back(r.V());
    }
    int rc = r.I32();
    for (int k = 0; k < rc; ++k) {
      // The rotation key's time is dropped. Sample uses the position key times for both, which is
      // why the two counts must agree.
      r.I32();
      double x = r.F(), y = r.F(), z = r.F(), w = r.F();
      t.r.push_back({x, y, z, w});
    }
    // Sample interpolates between keys k and k + 1, so a track needs at least two.
    if (pc != rc || pc < 2) r.bad = true;
    c.tracks.push_back(t);
  }
  if (r.bad || r.o != b.size()) {
    std::fprintf(stderr, "%s: malformed clip\n", path.c_str());
    return false;
  }
  // Appended on success alone, so a clip number is the position among the clips that loaded, in
  // the order Load was given.
  m.clips.push_back(c);
  return true;
}

// Bone transforms of clip c at time t, sampled the way the saver samples them.
void Sample(const Clip& c, double t, std::vector<Q4>& q, std::vector<V3>& p) {
  q.clear();
  p.clear();
  for (const Clip::Track& tr : c.tracks) {
    // The step gives the key index without a search. With keys at 0, 100, 200 and 300 and step
    // 100, t = 250 gives k = 2 and f = 0.5. At t = 300 the index is pulled back from 3 to 2 and f
    // becomes 1, which is the last key exactly.
    int k = int(t / c.step);
    if (k + 1 >= int(tr.p.size())) k = int(tr.p.size()) - 2;
    double f = (t - tr.pt[k]) / double(tr.pt[k + 1] - tr.pt[k]);
    q.push_back(Slerp(tr.r[k], tr.r[k + 1], f));
    p.push_back(tr.p[k] + (tr.p[k + 1] - tr.p[k]) * f);
  }
}

// height is the world height the model's box is scaled to, c and s are the cosine and sine of the
// turn about y, and pos is where the box centre goes.
struct Placement {
  double height, c, s;
  V3 pos;
};

// A model to draw and how. The model is not owned: the pointer leads into Load's cache or to
// main's static cloth. Clip -1 keeps the rest pose. specular also switches on the sky reflection
// and a fixed brighter ambient.
struct Instance {
  Model* model;
  Placement pl;
  int clip = -1;
  double time = 0;
  bool translucent = false;  // drawn like the spotlight
  bool specular = false;
};

// ---- rasteriser ----------------------------------------------------------

struct Canvas {
  int w, h;
  std::vector<float> rgb, z;
  // Depth starts at 1e30, so the first surface at a pixel passes the depth test. Colours are
  // floats and may exceed 1 until RenderSheet clamps them.
  Canvas(int W, int H) : w(W), h(H), rgb(size_t(W) * H * 3), z(size_t(W) * H, 1e30f) {}
};

struct Camera {
  V3 eye, right, up, fwd;
  double sx, sy;
};

// Builds a left-handed view: looking along +z, right is +x. The line of sight must not be
// vertical, since the cross product with (0, 1, 0) would then be zero and right and up would
// vanish.
Camera LookAt(V3 eye, V3 at) {
  Camera c;
  c.eye = eye;
  c.fwd = Norm(at - eye);
  c.right = Norm(Cross(V3{0, 1, 0}, c.fwd));
  c.up = Cross(c.fwd, c.right);
  // Dividing by 360 gives half of 54 degrees in radians, so sx = 1 / tan 27 = 1.963; sy is 2.475
  // from 22 degrees. Both angles are fixed, so a canvas of another shape stretches the picture
  // instead of showing more.
  c.sx = 1 / std::tan(54.0 * M_PI / 360);
  c.sy = 1 / std::tan(44.0 * M_PI / 360);
  return c;
}

struct SV {  // screen vertex
  double x, y, z;
  V3 col;
  double u, v;
  bool ok;
  V3 env, shine;  // reflection added over the texture (ADDSMOOTH), then the specular
  bool hasEnv;
};

// Fills one triangle: barycentric weights per pixel centre, depth test, bilinear texture, then
// reflection, highlight and blending in that order. There is no clipping, so a triangle with one
// vertex too near the eye is dropped whole.
void DrawTri(Canvas& cv, const SV& a, const SV& b, const SV& c, const Tex* tex, bool blend, int wrapU, int wrapV,
             double ambientAlpha = 1) {
  if (!a.ok || !b.ok || !c.ok) return;
  double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  // Screen y grows downward here, so a clockwise front face has positive area.
  if (area <= 0) return;
  int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
  int x1 = std::min(cv.w - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
  int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
  int y1 = std::min(cv.h - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      double px = x + 0.5, py = y + 0.5;
      // Each weight is the area opposite a vertex over the full area. For a(0,0), b(10,0), c(0,10)
      // the area is 100, and pixel (2,2) with centre 2.5, 2.5 gets w0 = 0.5, w1 = 0.25, w2 = 0.25.
      double w0 = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
      double w1 = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
      double w2 = 1 - w0 - w1;
      // A centre exactly on an edge counts as inside, so neighbouring triangles leave no gap
      // between them.
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      // Perspective-correct with 1/z weights.
      double iz = w0 / a.z + w1 / b.z + w2 / c.z;
      double z = 1 / iz;
      size_t idx = size_t(y) * cv.w + x;
      // At equal depth the surface drawn first stays.
      if (z >= cv.z[idx]) continue;
      // Halfway on screen between depths 10 and 30, z is 15, not 20, and the weights are 0.75 and
      // 0.25. Using w0..w2 directly would make textures swim across slanted faces.
      double k0 = w0 / a.z / iz, k1 = w1 / b.z / iz, k2 = w2 / c.z / iz;
      V3 col = a.col * k0 + b.col * k1 + c.col * k2;
      const V3 env = a.env * k0 + b.env * k1 + c.env * k2, shine = a.shine * k0 + b.shine * k1 + c.shine * k2;
      double alpha = 1;
      if (tex && tex->w) {
        double u = a.u * k0 + b.u * k1 + c.u * k2, v = a.v * k0 + b.v * k1 + c.v * k2;
        // Mode 0 mirrors: 1.25 gives 0.75 and -0.25 gives 0.25. Other modes repeat: 1.25 gives
        // 0.25 and -0.25 gives 0.75.
        auto wrap = [](double t, int mode) {
          if (mode) return t - std::floor(t);
          double f = std::fmod(std::fabs(t), 2.0);
          return f > 1 ? 2 - f : f;
        };
        // Texel centres lie at half steps. With width 4, u = 0.5 becomes 1.5, an even mix of
        // texels 1 and 2.
        u = wrap(u, wrapU) * tex->w - 0.5;
        v = wrap(v, wrapV) * tex->h - 0.5;
        int iu = int(std::floor(u)), iv = int(std::floor(v));
        double fu = u - iu, fv = v - iv;
        double s[4] = {0, 0, 0, 0};
        for (int q = 0; q < 4; ++q) {
          // The % of a negative number is negative in C++, so the width is added and % applied
          // again: -1 becomes the last column. Bit 0 of q picks the right neighbour, bit 1 the
          // lower one, and the four weights add up to 1.
          int tu = ((iu + (q & 1)) % tex->w + tex->w) % tex->w, tv = ((iv + (q >> 1)) % tex->h + tex->h) % tex->h;
          double wq = ((q & 1) ? fu : 1 - fu) * ((q >> 1) ? fv : 1 - fv);
          const uint8_t* p = &tex->rgba[(size_t(tv) * tex->w + tu) * 4];
          for (int k = 0; k < 4; ++k) s[k] += p[k] * wq;
        }
        col = {col.x * s[0] / 255, col.y * s[1] / 255, col.z * s[2] / 255};
        alpha = s[3] / 255;
      }
      // Adds the reflection scaled by what is left up to 1: 0.8 with 0.5 gives 0.9. The flag is
      // read from the first vertex, so all three must agree. The highlight follows so that a dark
      // texture does not dim it.
      if (a.hasEnv) col = {col.x + env.x * (1 - col.x), col.y + env.y * (1 - col.y), col.z + env.z * (1 - col.z)};
      col = col + shine;
      alpha *= ambientAlpha;
      float* d = &cv.rgb[idx * 3];
      if (blend) {
        d[0] = float(d[0] * (1 - alpha) + col.x * alpha);
        d[1] = float(d[1] * (1 - alpha) + col.y * alpha);
        d[2] = float(d[2] * (1 - alpha) + col.z * alpha);
        // Blended pixels claim the depth when more than half opaque. Fainter ones let surfaces
        // drawn later, even farther ones, still show.
        if (alpha > 0.5) cv.z[idx] = float(z);
      } else {
        d[0] = float(col.x);
        d[1] = float(col.y);
        d[2] = float(col.z);
        cv.z[idx] = float(z);
      }
    }
}

std::map<std::string, Tex> gTex;
// Size of one view in pixels and views per row. The shot command in main changes these before it
// calls RenderSheet.
int gShotW = 400, gShotH = 300, gShotCols = 4;
std::string gMediaDir;

// Loads each texture on first use. Failures are cached as empty pictures, so a file is tried once.
// The returned pointer stays valid as the cache grows, because std::map does not move its entries.
// gMediaDir must be set before.
const Tex* GetTex(const std::string& name) {
  auto it = gTex.find(name);
  if (it == gTex.end()) it = gTex.emplace(name, LoadTexture(gMediaDir + "/archive/453/Texture/" + name)).first;
  return &it->second;
}

// Maps a world point to pixels: straight ahead lands at the canvas centre, and 27 degrees to the
// right at x = cv.w. z is the depth along the view direction, not the distance. Colour, texture
// coordinates and reflection are left zero for the caller to fill in.
SV Project(const Camera& c, V3 p, const Canvas& cv) {
  V3 d = p - c.eye;
  double z = Dot(d, c.fwd);
  SV s{};
  // Points at or behind this near limit are refused, which also keeps the divisions by z away from
  // 0.
  s.ok = z > 0.5;
  if (!s.ok) return s;
  s.x = (Dot(d, c.right) * c.sx / z * 0.5 + 0.5) * cv.w;
  s.y = (0.5 - Dot(d, c.up) * c.sy / z * 0.5) * cv.h;
  s.z = z;
  return s;
}

// The sky the stand-in environment map shows (as the model views test paints it).
V3 SkyColour(V3 d) {
  d = Norm(d);
  const double e = 20 * M_PI / 180, az = 225 * M_PI / 180;
  const V3 sun{std::cos(az) * std::cos(e), std::sin(e), std::sin(az) * std::cos(e)};
  const double glow = std::pow(std::max(0.0, Dot(d, sun)), 6.0);
  // h is 1 at the horizon and 0 overhead, so without glow the colour runs from (0.75, 0.80, 0.90)
  // to (0.30, 0.45, 0.75). The power of 3 keeps the pale band low.
  if (d.y >= 0) {
    const double h = std::pow(1 - d.y, 3.0);
    return {0.30 + 0.45 * h + 0.4 * glow, 0.45 + 0.35 * h + 0.3 * glow, 0.75 + 0.15 * h + 0.1 * glow};
  }
  // Below the horizon the colour fades to the ground tone, reached at d.y = -0.25.
  const double k = std::min(1.0, -d.y * 4);
  return {0.55 * (1 - k) + 0.22 * k + 0.1 * glow, 0.58 * (1 - k) + 0.27 * k + 0.08 * glow, 0.55 * (1 - k) + 0.16 * k};
}

// The saver's two directional lights and the model ambient; the specular term
// goes to *shine when asked for.
V3 Light(V3 n, V3 pos, const Camera& cam, bool specular, double globalAmbient, V3* shine = nullptr) {
  // These are the directions the light travels, hence the minus sign in the diffuse term and in
  // the half vector below.
  const V3 dirs[2] = {{0.664463, -0.34202, 0.664463}, {-0.851651, -0.34202, -0.397131}};
  const V3 dif[2] = {{0.35, 0.35, 0.35}, {0.45, 0.45, 0.35}};
  // With a global ambient of 5/255 this gives about 0.27, with 75/255 about 0.50.
  double amb = 0.85 * (globalAmbient + 0.15 + 0.15);
  V3 c{amb, amb, amb};
  V3 highlight{0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    double d = std::max(0.0, -Dot(n, dirs[i]));
    c = c + dif[i] * d;
    if (specular && d > 0) {
      V3 h = Norm(Norm(cam.eye - pos) - dirs[i]);
      double s = std::pow(std::max(0.0, Dot(n, h)), 25.0);
      highlight = highlight + V3{0.56, 0.56, 0.56} * s;
    }
  }
  // The limit applies to ambient plus diffuse; the highlight stays out of it, so it still shows on
  // a fully lit face.
  c = {std::min(c.x, 1.0), std::min(c.y, 1.0), std::min(c.z, 1.0)};
  // With a shine pointer the highlight is handed over separately, and DrawTri adds it after the
  // texture. Without one it is part of the returned colour.
  if (shine) {
    *shine = highlight;
    return c;
  }
  return c + highlight;
}

// Draws one model: samples its clip, poses and places the vertices, lights them, and sends the
// triangles to DrawTri. It shares the canvas depth with the backdrop and the instances drawn
// before it.
void DrawInstance(Canvas& cv, const Camera& cam, const Instance& in, double globalAmbient) {
  const Model& m = *in.model;
  V3 ext = m.hi - m.lo;
  // The scale comes from the rest box, so a model keeps its size through a clip. The box must have
  // height: this divides by it.
  double sc = in.pl.height / ext.y;
  V3 ctr = (m.hi - m.lo) * 0.5 + m.lo;
  auto world = [&](V3 p) {
    V3 q = (p - ctr) * sc;
    // With c = 0 and s = 1, model +z turns to world +x. The turn is about the box centre, after
    // scaling and before moving.
    return V3{q.x * in.pl.c + q.z * in.pl.s, q.y, -q.x * in.pl.s + q.z * in.pl.c} + in.pl.pos;
  };
  // The scale is the same on all axes, so normals need the turn alone.
  auto worldN = [&](V3 n) { return Norm(V3{n.x * in.pl.c + n.z * in.pl.s, n.y, -n.x * in.pl.s + n.z * in.pl.c}); };
  std::vector<Q4> bq;
  std::vector<V3> bp;
  // Without a valid clip number bq stays empty, and that is what selects the rest pose below.
  if (in.clip >= 0 && in.clip < int(m.clips.size())) Sample(m.clips[in.clip], in.time, bq, bp);
  // Opaque groups go first and alpha groups second, since blending needs the colours behind it
  // already in place. This holds within one instance; between instances the list order decides.
  for (int pass = 0; pass < 2; ++pass)
    for (const Mesh& me : m.meshes) {
      std::vector<V3> P(me.verts.size());
      std::vector<std::vector<V3>> N(me.verts.size());
      for (size_t i = 0; i < me.verts.size(); ++i) {
        const SrcVert& v = me.verts[i];
        V3 p{0, 0, 0};
        if (!bq.empty())
          for (const Weight& w : v.pw) p = p + (RotM(bq[w.bone], w.off) + bp[w.bone]) * w.w;
        if (bq.empty() || v.pw.empty()) p = v.pos;
        P[i] = world(p);
        for (size_t k = 0; k < v.normals.size(); ++k) {
          V3 n = v.normals[k];
          // A normal follows its first bone alone; further weights are ignored.
          if (!bq.empty() && !v.nw[k].empty()) n = RotM(bq[v.nw[k][0].bone], v.nw[k][0].off);
          N[i].push_back(worldN(n));
        }
      }
      for (const Group& g : me.groups) {
        const Tex* tex = nullptr;
        int wu = 1, wv = 1;
        bool alpha = false;
        if (g.material >= 0) {
          const Material& mt = m.mats[g.material];
          tex = GetTex(mt.tex);
          char last = mt.tex.empty() ? 0 : mt.tex.back();
          // The last letter of the texture name decides: a .tga name ends in a and is blended, a
          // .jpg name is opaque.
          alpha = last == 'a' || last == 'A' || last == 's' || last == 'S';
          wu = mt.wrapU;
          wv = mt.wrapV;
        }
        // A translucent instance does not move its opaque materials to the second pass; the flag
        // just turns on blending in the DrawTri call.
        if (alpha != (pass == 1)) continue;
        for (size_t t = 0; t + 2 < g.vi.size(); t += 3) {
          SV s[3];
          for (int k = 0; k < 3; ++k) {
            int v = g.vi[t + k];
            s[k] = Project(cam, P[v], cv);
            const V3 n = N[v][g.ni[t + k]];
            // Specular instances use a fixed ambient of 0x4B / 255 in place of the one passed in.
            s[k].col = Light(n, P[v], cam, in.specular, in.specular ? 0x4B / 255.0 : globalAmbient, &s[k].shine);
            s[k].hasEnv = in.specular;
            if (in.specular) {  // the blade's environment map, reflected about the normal
              const V3 view = Norm(P[v] - cam.eye);
              s[k].env = SkyColour(view - n * (2 * Dot(view, n)));
            }
            // The first texture channel is used. A vertex without one keeps the zeros from
            // Project.
            if (!g.ui.empty() && !me.verts[v].uv.empty()) {
              auto uv = me.verts[v].uv[0][g.ui[0][t + k]];
              s[k].u = uv.first;
              s[k].v = uv.second;
            }
          }
          DrawTri(cv, s[0], s[1], s[2], tex, alpha || in.translucent, wu, wv);
        }
      }
    }
}

// Sky gradient and a ground plane at a height, for context.
void Backdrop(Canvas& cv, const Camera& cam, double groundY) {
  for (int y = 0; y < cv.h; ++y)
    for (int x = 0; x < cv.w; ++x) {
      // The inverse of Project: turns a pixel centre back into offsets along right and up at depth
      // 1.
      double nx = ((x + 0.5) / cv.w - 0.5) * 2 / cam.sx, ny = (0.5 - (y + 0.5) / cv.h) * 2 / cam.sy;
      V3 d = Norm(cam.fwd + cam.right * nx + cam.up * ny);
      float* p = &cv.rgb[(size_t(y) * cv.w + x) * 3];
      if (d.y < -1e-4 && cam.eye.y > groundY) {
        // Distance along the ray to the plane: from eye height 90 over ground 51 with d.y = -0.5,
        // t is 78. The test above excludes nearly level rays, where t would grow without bound.
        double t = (groundY - cam.eye.y) / d.y;
        V3 g = cam.eye + d * t;
        // Squares of 20 units in two shades. floor, unlike a plain int cast, avoids a double-width
        // square across zero.
        double check = (int(std::floor(g.x / 20)) + int(std::floor(g.z / 20))) & 1 ? 1.0 : 0.9;
        double fade = std::exp(-t / 2500);
        p[0] = float((0.30 * check) * fade + 0.55 * (1 - fade));
        p[1] = float((0.36 * check) * fade + 0.62 * (1 - fade));
        p[2] = float((0.22 * check) * fade + 0.70 * (1 - fade));
        // Stored as depth along the view direction, not as ray length, to compare with Project's
        // z. Sky pixels keep 1e30.
        cv.z[size_t(y) * cv.w + x] = float(Dot(g - cam.eye, cam.fwd));
      } else {
        double h = std::max(0.0, d.y);
        p[0] = float(0.62 - 0.3 * h);
        p[1] = float(0.70 - 0.25 * h);
        p[2] = float(0.80 - 0.1 * h);
      }
    }
}

// Expects tightly packed RGB, top row first, w * h * 3 bytes. Returns false when the file cannot
// be opened.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_init_io(p, f);
  png_set_IHDR(p, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  for (int y = 0; y < h; ++y) png_write_row(p, const_cast<uint8_t*>(&rgb[size_t(y) * w * 3]));
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  std::fclose(f);
  return true;
}

struct Scene {
  std::vector<Instance> inst;
  V3 target;
  double distance, height;
  double groundY;
  std::vector<double> times;  // per row
  int clipForRow(int) const { return 0; }
};

// The ribbon cloth in the state the scene creates it: 32 x 16 particles from
// (228.3, 88.55, 60.87), rows down by 0.125, columns along -z by 0.8, unlit.
Model ClothStrip() {
  Model m;
  m.mats.push_back({"Ribbon.tga", 1, 1});
  Mesh me;
  const int cols = 32, rows = 16;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      SrcVert v;
      v.pos = {228.3, 88.55 - 0.125 * i, 60.87 - 0.8 * j};
      v.normals.push_back({1, 0, 0});
      // An empty weight list keeps nw as long as normals, which DrawInstance relies on when it
      // looks up nw[k].
      v.nw.push_back({});
      v.uv.push_back({{0.5 * j / cols, 1.0 * i / rows}});
      me.verts.push_back(v);
    }
  Group g;
  g.material = 0;
  auto quad = [&](int a, int b, int c, int d) {
    for (int k : {a, b, c, a, c, d}) g.vi.push_back(k);
  };
  // 15 by 31 cells, each with two triangles per side, make 1860 triangles.
  for (int i = 0; i + 1 < rows; ++i)
    for (int j = 0; j + 1 < cols; ++j) {
      int a = i * cols + j;
      quad(a, a + 1, a + cols + 1, a + cols);  // one side
      quad(a, a + cols, a + cols + 1, a + 1);  // the other (the scene draws it unculled)
    }
  // Each vertex has one normal and one texture pair, so index 0 is right for all corners.
  g.ni.assign(g.vi.size(), 0);
  g.ui.push_back(std::vector<int>(g.vi.size(), 0));
  me.groups.push_back(g);
  m.meshes.push_back(me);
  // Written out from the grid: 88.55 - 15 * 0.125 = 86.675 and 60.87 - 31 * 0.8 = 36.07. The
  // placement in main uses this box's height and centre, so changes to the grid must be carried to
  // both.
  m.lo = {228.3, 86.675, 36.07};
  m.hi = {228.3, 88.55, 60.87};
  m.ok = true;
  return m;
}

// Loads a model once and returns the cached one afterwards; the clip list counts on the first call
// for a name. The result is never null, so callers test ok. Pointers stay valid while other models
// are added.
Model* Load(const std::string& name, const std::vector<std::string>& clips) {
  static std::map<std::string, Model> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return &it->second;
  // The entry is created before loading, so a failed model is remembered too and not tried again.
  Model& m = cache[name];
  if (!LoadEmd(gMediaDir + "/archive/453/Meshes/" + name, m)) {
    std::fprintf(stderr, "cannot load %s\n", name.c_str());
    return &m;
  }
  size_t tris = 0;
  for (auto& me : m.meshes)
    for (auto& g : me.groups) tris += g.vi.size() / 3;
  std::printf("%s: %zu meshes, %zu triangles, %zu bones, box (%.1f %.1f %.1f)-(%.1f %.1f %.1f)\n", name.c_str(),
              m.meshes.size(), tris, m.bones.size(), m.lo.x, m.lo.y, m.lo.z, m.hi.x, m.hi.y, m.hi.z);
  for (auto& me : m.meshes) {
    size_t t = 0;
    for (auto& g : me.groups) t += g.vi.size() / 3;
    std::printf("  mesh %s: %zu vertices, %zu triangles\n", me.name.c_str(), me.verts.size(), t);
  }
  for (const std::string& c : clips) {
    if (!LoadEsa(gMediaDir + "/archive/453/Meshes/" + c, m)) std::fprintf(stderr, "cannot load %s\n", c.c_str());
    else std::printf("  %s: %d ms, step %d\n", c.c_str(), m.clips.back().duration, m.clips.back().step);
  }
  return &m;
}

// Renders a grid, one column per camera angle and one row per (clip, time) pair. animated is the
// index in inst that takes the row's clip; -1 animates none, and -2 each instance whose model has
// clips. List translucent instances after what should show through them.
void RenderSheet(const std::string& out, const std::string& name, std::vector<Instance> inst, V3 target, double dist,
                 double camH, double groundY, const std::vector<std::pair<int, double>>& rows, int animated,
                 double globalAmbient = 0x05 / 255.0, double az0 = 0.6) {
  const int W = gShotW, H = gShotH, cols = gShotCols;
  std::vector<uint8_t> sheet(size_t(W) * cols * H * rows.size() * 3);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < cols; ++c) {
      // Four columns stand a quarter turn apart, starting at az0 radians. dist is the horizontal
      // distance and camH the rise above the target.
      double az = M_PI * 2 * c / cols + az0;
      Camera cam = LookAt(target + V3{std::cos(az) * dist, camH, std::sin(az) * dist}, target);
      Canvas cv(W, H);
      Backdrop(cv, cam, groundY);
      for (size_t i = 0; i < inst.size(); ++i) {
        Instance in = inst[i];
        if (int(i) == animated || (animated == -2 && in.model->clips.size())) {
          in.clip = rows[r].first;
          in.time = rows[r].second;
        }
        DrawInstance(cv, cam, in, globalAmbient);
      }
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          for (int k = 0; k < 3; ++k) {
            double v = cv.rgb[(size_t(y) * W + x) * 3 + k];
            // Clamping first keeps bright highlights from wrapping round in the byte: 1.2 becomes
            // 255.
            v = std::pow(std::clamp(v, 0.0, 1.0), 1.0) * 255;
            // Skips the full sheet rows above, then the cells to the left. With 400 x 300 cells in
            // 4 columns, row 1, column 2 starts at pixel 300 * 1600 + 800.
            sheet[((r * H + y) * size_t(W) * cols + c * W + x) * 3 + k] = uint8_t(v);
          }
    }
  }
  std::string path = out + "/" + name + ".png";
  WritePng(path, sheet, W * cols, H * int(rows.size()));
  std::printf("wrote %s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <media-out> <png folder> [blade|horse|crows|oak|spot|sphere...]\n", argv[0]);
    return 2;
  }
  gMediaDir = argv[1];
  std::string out = argv[2];
  std::vector<std::string> want(argv + 3, argv + argc);
  // An empty list selects all models.
  auto wanted = [&](const char* n) { return want.empty() || std::find(want.begin(), want.end(), n) != want.end(); };
  // These placements repeat the numbers in scene_layout.h (164.8 is twice 82.4), so a change there
  // must be made here as well. Blade, ribbon and crows share bladePl, which lines them up as long
  // as their boxes are equal.
  const Placement bladePl{164.8, -0.98643, 0.164187, {222.475, 60.8652, 62.9201}};
  const Placement horsePl{92, 0.00785366, 0.99997, {-422.248, 79.8004, 7.354}};
  const Placement spotPl{521.9, 1, 0, {222.475, -43.8652, 62.9201}};
  const Placement oakPl{521.9, -0.568565, -0.822646, {-533.706, 214.096, 135.629}};
  // The order fixes the clip numbers used further down: 2 is horse_leg, 3 horse_head, 5
  // horse_tailhl_loop.
  const std::vector<std::string> horseClips = {"horse_loop.ESA",      "horse_tail.ESA",        "horse_leg.ESA",
                                               "horse_head.ESA",      "horse_tailhl_in.ESA",   "horse_tailhl_loop.ESA",
                                               "horse_tailhl_out.ESA"};
  const std::vector<std::string> crowClips = {"crow1.ESA", "crow2.ESA", "crow3.ESA", "crow4.ESA", "crow5.ESA", "crow6.ESA"};
  // One view: shot <name> <model> <clip> <ms> <azimuth degrees> <distance> <rise> <x> <y> <z> [width height]
  if (want.size() >= 11 && want[0] == "shot") {
    const std::string model = want[2];
    std::vector<Instance> in;
    if (model == "horse") in.push_back({Load("horse.EMD", horseClips), horsePl});
    if (model == "crows" || model == "blade") {
      in.push_back({Load("tarnvel.EMD", {}), bladePl, -1, 0, false, true});
      in.push_back({Load("ribbon.EMD", {}), bladePl});
      if (model == "crows") in.push_back({Load("crow.EMD", crowClips), bladePl});
    }
    if (model == "oak") in.push_back({Load("oak.EMD", {}), oakPl});
    if (model == "spot") {
      // The blade comes first so that the blended spotlight has it to shine over.
      in.push_back({Load("tarnvel.EMD", {}), bladePl, -1, 0, false, true});
      in.push_back({Load("spotlight.EMD", {}), spotPl, -1, 0, true});
    }
    gShotCols = 1;
    gShotW = want.size() >= 13 ? std::atoi(want[11].c_str()) : 800;
    gShotH = want.size() >= 13 ? std::atoi(want[12].c_str()) : 600;
    const V3 tgt{std::atof(want[8].c_str()), std::atof(want[9].c_str()), std::atof(want[10].c_str())};
    // Height of the checkered ground: 33.8 under horse and oak, 51 on the blade's plateau.
    const double ground = model == "horse" || model == "oak" ? 33.8 : 51;
    RenderSheet(out, want[1], in, tgt, std::atof(want[6].c_str()), std::atof(want[7].c_str()), ground,
                {{std::atoi(want[3].c_str()), std::atof(want[4].c_str())}}, -2,
                model == "spot" ? 0x4B / 255.0 : 0x05 / 255.0, std::atof(want[5].c_str()) * M_PI / 180);
    return 0;
  }
  if (wanted("blade")) {
    Model* blade = Load("tarnvel.EMD", {});
    Model* ribbon = Load("ribbon.EMD", {});
    std::vector<Instance> in = {{blade, bladePl, -1, 0, false, true}, {ribbon, bladePl}};
    if (wanted("crows")) {
      Model* crows = Load("crow.EMD", crowClips);
      if (crows->ok) in.push_back({crows, bladePl});
    }
    RenderSheet(out, "blade", in, {228.3, 82, 64.2}, 45, 8, 51, {{0, 6000}}, -1);
    static Model cloth = ClothStrip();
    // Placed so that the strip keeps its own coordinates: height = its box height, no turn.
    std::vector<Instance> knot = {{blade, bladePl, -1, 0, false, true}, {ribbon, bladePl},
                                  {&cloth, {1.875, 1, 0, {228.3, 87.6125, 48.47}}}};
    RenderSheet(out, "ribbon_knot", knot, {228.3, 88, 61.5}, 16, 2, 51, {{0, 0}}, -1);
    RenderSheet(out, "blade_far", in, {226, 75, 60}, 110, 25, 51, {{0, 6000}}, -1);
  }
  if (wanted("spot")) {
    Model* spot = Load("spotlight.EMD", {});
    Model* blade = Load("tarnvel.EMD", {});
    std::vector<Instance> in = {{blade, bladePl, -1, 0, false, true}, {spot, spotPl, -1, 0, true}};
    RenderSheet(out, "spot", in, {225.4, 80, 55.4}, 200, 60, 51, {{0, 0}}, -1, 0x4B / 255.0);
  }
  if (wanted("sphere")) {
    Model* s = Load("sphere.EMD", {});
    // Height 20 centred at y = 20 puts the sphere between 10 and 30, clear of the ground at 0.
    RenderSheet(out, "sphere", {{s, {20, 1, 0, {0, 20, 0}}}}, {0, 20, 0}, 50, 10, 0, {{0, 0}}, -1);
  }
  if (wanted("horse")) {
    Model* h = Load("horse.EMD", horseClips);
    if (h->ok) {
      V3 tgt{-422.248, 70, 7.354};
      std::vector<std::pair<int, double>> rows = {{0, 0}, {2, 500}, {3, 1933}, {5, 1200}};
      if (!h->clips.empty()) RenderSheet(out, "horse", {{h, horsePl}}, tgt, 190, 10, 33.8, rows, 0);
      if (!h->clips.empty()) RenderSheet(out, "horse_close", {{h, horsePl}}, tgt + V3{0, 5, 0}, 95, 5, 33.8, {{0, 0}, {5, 0}}, 0);
      // The head: the horse faces world +x.
      if (!h->clips.empty()) RenderSheet(out, "horse_head", {{h, horsePl}}, V3{-422.248 + 52, 33.8 + 74, 7.354}, 62, 3, 33.8, {{0, 0}}, 0);
      // Square to the sides, front and back, for the proportions.
      if (!h->clips.empty())
        RenderSheet(out, "horse_profile", {{h, horsePl}}, tgt - V3{0, 8, 0}, 125, 0, 33.8, {{0, 0}, {5, 1200}}, 0, 0x05 / 255.0, M_PI / 2);
      // Times in ms by clip number. An empty or missing entry falls back to four even samples: a
      // 3000 ms clip is shown at 0, 1000, 2000 and 3000.
      const std::vector<std::vector<double>> picks = {{}, {0, 600, 1000, 1500}, {0, 280, 500, 1200}, {0, 1300, 1933, 2500}};
      for (size_t c = 0; c < h->clips.size(); ++c) {
        std::vector<std::pair<int, double>> r;
        if (c < picks.size() && !picks[c].empty())
          for (double t : picks[c]) r.push_back({int(c), t});
        else
          for (int k = 0; k < 4; ++k) r.push_back({int(c), h->clips[c].duration * k / 3.0});
        RenderSheet(out, "horse_clip" + std::to_string(c), {{h, horsePl}}, tgt, 200, 15, 33.8, r, 0);
      }
    }
  }
  if (wanted("crows")) {
    Model* cr = Load("crow.EMD", crowClips);
    Model* blade = Load("tarnvel.EMD", {});
    if (cr->ok) {
      for (size_t c = 0; c < cr->clips.size(); ++c) {
        std::vector<std::pair<int, double>> r;
        for (int k = 0; k < 4; ++k) r.push_back({int(c), cr->clips[c].duration * k / 3.0});
        // The crows are entry 1 in the list, hence the 1 for animated at the end; the blade stays
        // still.
        RenderSheet(out, "crows_clip" + std::to_string(c), {{blade, bladePl, -1, 0, false, true}, {cr, bladePl}},
                    {230, 82, 60}, 80, 12, 51, r, 1);
      }
      // The first row's clip -1 shows the rest pose; clips 1 and 4 are crow2 and crow5.
      RenderSheet(out, "crow_close", {{blade, bladePl, -1, 0, false, true}, {cr, bladePl}}, {236.9, 89, 64.2}, 24, 4, 51,
                  {{-1, 0}, {1, 0}, {1, 1233}, {4, 1400}}, 1);
      RenderSheet(out, "crow_fly", {{cr, bladePl}}, {236.9, 89, 64.2}, 24, 4, 51,
                  {{-1, 0}}, 1);
    }
  }
  if (wanted("oak")) {
    Model* oak = Load("oak.EMD", {});
    // The negative rise puts the eye at y = 140, below the target at 260 but above the ground at
    // 33.8, looking up into the tree.
    if (oak->ok) RenderSheet(out, "oak", {{oak, oakPl}}, {-533.7, 260, 135.6}, 1000, -120, 33.8, {{0, 0}}, -1);
      RenderSheet(out, "oak_close", {{oak, oakPl}}, {-533.7, 150, 135.6}, 420, -60, 33.8, {{0, 0}}, -1);
  }
  return 0;
}
