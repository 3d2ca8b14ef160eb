// Texture loading the way the saver does it: decode, then DXT5 with the full
// mip chain, each level filtered from the one above, packed on one thread (the
// previous path) beside packed on every core (the D3DX layer's path), in the
// same run, several rounds; the bytes are the same, so is the quality. Also
// compares the DXT encoder's colour fits, and loads the generated media's
// images when the win tree has them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures.h"

#ifdef _WIN32
#include "d3dx8.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using d3dx8::Image;

// Times image loading in memory and on a device, and measures how much quality the DXT packing
// costs. Files are held as name and bytes, so disk reads stay outside the timings. LoadAll
// decodes, builds mips and packs, filling a Result; SideBySide repeats it with one thread and with
// all, and DeviceLoad does the same through the D3DX call. Both reduce their rounds with RangeOf.
// The encoder's quality and its thread count are settings shared by the whole process, so the
// order in which they are set matters to what runs next.
struct File {
  std::string name;
  fx::Bytes bytes;
};

// LoadAll adds to the totals but overwrites seconds, so each call needs a fresh Result. Errors are
// kept as sums of squares with their sample counts; the root is taken when printing.
struct Result {
  double seconds = 0;
  double sourceMp = 0;   // decoded megapixels
  double texelMp = 0;    // converted texels, all levels
  double sse = 0;        // squared error of level 0, colour channels where visible
  double samples = 0;
  double alphaSse = 0, alphaSamples = 0;
  int failed = 0;
};

// Loads every file once: what D3DXCreateTextureFromFileInMemoryEx does before
// the device's lock (the copy into the lock is left out): decode, the levels,
// then the packing of all of them on `threads` threads.
void LoadAll(const std::vector<File>& files, uint32_t format, Result* r, bool measureQuality, int threads = 1) {
  // Files that fail to decode are counted in failed, and the time spent on them stays in the
  // total.
  auto start = Clock::now();
  for (const File& f : files) {
    d3dx8::DecodedFile file;
    if (!d3dx8::DecodeImage(f.bytes.data(), f.bytes.size(), &file)) {
      ++r->failed;
      continue;
    }
    // Just the first face is used, so a cube map would count as a single image here.
    std::vector<Image> levels(1, std::move(file.faces[0]));
    r->sourceMp += levels[0].width * double(levels[0].height) / 1e6;
    const int count = d3dx8::FullMipCount(levels[0].width, levels[0].height);
    // Each level is made from the last one in the list, so this part runs in sequence; packing is
    // the part that can be spread over threads. A 512 x 512 image has ten levels, 512 down to 1,
    // so the loop adds nine.
    for (int l = 1; l < count; ++l) levels.push_back(d3dx8::NextMipLevel(levels.back()));
    std::vector<std::vector<uint8_t>> blocks(levels.size());
    std::vector<d3dx8::PackJob> jobs;
    // The jobs hold raw pointers into levels and blocks. Both vectors have their final length by
    // now, and each block buffer is sized before its address is taken; growing either one later
    // would leave the jobs pointing at freed memory.
    for (size_t l = 0; l < levels.size(); ++l) {
      const size_t pitch = d3dx8::PackedRowBytes(format, levels[l].width);
      blocks[l].resize(pitch * size_t(d3dx8::PackedRows(format, levels[l].height)));
      jobs.push_back({&levels[l], format, blocks[l].data(), pitch});
      r->texelMp += levels[l].width * double(levels[l].height) / 1e6;
    }
    // Thread count 1 gives the single-threaded path and 0 stands for every core.
    d3dx8::PackAll(jobs, threads);
    if (measureQuality) {
      auto pause = Clock::now();
      const Image& level = levels[0];
      Image back;
      // Level 0 is unpacked again and compared with the image that went in, so the error covers
      // packing alone, not the JPEG loss before it.
      d3dx8::Unpack(blocks[0].data(), jobs[0].pitch, format, level.width, level.height, &back);
      for (size_t i = 0; i < back.rgba.size(); i += 4) {
        // The alpha test sits in the loop condition, so a fully transparent texel adds no colour
        // samples, as its colour is never seen. A visible texel adds three, and every texel adds
        // one alpha sample.
        for (int c = 0; c < 3 && level.rgba[i + 3]; ++c) {
          double e = double(back.rgba[i + c]) - level.rgba[i + c];
          r->sse += e * e;
          r->samples += 1;
        }
        double e = double(back.rgba[i + 3]) - level.rgba[i + 3];
        r->alphaSse += e * e;
        r->alphaSamples += 1;
      }
      // Moving the start later by the length of the check takes it out of the result: 2.0 s of
      // wall time with 0.5 s of checks reports 1.5 s.
      start += Clock::now() - pause;  // quality checks are not load time
    }
  }
  r->seconds = std::chrono::duration<double>(Clock::now() - start).count();
}

