// tarnvel-rar: writes a RAR 2.0 archive from files below a folder.
//   tarnvel-rar <archive> -m0|-m3 <root> [-d <folder>]... [<file>]...
// Paths use '/' on the command line and '\' inside the archive. Folder entries
// are written for every -d folder and every folder that holds a file, then the
// files; both in case-blind name order. The archive is checked by extracting
// every file again before it is written.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "RarArchive.h"
#include "RarWriter.h"

namespace {

[[noreturn]] void Fail(const std::string& msg) {
  std::fprintf(stderr, "tarnvel-rar: %s\n", msg.c_str());
  std::exit(1);
}

rarw::Bytes ReadFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) Fail("cannot read " + path);
  rarw::Bytes b;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  // fread returns 0 both at the end and on an error; the flag tells them apart and has to be read
  // before the file is closed.
  bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) Fail("cannot read " + path);
  return b;
}

// Trailing slashes go first, so "a/b/" and "a/b" both become "a\b" and name one entry. A path of
// slashes alone comes out empty.
std::string ArchiveName(std::string p) {
  while (!p.empty() && p.back() == '/') p.pop_back();
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

std::string Folded(const std::string& s) {
  std::string r = s;
  // toupper is undefined for negative values, which plain char can have for non-ASCII bytes.
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

struct CaseBlind {
  bool operator()(const std::string& a, const std::string& b) const {
    std::string fa = Folded(a), fb = Folded(b);
    // Names that differ in case alone are ordered by their raw bytes. Without this the sets would
    // treat "A" and "a" as duplicates and drop one.
    return fa != fb ? fa < fb : a < b;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: tarnvel-rar <archive> -m0|-m3 <root> [-d <folder>]... [<file>]...\n");
    return 2;
  }
  std::string outPath = argv[1], m = argv[2], root = argv[3];
  if (m != "-m0" && m != "-m3") Fail("method must be -m0 (stored) or -m3 (normal)");
  rarw::Method method = m == "-m0" ? rarw::Method::Store : rarw::Method::Normal;
  std::set<std::string, CaseBlind> folders, files;
  for (int i = 4; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-d") {
      if (++i >= argc) Fail("-d needs a folder");
      folders.insert(ArchiveName(argv[i]));
      continue;
    }
    std::string name = ArchiveName(a);
    if (name.empty()) Fail("empty file name");
    files.insert(name);
    // Adds every parent: "a\b\c.txt" yields "a" and "a\b". The set absorbs repeats.
    for (size_t s = name.find('\\'); s != std::string::npos; s = name.find('\\', s + 1))
      folders.insert(name.substr(0, s));
  }
  std::vector<rarw::Member> members;
  // A prefix sorts before longer names, so "a" precedes "a\b" and parents come before their
  // subfolders.
  for (const std::string& f : folders) {
    rarw::Member mb;
    mb.name = f;
    mb.folder = true;
    members.push_back(mb);
  }
  for (const std::string& f : files) {
    rarw::Member mb;
    mb.name = f;
    std::string path = f;
    std::replace(path.begin(), path.end(), '\\', '/');
    mb.data = ReadFile(root + "/" + path);
    members.push_back(std::move(mb));
  }
  rarw::Bytes archive = rarw::BuildArchive(members, method);
  // The view below holds the size in 32 bits, so a larger archive would be cut short in the check.
  if (archive.size() > 0xFFFFFFFFu) Fail("archive too large");

  MemoryFile view{archive.data(), static_cast<uint32_t>(archive.size()), 0};
  for (const rarw::Member& mb : members) {
    if (mb.folder) continue;
    void* data = nullptr;
    uint32_t size = 0;
    // Sizes are compared first to keep memcmp inside both buffers, and empty files skip it. The
    // extracted buffer belongs to this loop and is freed after the comparison.
    if (!ExtractArchiveEntry(&data, &size, mb.name.c_str(), &view, "") || size != mb.data.size() ||
        (size && std::memcmp(data, mb.data.data(), size) != 0))
      Fail("self-check failed for " + mb.name);
    std::free(data);
  }

  // Writing to a temporary name leaves an existing archive untouched until the new one is
  // complete.
  std::string tmp = outPath + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  // Buffered data may reach the disk as late as fclose, so its result counts as part of the write.
  if (!f || std::fwrite(archive.data(), 1, archive.size(), f) != archive.size() || std::fclose(f) != 0)
    Fail("cannot write " + outPath);
  if (std::rename(tmp.c_str(), outPath.c_str()) != 0) Fail("cannot write " + outPath);
  return 0;
}
