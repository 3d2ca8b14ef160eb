// Extracts every file of an archive the way the saver does (a fresh scan from
// the first byte per entry) and compares the throughput with unar extracting
// the same archive, run side by side. Archives: the saver's media archive 453
// and a larger generated corpus. Also reports the writer's compression ratio.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RarArchive.h"
#include "RarCorpus.h"
#include "RarWriter.h"
#include "zlib.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Both sizes come from the entry's header, so totals can be formed without unpacking anything.
struct Entry {
  std::string name;
  uint32_t unpSize;
  uint32_t packSize;
};

// The file entries of an archive, in order (folders left out).
std::vector<Entry> List(const Bytes& a) {
  std::vector<Entry> out;
  // Skips the 7-byte marker that opens a RAR archive; the first block header follows it.
  size_t pos = 7;
  // Seven bytes are the common start of a block: checksum (2), type (1), flags (2) and header size
  // (2), stored little-endian.
  while (pos + 7 <= a.size()) {
    uint8_t type = a[pos + 2];
    uint16_t flags = static_cast<uint16_t>(a[pos + 3] | (a[pos + 4] << 8));
    size_t head = a[pos + 5] | (a[pos + 6] << 8);
    uint32_t add = 0;
    // File blocks (0x74) and blocks with flag 0x8000 have data behind the header, whose length is
    // in the next four bytes. For other blocks add stays 0.
    if (type == 0x74 || (flags & 0x8000)) std::memcpy(&add, &a[pos + 7], 4);
    // All three bits of 0xE0 set mark a folder; in a file they give the dictionary size.
    if (type == 0x74 && (flags & 0xE0) != 0xE0) {
      Entry e;
      std::memcpy(&e.unpSize, &a[pos + 11], 4);
      e.packSize = add;
      size_t n = a[pos + 26] | (a[pos + 27] << 8);
      // The name is not terminated in the header, so its length comes from the field at offset 26.
      e.name.assign(reinterpret_cast<const char*>(&a[pos + 32]), n);
      out.push_back(e);
    }
    // The header size does not include the data. A block at 20 with a 40-byte header and 100 bytes
    // of data puts the next one at 160.
    pos += head + add;
  }
  return out;
}

// Returns false when the file cannot be opened, and then leaves *out as it was.
bool ReadAll(const std::string& path, Bytes* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// Replaces an existing file. The stream closes on return, so a program started afterwards reads
// the complete archive.
void WriteAll(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// MB/s of extracting every entry, repeated for at least minSeconds.
double ExtractRate(const Bytes& archive, const std::vector<Entry>& entries, double minSeconds,
                   uint64_t* bytesOut) {
  uint64_t total = 0;
  int rounds = 0;
  auto t0 = Clock::now();
  double elapsed = 0;
  // Stops only after at least three rounds and minSeconds. The time is checked between whole
  // rounds, so large and small entries keep their share in the rate.
  do {
    for (const Entry& e : entries) {
      // The view points into the archive without copying it, and its position starts at 0 for
      // every entry.
      MemoryFile view{archive.data(), static_cast<uint32_t>(archive.size()), 0};
      void* data = nullptr;
      uint32_t size = 0;
      if (!ExtractArchiveEntry(&data, &size, e.name.c_str(), &view, "")) {
        // Ends the whole program, because a rate that left out an entry would not be comparable.
        std::fprintf(stderr, "extraction failed: %s\n", e.name.c_str());
        std::exit(1);
      }
      total += size;
      std::free(data);
    }
    ++rounds;
    elapsed = Seconds(t0, Clock::now());
  } while (elapsed < minSeconds || rounds < 3);
  *bytesOut = total / rounds;
  return total / elapsed / 1e6;
}

// Median wall time of one unar run extracting the whole archive.
double UnarSeconds(const std::string& dir, const std::string& rar, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    std::string out = dir + "/out";
    // Clears the previous output before the clock starts, so neither the deletion nor the
    // overwriting of old files counts.
    std::system(("rm -rf '" + out + "'").c_str());
    std::string cmd = "/usr/bin/unar -q -f -D -o '" + out + "' '" + rar + "' >/dev/null 2>&1";
    auto t0 = Clock::now();
    // The measured time includes starting the shell and the process, which is why main measures a
    // nearly empty archive as well.
    int rc = std::system(cmd.c_str());
    t.push_back(Seconds(t0, Clock::now()));
    if (rc != 0) {
      std::fprintf(stderr, "unar failed on %s\n", rar.c_str());
      // A negative time means failure; Compare checks for it before dividing.
      return -1;
    }
  }
  std::sort(t.begin(), t.end());
  // With the 7 runs used here this is element 3 of the sorted times, so a single slow run has no
  // effect. runs must be at least 1.
  return t[t.size() / 2];
}

// Total zlib (level 9) size of every entry, as a yardstick for the ratio.
uint64_t ZlibSize(const Bytes& archive, const std::vector<Entry>& entries) {
  uint64_t total = 0;
  for (const Entry& e : entries) {
    MemoryFile view{archive.data(), static_cast<uint32_t>(archive.size()), 0};
    void* data = nullptr;
    uint32_t size = 0;
    if (!ExtractArchiveEntry(&data, &size, e.name.c_str(), &view, "")) continue;
    // n goes in as the capacity, the worst case for this size, and comes back from compress2 as
    // the compressed length.
    uLongf n = compressBound(size);
    Bytes z(n);
    if (compress2(z.data(), &n, static_cast<const Bytef*>(data), size, 9) == Z_OK) total += n;
    std::free(data);
  }
  return total;
}

// The extractor's rate is measured in memory, while unar reads the archive from dir and writes its
// output there.
void Compare(const char* label, const Bytes& archive, const std::string& dir, double unarStartup) {
  std::vector<Entry> entries = List(archive);
  uint64_t unpacked = 0, packed = 0;
  for (const Entry& e : entries) {
    unpacked += e.unpSize;
    packed += e.packSize;
  }
  std::printf("\n%s: %zu files, %.3f MB unpacked, archive %.3f MB\n", label, entries.size(),
              unpacked / 1e6, archive.size() / 1e6);
  // Guards the division for an archive without content.
  if (unpacked)
    std::printf("  packed/unpacked: writer %.1f%%, zlib level 9 per file %.1f%%\n", 100.0 * packed / unpacked,
                100.0 * ZlibSize(archive, entries) / unpacked);
  uint64_t perRound = 0;
  double ours = ExtractRate(archive, entries, 1.0, &perRound);
  // The second comparison overwrites this file, so one copy at a time lies in dir.
  std::string rar = dir + "/bench.rar";
  WriteAll(rar, archive);
  double unar = UnarSeconds(dir, rar, 7);
  std::printf("  ExtractArchiveEntry, fresh scan per entry: %8.1f MB/s\n", ours);
  // Also the way out when unar is not installed: the shell command fails, and the extractor's rate
  // has already been printed.
  if (unar < 0) return;
  double unarRate = unpacked / unar / 1e6;
  // Takes off the start-up cost, which weighs most on small archives. With 60 MB, 0.25 s a run and
  // 0.05 s of start-up, 240 MB/s becomes 300 MB/s.
  double unarNet = unar - unarStartup;
  std::printf("  unar, whole archive per run:              %8.1f MB/s (%.1f ms a run)\n", unarRate,
              unar * 1e3);
  std::printf("  ratio ours / unar:                        %8.2f x\n", ours / unarRate);
  if (unarNet > 0) {
    double netRate = unpacked / unarNet / 1e6;
    std::printf("  unar less its start-up (%.1f ms):         %8.1f MB/s, ratio %.2f x\n",
                unarStartup * 1e3, netRate, ours / netRate);
  }
}

}  // namespace