// Lowest, middle and highest of several figures.
struct Range {
  double lo = 0, mid = 0, hi = 0;
};
// Takes its own copy, so sorting leaves the caller's round order alone. An empty list gives three
// zeros.
Range RangeOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  Range r;
  if (!v.empty()) r = {v.front(), v[v.size() / 2], v.back()};
  return r;
}

// An odd count has a true middle: with 5 rounds, index 5 / 2 = 2 is the third of the sorted
// values. An even count would pick the upper of the two middle ones.
constexpr int kRounds = 5;

// The set loaded both ways, alternately, kRounds times: times and the ratio.
void SideBySide(const char* what, const std::vector<File>& files) {
  std::vector<double> one, all, ratio;
  Result quality1, qualityAll;
  for (int round = 0; round < kRounds; ++round) {
    Result a, b;
    // Quality is measured in the first round alone, because the bytes do not change between rounds
    // and the check is extra work.
    LoadAll(files, d3dx8::kFormatDxt5, &a, round == 0, 1);
    LoadAll(files, d3dx8::kFormatDxt5, &b, round == 0, 0);
    if (round == 0) quality1 = a, qualityAll = b;
    one.push_back(a.seconds);
    all.push_back(b.seconds);
    // The ratio is taken within a round, so slow drift of the machine affects both halves alike.
    // For example, 2.0 s against 0.5 s gives 4.0. The median speed-up can therefore differ from
    // the ratio of the two median times.
    ratio.push_back(a.seconds / b.seconds);
  }
  Range r1 = RangeOf(one), ra = RangeOf(all), rr = RangeOf(ratio);
  auto rmse = [](const Result& r) { return r.samples ? std::sqrt(r.sse / r.samples) : 0; };
  std::printf("%s, %d rounds (low / median / high):\n", what, kRounds);
  std::printf("  one thread        %7.3f / %7.3f / %7.3f s   RMSE colour %.3f\n", r1.lo, r1.mid, r1.hi, rmse(quality1));
  std::printf("  %2d threads        %7.3f / %7.3f / %7.3f s   RMSE colour %.3f\n", d3dx8::PackThreads(), ra.lo, ra.mid,
              ra.hi, rmse(qualityAll));
  std::printf("  speed-up          %7.2f / %7.2f / %7.2f x\n", rr.lo, rr.mid, rr.hi);
}

std::vector<File> ReferenceSet() {
  // 40 textures of 256..512 texels a side and six 512 x 512 sky faces, as JPEG.
  std::vector<File> files;
  const int sides[] = {256, 512, 256, 512, 384, 256, 512, 256};
  for (int i = 0; i < 40; ++i) {
    // Width and height step through the table at different strides, which mixes square and oblong
    // images: i = 0 gives 256 x 512, i = 1 gives 512 x 384. The sizes repeat every eight files.
    int w = sides[i % 8], h = sides[(i * 3 + 1) % 8];
    files.push_back({"texture" + std::to_string(i), fx::Jpeg(fx::Photo(w, h, i), 85)});
  }
  // The third argument starts at 100 here, clear of the 0 to 39 used for the textures.
  for (int i = 0; i < 6; ++i) files.push_back({"sky" + std::to_string(i), fx::Jpeg(fx::Photo(512, 512, 100 + i), 85)});
  return files;
}

