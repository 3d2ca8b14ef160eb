/*
 * Runs the media generator from the command line. Register objects fill a shared table of groups
 * before main starts; main then runs one group by name, or the whole table in name order. The
 * groups write their files through WriteFile, which exits the process on failure.
 */
#include "media_gen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace media {

namespace {
std::map<std::string, Group>& Groups() {
  // A local static is built on first use, so Register objects in other source files can use the
  // table whatever order their initialisers run in.
  static std::map<std::string, Group> groups;
  return groups;
}

void MakeDirs(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    // Creates a folder at each slash but not the last component, which is the file itself. Results
    // are ignored, as folders often exist already; a real failure shows up when the file is
    // opened.
    if (path[i] == '/') {
      std::string d = path.substr(0, i);
      mkdir(d.c_str(), 0755);
    }
  }
}
}  // namespace

Register::Register(const char* name, std::function<void(const std::string&)> fn) {
  Groups()[name] = Group{name, std::move(fn)};
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  MakeDirs(path);
  // Writing beside the target and renaming keeps a half-written file from appearing under the
  // final name.
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::fprintf(stderr, "tarnvel-media: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "tarnvel-media: cannot rename %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace media

int main(int argc, char** argv) {
  auto& groups = media::Groups();
  if (argc < 3) {
    std::fprintf(stderr, "usage: tarnvel-media <group|all> <output folder>\ngroups:");
    for (auto& g : groups) std::fprintf(stderr, " %s", g.first.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  std::string which = argv[1], out = argv[2];
  if (which == "all") {
    for (auto& g : groups) g.second.generate(out);
    return 0;
  }
  auto it = groups.find(which);
  if (it == groups.end()) {
    std::fprintf(stderr, "tarnvel-media: no group %s\n", which.c_str());
    return 2;
  }
  it->second.generate(out);
  return 0;
}
