// The archive writer against an independent decoder (unar), and the extractor
// against the writer: contents, the name rule, and hostile archives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RarArchive.h"
#include "RarCorpus.h"
#include "RarCrc.h"
#include "RarUnpack.h"
#include "RarWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char kUnar[] = "/usr/bin/unar";

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/rar-test-XXXXXX";
    const char* p = mkdtemp(tmpl);
    path_ = p ? p : "";
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void WriteAll(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool ReadAll(const std::string& path, Bytes* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

std::string UnixName(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Extracts name from view; checks the contract of a failed call on the way.
bool Extract(const Bytes& archive, const std::string& name, Bytes* out, uint32_t offset = 0) {
  MemoryFile view{archive.data(), static_cast<uint32_t>(archive.size()), offset};
  void* data = reinterpret_cast<void*>(1);
  uint32_t size = 77;
  int r = ExtractArchiveEntry(&data, &size, name.c_str(), &view, "pw");
  if (r != 1) {
    EXPECT_EQ(r, 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    return false;
  }
  EXPECT_NE(data, nullptr);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out->assign(p, p + size);
  std::free(data);
  return true;
}

std::vector<rarw::Member> Members(const std::vector<rartest::CorpusFile>& files, bool withFolders) {
  std::vector<rarw::Member> m;
  if (withFolders)
    for (const char* f : {"Audio", "Big", "Data", "Images", "Random", "Text", "Tiny"}) {
      rarw::Member d;
      d.name = f;
      d.folder = true;
      m.push_back(d);
    }
  for (const auto& f : files) {
    rarw::Member e;
    e.name = f.name;
    e.data = f.data;
    m.push_back(e);
  }
  return m;
}

const std::vector<rartest::CorpusFile>& Corpus() {
  static const std::vector<rartest::CorpusFile> c = rartest::MakeCorpus();
  return c;
}

struct ArchiveCase {
  const char* label;
  rarw::Method method;
  int mode;
  size_t blockSymbols;
  bool audioOnly;  // only the sample files
};

class WriterArchive : public ::testing::TestWithParam<ArchiveCase> {};

// Every file comes back byte for byte, from unar and from the extractor.
TEST_P(WriterArchive, ExtractsIdenticallyWithUnarAndTheExtractor) {
  const ArchiveCase& c = GetParam();
  std::vector<rartest::CorpusFile> files;
  for (const auto& f : Corpus())
    if (!c.audioOnly || f.name.rfind("Audio\\", 0) == 0) files.push_back(f);
  rarw::CompressOptions opt;
  opt.mode = c.mode;
  opt.blockSymbols = c.blockSymbols;
  Bytes archive = rarw::BuildArchive(Members(files, !c.audioOnly), c.method, opt);

  for (const auto& f : files) {
    Bytes got;
    ASSERT_TRUE(Extract(archive, f.name, &got)) << f.name;
    EXPECT_TRUE(got == f.data) << f.name;
  }

  ASSERT_EQ(access(kUnar, X_OK), 0) << "unar is needed (tools/setup.sh installs it)";
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  std::string rarPath = dir.Path() + "/test.rar", out = dir.Path() + "/out";
  WriteAll(rarPath, archive);
  std::string cmd = std::string(kUnar) + " -q -D -o '" + out + "' '" + rarPath + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  for (const auto& f : files) {
    Bytes got;
    ASSERT_TRUE(ReadAll(out + "/" + UnixName(f.name), &got)) << f.name;
    EXPECT_TRUE(got == f.data) << f.name << ": " << got.size() << " bytes, expected " << f.data.size();
  }
  if (!c.audioOnly) {
    struct stat st;
    EXPECT_EQ(stat((out + "/Tiny").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, WriterArchive,
    ::testing::Values(ArchiveCase{"Stored", rarw::Method::Store, 0, 32768, false},
                      ArchiveCase{"Normal", rarw::Method::Normal, 0, 32768, false},
                      ArchiveCase{"LzSmallBlocks", rarw::Method::Normal, -1, 700, false},
                      ArchiveCase{"Audio1", rarw::Method::Normal, 1, 5000, true},
                      ArchiveCase{"Audio2", rarw::Method::Normal, 2, 5000, true},
                      ArchiveCase{"Audio3", rarw::Method::Normal, 3, 5001, true},
                      ArchiveCase{"Audio4", rarw::Method::Normal, 4, 32768, true}),
    [](const ::testing::TestParamInfo<ArchiveCase>& i) { return std::string(i.param.label); });

TEST(Writer, PicksTheMultimediaModeWhereItPays) {
  Bytes samples = rartest::MakeSamples(2, 50000, 7);
  rarw::CompressOptions lz;
  lz.mode = -1;
  size_t lzSize = rarw::Compress(samples.data(), samples.size(), lz).size();
  size_t autoSize = rarw::Compress(samples.data(), samples.size()).size();
  EXPECT_LT(autoSize, lzSize * 9 / 10);
  Bytes text(Corpus()[0].data);
  EXPECT_LT(rarw::Compress(text.data(), text.size()).size(), text.size() / 3);
}

// ---------------------------------------------------------------------------
// The name rule and the call contract

Bytes NamedArchive() {
  std::vector<rarw::Member> m(7);
  m[0].name = "Digits";
  m[0].folder = true;
  m[1].name = "Digits\\digit_0.jpg";
  m[1].data = {1, 2, 3};
  m[2].name = "Meshes\\horse.EMD";
  m[2].data = {4, 5, 6, 7};
  m[3].name = "Texture\\SL010.jpg";
  m[3].data = Bytes(5000, 9);
  m[4].name = "Texture\\SL01.jpg";
  m[4].data = {8};
  m[5].name = "MESHES/HORSE.emd";  // a later entry of the same name is never reached
  m[5].data = {0};
  m[6].name = "empty";
  return rarw::BuildArchive(m, rarw::Method::Normal);
}

TEST(ExtractArchiveEntry, MatchesNamesWithoutCaseAndWithEitherSlash) {
  Bytes archive = NamedArchive();
  struct {
    std::string asked;
    bool found;
    Bytes data;
  } cases[] = {
      {"Digits\\digit_0.JPG", true, {1, 2, 3}},
      {"digits/DIGIT_0.jpg", true, {1, 2, 3}},
      {"Meshes/Horse.emd", true, {4, 5, 6, 7}},
      {"Texture/sl010.jpg", true, Bytes(5000, 9)},
      {"Texture/SL01.jpg", true, {8}},
      {"Texture_SL01.jpg", true, {8}},  // both separators compare as '_'
      {"empty", true, {}},
      {"Texture/SL01", false, {}},
      {"Texture/SL01.jpg2", false, {}},
      {"exture/SL01.jpg", false, {}},
      {"Digits", false, {}},  // folder entries are not files
      {"Digits\\", false, {}},
      {"", false, {}},
      {"Meshes/crow.EMD", false, {}},
  };
  for (const auto& c : cases) {
    Bytes got;
    bool found = Extract(archive, c.asked, &got);
    EXPECT_EQ(found, c.found) << c.asked;
    if (found) EXPECT_TRUE(got == c.data) << c.asked;
  }
}

TEST(ExtractArchiveEntry, EveryCallScansAfreshWhateverTheOffset) {
  Bytes archive = NamedArchive();
  MemoryFile view{archive.data(), static_cast<uint32_t>(archive.size()), 0};
  for (uint32_t start : {0u, 5u, static_cast<uint32_t>(archive.size()), 0xFFFFFFFFu}) {
    view.offset = start;
    for (const char* name : {"Texture\\SL010.jpg", "Digits\\digit_0.jpg", "Texture\\SL010.jpg"}) {
      void* data = nullptr;
      uint32_t size = 0;
      ASSERT_EQ(ExtractArchiveEntry(&data, &size, name, &view, ""), 1) << name << " from " << start;
      EXPECT_GT(size, 0u);
      std::free(data);
    }
  }
}

TEST(ExtractArchiveEntry, EmptyOrMissingViewsFail) {
  Bytes archive = NamedArchive();
  Bytes got;
  EXPECT_FALSE(Extract(Bytes(), "Digits\\digit_0.jpg", &got));
  MemoryFile none{nullptr, 0, 0};
  void* data = nullptr;
  uint32_t size = 1;
  EXPECT_EQ(ExtractArchiveEntry(&data, &size, "Digits\\digit_0.jpg", &none, ""), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  MemoryFile sized{nullptr, 100, 0};
  EXPECT_EQ(ExtractArchiveEntry(&data, &size, "Digits\\digit_0.jpg", &sized, ""), 0);
  Bytes notRar(archive);
  notRar[3] = 'X';
  EXPECT_FALSE(Extract(notRar, "Digits\\digit_0.jpg", &got));
}

// Archives with an archive comment and file comments, as the packer writes
// them: every entry comes back, as unar gives it.
TEST(ExtractArchiveEntry, ReadsPastArchiveAndFileComments) {
  const std::vector<rartest::CommentedFile> files = {
      {"Texture\\notes.txt", Bytes(Corpus()[1].data), "A file comment.", true},
      {"plain.bin", {1, 2, 3, 4, 5}, "", false},
      {"Data\\stored.bin", Bytes(300, 'q'), "Stored, with its own comment.", false},
  };
  const Bytes archive = rartest::CommentedArchive("The archive's comment, packed.", files);
  for (const auto& f : files) {
    Bytes got;
    ASSERT_TRUE(Extract(archive, f.name, &got)) << f.name;
    EXPECT_TRUE(got == f.data) << f.name;
  }

  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  WriteAll(dir.Path() + "/commented.rar", archive);
  std::string cmd = std::string(kUnar) + " -q -D -o '" + dir.Path() + "/out' '" + dir.Path() +
                    "/commented.rar' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  for (const auto& f : files) {
    Bytes got;
    ASSERT_TRUE(ReadAll(dir.Path() + "/out/" + UnixName(f.name), &got)) << f.name;
    EXPECT_TRUE(got == f.data) << f.name;
  }

  // The header CRC still guards what it covers: a changed name in the first
  // file header (after the main header and its comment), or a changed byte of
  // the main header's fixed part, is refused.
  const size_t mainSize = archive[7 + 5] | (archive[7 + 6] << 8);
  const size_t fileAt = 7 + mainSize;
  Bytes renamed(archive);
  renamed[fileAt + 32] ^= 0x01;
  Bytes got;
  EXPECT_FALSE(Extract(renamed, "Texture\\notes.txt", &got));
  EXPECT_FALSE(Extract(renamed, std::string(1, char('T' ^ 1)) + "exture\\notes.txt", &got));
  Bytes badMain(archive);
  badMain[7 + 9] ^= 0x40;
  EXPECT_FALSE(Extract(badMain, "plain.bin", &got));
}

// ---------------------------------------------------------------------------
// Hostile archives

// Offsets of every block header in an archive the writer made.
std::vector<size_t> HeaderOffsets(const Bytes& a) {
  std::vector<size_t> offs = {0, 7};
  size_t pos = 7;
  pos += a[pos + 5] | (a[pos + 6] << 8);
  while (pos + 7 <= a.size()) {
    offs.push_back(pos);
    size_t head = a[pos + 5] | (a[pos + 6] << 8);
    uint32_t pack;
    std::memcpy(&pack, &a[pos + 7], 4);
    pos += head + pack;
  }
  return offs;
}

void FixHeaderCrc(Bytes& a, size_t at) {
  size_t head = a[at + 5] | (a[at + 6] << 8);
  uint16_t crc = rarw::HeaderCrc(&a[at], head);
  a[at] = static_cast<uint8_t>(crc);
  a[at + 1] = static_cast<uint8_t>(crc >> 8);
}

struct Small {
  Bytes archive;
  std::vector<std::pair<std::string, Bytes>> files;
};

Small SmallArchive() {
  Small s;
  s.files = {{"A\\text.txt", Bytes(Corpus()[1].data)},
             {"A\\samples.raw", rartest::MakeSamples(2, 600, 3)},
             {"B\\runs.bin", Bytes(3000, 'z')},
             {"stored.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9}}};
  std::vector<rarw::Member> m;
  rarw::Member d;
  d.name = "A";
  d.folder = true;
  m.push_back(d);
  for (auto& f : s.files) {
    rarw::Member e;
    e.name = f.first;
    e.data = f.second;
    m.push_back(e);
  }
  s.archive = rarw::BuildArchive(m, rarw::Method::Normal);
  return s;
}

// Whatever happens to the bytes, each call gives 0 or the right contents.
void ExpectZeroOrExact(const Bytes& archive, const Small& s, int* zeros) {
  for (const auto& f : s.files) {
    Bytes got;
    if (Extract(archive, f.first, &got)) {
      EXPECT_TRUE(got == f.second) << f.first;
    } else {
      ++*zeros;
    }
  }
}

TEST(HostileArchive, TruncatedAnywhereGivesZeroForWhatIsCut) {
  Small s = SmallArchive();
  std::vector<size_t> heads = HeaderOffsets(s.archive);
  ASSERT_EQ(heads.size(), 7u);  // marker, main, folder, four files
  for (size_t len = 0; len < s.archive.size(); ++len) {
    Bytes cut(s.archive.begin(), s.archive.begin() + len);
    int zeros = 0;
    ExpectZeroOrExact(cut, s, &zeros);
    // The last file is always cut off.
    EXPECT_GE(zeros, 1) << "length " << len;
  }
  for (size_t at : heads) {
    Bytes cut(s.archive.begin(), s.archive.begin() + at + 3);
    int zeros = 0;
    ExpectZeroOrExact(cut, s, &zeros);
  }
}

TEST(HostileArchive, FlippedBitsGiveZeroOrTheRightBytes) {
  Small s = SmallArchive();
  int headerZeros = 0, dataZeros = 0;
  std::vector<size_t> heads = HeaderOffsets(s.archive);
  for (size_t i = 0; i < s.archive.size(); ++i) {
    for (int bit : {0, 3, 7}) {
      Bytes b(s.archive);
      b[i] ^= static_cast<uint8_t>(1 << bit);
      int zeros = 0;
      ExpectZeroOrExact(b, s, &zeros);
      bool inHeader = false;
      for (size_t h = 1; h < heads.size(); ++h) {
        size_t head = s.archive[heads[h] + 5] | (s.archive[heads[h] + 6] << 8);
        if (h == 1) head = 13;
        if (i >= heads[h] && i < heads[h] + head) inHeader = true;
      }
      (inHeader ? headerZeros : dataZeros) += zeros;
    }
  }
  EXPECT_GT(headerZeros, 0);
  EXPECT_GT(dataZeros, 0);
}

// A single-file archive with the given raw packed bytes and header fields.
Bytes RawArchive(const Bytes& packed, uint32_t unpSize, uint32_t crc, uint8_t method = 0x33,
                 uint16_t flags = 0x8080, uint8_t unpVer = 20) {
  rarw::Member m;
  m.name = "x";
  m.data = packed;
  Bytes a = rarw::BuildArchive({m}, rarw::Method::Store);
  size_t at = 20;
  a[at + 3] = static_cast<uint8_t>(flags);
  a[at + 4] = static_cast<uint8_t>(flags >> 8);
  std::memcpy(&a[at + 11], &unpSize, 4);
  std::memcpy(&a[at + 16], &crc, 4);
  a[at + 24] = unpVer;
  a[at + 25] = method;
  FixHeaderCrc(a, at);
  return a;
}

TEST(HostileArchive, ImpossibleFieldsGiveZero) {
  Bytes text(Corpus()[1].data);
  rarw::Member m;
  m.name = "x";
  m.data = text;
  const Bytes good = rarw::BuildArchive({m}, rarw::Method::Normal);
  const size_t at = 20;  // the file header
  Bytes got;
  ASSERT_TRUE(Extract(good, "x", &got));

  struct Patch {
    const char* what;
    size_t offset;  // from the file header
    std::vector<uint8_t> bytes;
    bool fixCrc;
  } patches[] = {
      {"header crc", 0, {0x00, 0x00}, false},
      {"file crc", 16, {0x12, 0x34, 0x56, 0x78}, true},
      {"head size below 7", 5, {6, 0}, true},
      {"head size below a file header", 5, {20, 0}, true},
      {"head size past the end", 5, {0xFF, 0xFF}, true},
      {"name past the header", 26, {0xFF, 0x00}, true},
      {"pack size past the end", 7, {0xFF, 0xFF, 0xFF, 0x7F}, true},
      {"pack size one too many", 7, {0, 0, 0, 0}, true},  // filled in below
      {"huge unpacked size", 11, {0xFF, 0xFF, 0xFF, 0xFF}, true},
      {"unpacked size off by one", 11, {0, 0, 0, 0}, true},  // filled in below
      {"high sizes", 3, {0x80, 0x81}, true},
      {"encrypted", 3, {0x84, 0x80}, true},
      {"continued from a volume", 3, {0x81, 0x80}, true},
      {"solid", 3, {0x90, 0x80}, true},
      {"4 MB window", 3, {0xC0, 0x80}, true},
      {"unpack version 1.5", 24, {15}, true},
      {"unpack version 2.9", 24, {29}, true},
      {"unknown method", 25, {0x36}, true},
  };
  uint32_t pack, unp;
  std::memcpy(&pack, &good[at + 7], 4);
  std::memcpy(&unp, &good[at + 11], 4);
  ++pack;
  --unp;
  std::memcpy(patches[7].bytes.data(), &pack, 4);
  std::memcpy(patches[9].bytes.data(), &unp, 4);
  for (const Patch& p : patches) {
    Bytes b(good);
    std::copy(p.bytes.begin(), p.bytes.end(), b.begin() + static_cast<long>(at + p.offset));
    if (p.fixCrc && b[at + 5] >= 7) {
      size_t head = b[at + 5] | (b[at + 6] << 8);
      if (at + head <= b.size()) FixHeaderCrc(b, at);
    }
    EXPECT_FALSE(Extract(b, "x", &got)) << p.what;
  }

  // A stored entry whose sizes differ, and a main header that is damaged.
  Bytes stored = RawArchive({1, 2, 3}, 4, rar::Crc32(0, "\1\2\3", 3), 0x30);
  EXPECT_FALSE(Extract(stored, "x", &got));
  Bytes badMain(good);
  badMain[7 + 5] = 12;
  EXPECT_FALSE(Extract(badMain, "x", &got));
}

// Packed streams built bit by bit.
class Bits {
 public:
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) b_.push_back(0);
      if (i < 32 && ((v >> i) & 1)) b_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
      ++bits_;
    }
  }
  Bytes Done() const { return b_; }

 private:
  Bytes b_;
  size_t bits_ = 0;
};

// An LZ block header whose level code gives symbols 0..15 four bits each
// (level lengths 4 for those, 0 for 16..18 unless extra says otherwise).
void LevelHeader(Bits& b, int extraLevelLen = 0) {
  b.Put(0, 2);
  for (int i = 0; i < 19; ++i) b.Put(i < 16 ? 4 : extraLevelLen, 4);
}

// Format features the writer never uses: an LZ block, a two-channel multimedia
// block, then an LZ block whose code lengths are deltas against the previous
// table; the window is shared across the modes.
TEST(ExtractArchiveEntry, SwitchesModesAndReusesTablesBetweenBlocks) {
  Bits b;
  LevelHeader(b);  // LZ block: main 298 x 9 bits, distances 48 x 6, lengths 28 x 5
  for (int i = 0; i < 374; ++i) b.Put(i < 298 ? 9 : i < 346 ? 6 : 5, 4);
  b.Put('A', 9);
  b.Put('B', 9);
  b.Put(269, 9);  // new tables
  b.Put(2, 2);    // multimedia block, fresh tables
  b.Put(1, 2);    // two channels
  for (int i = 0; i < 19; ++i) b.Put(i < 16 ? 4 : 0, 4);
  for (int i = 0; i < 2 * 257; ++i) b.Put(9, 4);
  const uint8_t deltas[4] = {3, 250, 7, 1};
  for (uint8_t d : deltas) b.Put(d, 9);
  b.Put(256, 9);  // new tables, in channel 0's code
  b.Put(1, 2);    // LZ block, lengths relative to the last table (all 9 bits)
  for (int i = 0; i < 19; ++i) b.Put(i < 16 ? 4 : 0, 4);
  for (int i = 0; i < 374; ++i) b.Put(0, 4);
  b.Put(270, 9);  // a match of length 3 ...
  b.Put(4, 9);    // ... distance slot 4 (5 or 6) ...
  b.Put(1, 1);    // ... distance 6: back to 'A'
  b.Put(0, 32);

  Bytes want = {'A', 'B'};
  rar::AudioState state[2] = {};
  int channelDelta = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t pred = rar::AudioPredict(state[i % 2], channelDelta);
    want.push_back(rar::AudioUpdate(state[i % 2], channelDelta, pred, deltas[i]));
  }
  want.insert(want.end(), {'A', 'B', want[2]});
  Bytes archive = RawArchive(b.Done(), static_cast<uint32_t>(want.size()),
                             rar::Crc32(0, want.data(), want.size()));
  Bytes got;
  ASSERT_TRUE(Extract(archive, "x", &got));
  EXPECT_TRUE(got == want);

  // unar reads the same bytes out of it.
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  WriteAll(dir.Path() + "/modes.rar", archive);
  std::string cmd = std::string(kUnar) + " -q -D -o '" + dir.Path() + "/out' '" + dir.Path() +
                    "/modes.rar' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_TRUE(ReadAll(dir.Path() + "/out/x", &got));
  EXPECT_TRUE(got == want);
}

TEST(HostileArchive, BrokenCodesAndDistancesGiveZero) {
  Bytes got;
  auto fails = [&](const Bytes& packed, uint32_t unpSize) {
    return !Extract(RawArchive(packed, unpSize, 0), "x", &got);
  };
  {  // every level length 1: over-subscribed
    Bits b;
    b.Put(0, 2);
    for (int i = 0; i < 19; ++i) b.Put(1, 4);
    b.Put(0, 32);
    EXPECT_TRUE(fails(b.Done(), 10));
  }
  {  // every level length 0: nothing can be decoded
    Bits b;
    b.Put(0, 2);
    b.Put(0, 76);
    b.Put(0, 64);
    EXPECT_TRUE(fails(b.Done(), 10));
  }
  {  // a main code of 298 symbols all 8 bits long: over-subscribed
    Bits b;
    LevelHeader(b);
    for (int i = 0; i < 374; ++i) b.Put(i < 298 ? 8 : 0, 4);
    b.Put(0, 64);
    EXPECT_TRUE(fails(b.Done(), 10));
  }
  // Main code: literals 0..255 9 bits and 256..297 9 bits (a valid, incomplete
  // code), distance code 48 x 6 bits, length code 28 x 5 bits; the stream then
  // holds the symbols given.
  auto stream = [](const std::vector<std::pair<uint32_t, int>>& tail) {
    Bits b;
    LevelHeader(b);
    for (int i = 0; i < 374; ++i) b.Put(i < 298 ? 9 : i < 346 ? 6 : 5, 4);
    for (auto& t : tail) b.Put(t.first, t.second);
    b.Put(0, 32);
    return b.Done();
  };
  // A match at the very start reaches before the entry.
  EXPECT_TRUE(fails(stream({{270, 9}, {0, 6}}), 10));
  // An old-distance code before any match uses distance 0.
  EXPECT_TRUE(fails(stream({{'a', 9}, {257, 9}, {0, 5}}), 10));
  // A code in the unused part of the main code.
  EXPECT_TRUE(fails(stream({{0x1FF, 9}, {0x1FF, 9}}), 10));
  // Symbols run out before the declared size.
  EXPECT_TRUE(fails(stream({{'a', 9}, {'b', 9}}), 100000));
  {  // "repeat the previous length" as the first table symbol
    Bits b;
    LevelHeader(b, 4);  // 19 symbols of 4 bits: over-subscribed
    EXPECT_TRUE(fails(b.Done(), 10));
    Bits c;
    c.Put(0, 2);
    for (int i = 0; i < 19; ++i) c.Put(i < 13 ? 4 : 5, 4);  // 13 x 4 bits + 6 x 5 bits
    c.Put(29, 5);  // symbol 16: the five-bit codes start at 26 for symbol 13
    c.Put(0, 64);
    EXPECT_TRUE(fails(c.Done(), 10));
  }
  // A huge declared size against a tiny packed stream is refused before work.
  EXPECT_TRUE(fails(stream({{'a', 9}}), 0xFFFFFFF0u));
  // The same stream with the right size and CRC decodes.
  Bytes ok = stream({{'h', 9}, {'i', 9}});
  EXPECT_TRUE(Extract(RawArchive(ok, 2, rar::Crc32(0, "hi", 2)), "x", &got));
  EXPECT_TRUE(got == Bytes({'h', 'i'}));
}

}  // namespace