// Returns an empty list when the directory does not exist, which main takes as no media. Without
// the environment variable the path starts at build under the current directory.
std::vector<File> MediaSet() {
  std::vector<File> files;
  const char* root = std::getenv("TARNVEL_BUILD_ROOT");
  std::filesystem::path dir = std::filesystem::path(root ? root : "build") / "win" / "media-out";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return files;
  // The error_code forms are used so that an unreadable directory ends the walk with the files
  // found so far instead of throwing.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string ext = it->path().extension().string();
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".jpg" && ext != ".tga" && ext != ".dds" && ext != ".bmp" && ext != ".png") continue;
    std::ifstream in(it->path(), std::ios::binary);
    files.push_back({it->path().lexically_relative(dir).string(), fx::Bytes(std::istreambuf_iterator<char>(in), {})});
  }
  return files;
}

void Report(const char* what, const Result& r) {
  double rmse = r.samples ? std::sqrt(r.sse / r.samples) : 0;
  double armse = r.alphaSamples ? std::sqrt(r.alphaSse / r.alphaSamples) : 0;
  // The temporary string behind c_str() lives until the whole printf call has finished, so the
  // pointer stays valid while it is printed.
  std::printf("%-34s %7.3f s  %6.1f MP/s source  %6.1f MP/s texels  RMSE colour %.2f alpha %.2f%s\n", what, r.seconds,
              r.sourceMp / r.seconds, r.texelMp / r.seconds, rmse, armse,
              r.failed ? ("  (" + std::to_string(r.failed) + " not images)").c_str() : "");
}

#ifdef _WIN32
LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The whole call on a device: managed DXT5 textures with full chains, the
// layer's packing on one thread beside its packing on every core.
void DeviceLoad(const std::vector<File>& files, const char* what) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "d3dx8_bench";
  RegisterClassA(&wc);
  HWND wnd = CreateWindowExA(0, "d3dx8_bench", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                             wc.hInstance, nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  // Stays null if either Direct3D or the device cannot be created; both cases end in the same "no
  // device" line below.
  IDirect3DDevice8* dev = nullptr;
  if (d3d) {
    D3DDISPLAYMODE mode;
    d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 128;
    pp.BackBufferHeight = 128;
    pp.BackBufferFormat = mode.Format;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.hDeviceWindow = wnd;
    d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, wnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev);
  }
  auto load = [&](int* failed) {
    std::vector<IDirect3DTexture8*> textures;
    auto t = Clock::now();
    for (const File& f : files) {
      IDirect3DTexture8* tex = nullptr;
      // Zero width and height take the size from the file, and zero mip levels asks for the full
      // chain.
      if (FAILED(D3DXCreateTextureFromFileInMemoryEx(dev, f.bytes.data(), UINT(f.bytes.size()), 0, 0, 0, 0,
                                                     D3DFMT_DXT5, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                     nullptr, nullptr, &tex)))
        ++*failed;
      else
        textures.push_back(tex);
    }
    // The clock is read before the textures are released, so freeing them is not part of the load
    // time.
    double s = std::chrono::duration<double>(Clock::now() - t).count();
    for (IDirect3DTexture8* tex : textures) tex->Release();
    return s;
  };
  if (!dev) {
    std::printf("%s: no device\n", what);
  } else {
    std::vector<double> one, all, ratio;
    // Shared by all rounds and both thread settings, so one bad file counts ten times over five
    // rounds.
    int failed = 0;
    for (int round = 0; round < kRounds; ++round) {
      d3dx8::SetPackThreads(1);
      double a = load(&failed);
      // Zero goes back to every core. As it is set last in each round, PackThreads() in the report
      // below gives the count of the second path, and the setting is left at that.
      d3dx8::SetPackThreads(0);
      double b = load(&failed);
      one.push_back(a);
      all.push_back(b);
      ratio.push_back(a / b);
    }
    Range r1 = RangeOf(one), ra = RangeOf(all), rr = RangeOf(ratio);
    std::printf("%s, %d rounds (low / median / high)%s:\n", what, kRounds,
                failed ? (" (" + std::to_string(failed) + " failed)").c_str() : "");
    std::printf("  one thread        %7.3f / %7.3f / %7.3f s\n", r1.lo, r1.mid, r1.hi);
    std::printf("  %2d threads        %7.3f / %7.3f / %7.3f s\n", d3dx8::PackThreads(), ra.lo, ra.mid, ra.hi);
    std::printf("  speed-up          %7.2f / %7.2f / %7.2f x\n", rr.lo, rr.mid, rr.hi);
    dev->Release();
  }
  if (d3d) d3d->Release();
  DestroyWindow(wnd);
}
#endif

}  // namespace