int main() {
  // Prefers the memory-backed directory, which keeps disk speed out of unar's times.
  const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm/rar-bench-XXXXXX" : "/tmp/rar-bench-XXXXXX";
  char tmpl[64];
  // mkdtemp replaces the X characters in place, so the template has to be in a writable array and
  // not a string literal.
  std::snprintf(tmpl, sizeof tmpl, "%s", shm);
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  bool haveUnar = access("/usr/bin/unar", X_OK) == 0;
  if (!haveUnar) std::printf("unar is missing: only the extractor's figures follow\n");

  // unar's own start-up: a run over an archive holding one empty file.
  double startup = 0;
  if (haveUnar) {
    rarw::Member m;
    m.name = "empty";
    WriteAll(dir + "/tiny.rar", rarw::BuildArchive({m}, rarw::Method::Store));
    startup = UnarSeconds(dir, dir + "/tiny.rar", 7);
  }

  const char* root = std::getenv("TARNVEL_BUILD_ROOT");
  std::string media = std::string(root ? root : "build") + "/win/media-out/media_453.rar";
  Bytes archive;
  // A missing media archive is no error; the generated corpus is still measured.
  if (ReadAll(media, &archive)) {
    Compare("media archive 453", archive, dir, startup);
  } else {
    std::printf("no %s (build the win tree first)\n", media.c_str());
  }

  std::vector<rartest::CorpusFile> corpus = rartest::MakeCorpus(6);
  std::vector<rarw::Member> members;
  uint64_t total = 0;
  for (auto& f : corpus) {
    rarw::Member m;
    m.name = f.name;
    m.data = f.data;
    total += f.data.size();
    members.push_back(std::move(m));
  }
  // The clock starts once the members are copied, so the figure covers BuildArchive alone.
  auto t0 = Clock::now();
  Bytes big = rarw::BuildArchive(members, rarw::Method::Normal);
  double writeSeconds = Seconds(t0, Clock::now());
  std::printf("\nwriter on the generated corpus: %.1f MB in %.2f s (%.1f MB/s)\n", total / 1e6,
              writeSeconds, total / writeSeconds / 1e6);
  Compare("generated corpus", big, dir, startup);

  // Removes the archives and unar's last output together with the directory.
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