int main() {
  std::vector<File> reference = ReferenceSet();
  double mp = 0;
  for (const File& f : reference) {
    d3dx8::DecodedFile d;
    d3dx8::DecodeImage(f.bytes.data(), f.bytes.size(), &d);
    mp += d.faces[0].width * double(d.faces[0].height) / 1e6;
  }
  std::printf("reference set: %zu JPEG files, %.2f megapixels (level 0)\n", reference.size(), mp);

  // Decode alone, for scale.
  {
    auto t = Clock::now();
    for (const File& f : reference) {
      d3dx8::DecodedFile d;
      d3dx8::DecodeImage(f.bytes.data(), f.bytes.size(), &d);
    }
    double s = std::chrono::duration<double>(Clock::now() - t).count();
    std::printf("%-34s %7.3f s  %6.1f MP/s source\n", "JPEG decode only", s, mp / s);
  }
  // The encoder's colour fits on a subset (the slow ones take minutes on all).
  std::vector<File> subset(reference.begin(), reference.begin() + 6);
  struct Mode {
    const char* name;
    d3dx8::DxtQuality quality;
  } modes[] = {{"range fit", d3dx8::DxtQuality::kRangeFit},
               {"cluster fit", d3dx8::DxtQuality::kClusterFit},
               {"iterative cluster fit", d3dx8::DxtQuality::kIterativeClusterFit}};
  // The fit in force at the start is saved and put back after the loop; otherwise the later runs
  // would all use the last and slowest one.
  const d3dx8::DxtQuality chosen = d3dx8::GetDxtQuality();
  for (const Mode& m : modes) {
    d3dx8::SetDxtQuality(m.quality);
    Result r;
    LoadAll(subset, d3dx8::kFormatDxt5, &r, true);
    Report((std::string("6 files -> DXT5 + mips, ") + m.name).c_str(), r);
  }
  d3dx8::SetDxtQuality(chosen);
  // Quality is not measured for these two, so the zero RMSE in their lines means no samples, not a
  // perfect match.
  for (uint32_t f : {uint32_t(d3dx8::kFormatX8R8G8B8), uint32_t(d3dx8::kFormatR5G6B5)}) {
    Result r;
    LoadAll(reference, f, &r, false);
    Report(f == d3dx8::kFormatR5G6B5 ? "JPEG -> R5G6B5 + mips" : "JPEG -> X8R8G8B8 + mips", r);
  }
  SideBySide("reference set -> DXT5 + mips", reference);
  std::vector<File> media = MediaSet();
  if (!media.empty()) {
    char what[64];
    std::snprintf(what, sizeof what, "media (%zu files) -> DXT5 + mips", media.size());
    SideBySide(what, media);
  } else {
    std::printf("media: none generated yet (build/win/media-out)\n");
  }
#ifdef _WIN32
  DeviceLoad(reference, "D3DXCreateTexture...Ex, reference set, DXT5");
  if (!media.empty()) DeviceLoad(media, "D3DXCreateTexture...Ex, media, DXT5");
#endif
  return 0;
}
