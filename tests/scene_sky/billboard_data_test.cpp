// The billboard list: its packed and text files, the limits of the table, the
// vertex fill the renderer uploads and the screen-point pick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "portable/BillboardData.h"
#include "portable/FileBytes.h"
#include "portable/SceneRandom.h"

namespace {

// Loads lists built in memory into the global billboard table and checks what the readers, the
// writers, AddBillboard, the vertex fill and the pick make of them. The usual path runs from
// Record values through Packed, which lays out file bytes, to ReadBillboardFile, after which
// ExpectList or direct reads of Billboards compare the result. The table, its count and the
// selection are shared by the tests, so the fixture resets the count and selection before each
// one; the records themselves are not cleared.
struct Record {
  float x, y, z, size;
  int32_t type;
};

// The count is passed apart from the records so that a test can make the two disagree. The layout
// is a 4-byte count and 20 bytes a record, in the machine's own byte order: 159 records give 4 +
// 159 * 20 = 3184 bytes.
std::vector<uint8_t> Packed(const std::vector<Record>& records, int32_t count) {
  std::vector<uint8_t> out(4 + records.size() * 20);
  std::memcpy(out.data(), &count, 4);
  for (size_t i = 0; i < records.size(); ++i) {
    uint8_t* r = out.data() + 4 + i * 20;
    std::memcpy(r, &records[i].x, 4);
    std::memcpy(r + 4, &records[i].y, 4);
    std::memcpy(r + 8, &records[i].z, 4);
    std::memcpy(r + 12, &records[i].size, 4);
    std::memcpy(r + 16, &records[i].type, 4);
  }
  return out;
}

// Coordinates step by multiples of a quarter, which a float holds exactly, so ExpectList can
// compare with plain equality. Types alternate between 0 and 1, and sizes cycle through 30 to 79.
std::vector<Record> Forest(int n) {
  std::vector<Record> r;
  for (int i = 0; i < n; ++i) r.push_back({-500.0f + i * 3.25f, 40.0f + i, 120.5f - i * 0.75f, 30.0f + i % 50, i % 2});
  return r;
}

// A wrong count ends this helper before the loop indexes the table, but the calling test goes on,
// since ASSERT returns only from the function it stands in.
void ExpectList(const std::vector<Record>& want) {
  ASSERT_EQ(BillboardCount, int(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    const Billboard& b = Billboards[i];
    EXPECT_EQ(b.x, want[i].x) << i;
    EXPECT_EQ(b.y, want[i].y) << i;
    EXPECT_EQ(b.z, want[i].z) << i;
    EXPECT_EQ(b.size, want[i].size) << i;
    EXPECT_EQ(b.type, want[i].type) << i;
  }
}

// The process id keeps test processes that run at the same time from overwriting each other's
// files.
std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/billboard_test_" + std::to_string(long(getpid())) + "_" + name;
}

// The buffer from ReadWholeFile belongs to the caller, so it is copied into the string and then
// freed.
std::string Slurp(const std::string& path) {
  size_t n = 0;
  uint8_t* data = ReadWholeFile(path.c_str(), &n);
  std::string s(reinterpret_cast<char*>(data), n);
  std::free(data);
  return s;
}

class BillboardData : public ::testing::Test {
 protected:
  void SetUp() override {
    BillboardCount = 0;
    SelectedBillboard = -1;
  }
};

TEST_F(BillboardData, PackedFileLoadsEveryRecordAndDrawsPhaseThenAmplitude) {
  std::vector<Record> forest = Forest(159);
  std::vector<uint8_t> file = Packed(forest, 159);
  ASSERT_EQ(file.size(), 3184u);
  // Seeding again with 77 below replays the numbers the reader drew, which pins the order: the
  // first goes to the phase, the second to the amplitude. Draws of 0.5 and 0.5 would give 65 and
  // 17.5.
  SceneSrand(77);
  ASSERT_EQ(ReadBillboardFile(file.data(), file.size()), 0);
  ExpectList(forest);
  SceneSrand(77);
  float r1 = RandomUnit(), r2 = RandomUnit();
  EXPECT_FLOAT_EQ(Billboards[0].phase, 15 + 100 * r1);
  EXPECT_FLOAT_EQ(Billboards[0].amplitude, 10 + 15 * r2);
  for (int i = 0; i < BillboardCount; ++i) {
    EXPECT_GE(Billboards[i].phase, 15);
    EXPECT_LE(Billboards[i].phase, 115);
    EXPECT_GE(Billboards[i].amplitude, 10);
    EXPECT_LE(Billboards[i].amplitude, 25);
  }

  // A count of zero is a valid file, and it replaces the 159 records loaded above with an empty
  // list.
  std::vector<uint8_t> empty = Packed({}, 0);
  EXPECT_EQ(ReadBillboardFile(empty.data(), empty.size()), 0);
  EXPECT_EQ(BillboardCount, 0);
}

TEST_F(BillboardData, MalformedPackedFilesAreRefusedAndTheListKept) {
  std::vector<Record> kept = Forest(3);
  std::vector<uint8_t> good = Packed(kept, 3);
  ASSERT_EQ(ReadBillboardFile(good.data(), good.size()), 0);

  std::vector<uint8_t> full = Packed(Forest(kMaxBillboards), kMaxBillboards);
  std::vector<uint8_t> over = Packed(Forest(kMaxBillboards + 1), kMaxBillboards + 1);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  // The good file is 64 bytes, so the cut one has 63 and the longer one 65. A count of 3 over two
  // records asks for 64 bytes where 44 exist. The huge count times 20 wraps to -20 in 32 bits, so
  // a size check done in that width could let it pass.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"no count", {1, 0}},
      {"negative count", Packed({}, -1)},
      {"count above the table", over},
      {"count past the data", Packed(Forest(2), 3)},
      {"cut inside a record", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"bytes after the records", longer},
      {"huge count", Packed({}, 0x7FFFFFFF)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadBillboardFile(c.bytes.data(), c.bytes.size()), kBillboardFail) << c.what;
    ExpectList(kept);
  }
  EXPECT_EQ(ReadBillboardFile(nullptr, 0), kBillboardFail);
  ExpectList(kept);
  // The full table loads last because success replaces the kept list that the cases above compare
  // against.
  EXPECT_EQ(ReadBillboardFile(full.data(), full.size()), 0);
  EXPECT_EQ(BillboardCount, kMaxBillboards);
}

TEST_F(BillboardData, BothFilesRoundTrip) {
  // The values exercise the text format: six significant digits shorten -123.456789 to -123.457,
  // and 5e6 is written with an exponent. The packed file keeps the exact bits, hence the byte
  // comparison there.
  std::vector<Record> forest = {{-123.456789f, 45.5f, 1e-3f, 77.25f, 1}, {5e6f, -0.5f, 600, 5, 0}, {1, 2, 3, 4, 7}};
  std::vector<uint8_t> file = Packed(forest, 3);
  ASSERT_EQ(ReadBillboardFile(file.data(), file.size()), 0);

  std::string packed = TempPath("list.ebl"), text = TempPath("list.txt");
  ASSERT_EQ(WriteBillboardFile(packed.c_str()), 0);
  EXPECT_EQ(Slurp(packed), std::string(file.begin(), file.end()));
  ASSERT_EQ(WriteBillboardText(text.c_str()), 0);
  EXPECT_EQ(Slurp(text), "3\r\n-123.457 45.5 0.001 77.25 1\r\n5e+06 -0.5 600 5 0\r\n1 2 3 4 7\r\n");

  // Emptied first, so the three records counted below must come from the text reader and not from
  // the packed load.
  BillboardCount = 0;
  std::string s = Slurp(text);
  ASSERT_EQ(ReadBillboardText(s.data(), s.size()), 0);
  ASSERT_EQ(BillboardCount, 3);
  EXPECT_FLOAT_EQ(Billboards[0].x, -123.457f);
  EXPECT_EQ(Billboards[1].x, 5e6f);
  EXPECT_EQ(Billboards[2].type, 7);
  EXPECT_GE(Billboards[2].phase, 15);

  EXPECT_EQ(WriteBillboardFile("/nonexistent-dir/list.ebl"), kBillboardFail);
  EXPECT_EQ(WriteBillboardText("/nonexistent-dir/list.txt"), kBillboardFail);
  size_t n = 0;
  EXPECT_EQ(ReadWholeFile("/nonexistent-dir/list.txt", &n), nullptr);
  std::remove(packed.c_str());
  std::remove(text.c_str());
}

TEST_F(BillboardData, MalformedTextListsAreRefusedAndTheListKept) {
  // The tab between the two records shows that a record need not start on its own line.
  std::string good = "2\n1 2 3 4 0\t5 6 7 8 1\n";
  ASSERT_EQ(ReadBillboardText(good.data(), good.size()), 0);
  // The rows match the count here, so the refusal comes from the number of records and not from
  // missing data.
  std::string over = "3001\n";
  for (int i = 0; i < 3001; ++i) over += "1 2 3 4 0\n";
  const char* cases[] = {
      "",   "x\n",          "-1\n",           "2\n1 2 3 4 0\n",  "1\n1 2 3 4\n", "1\n1 2 three 4 0\n",
      "1\n1 2 3 4 0.5\n", "1\n1 2 3 4 0 9\n", "1\n1 2 3 4 99999999999999999999\n",
  };
  for (const char* c : cases) {
    EXPECT_EQ(ReadBillboardText(c, std::strlen(c)), kBillboardFail) << c;
    EXPECT_EQ(BillboardCount, 2);
    EXPECT_EQ(Billboards[1].x, 5);
  }
  EXPECT_EQ(ReadBillboardText(over.data(), over.size()), kBillboardFail);
  EXPECT_EQ(BillboardCount, 2);
}

TEST_F(BillboardData, AddSelectsTheNewBillboardUntilTheTableIsFull) {
  // Set beforehand to show that AddBillboard leaves the slot's amplitude alone; it draws only a
  // phase, from 0 to 50 instead of the loaders' 15 to 115.
  Billboards[0].amplitude = 12.5f;
  ASSERT_EQ(AddBillboard(1, 2, 3, 40, 1), 0);
  EXPECT_EQ(BillboardCount, 1);
  EXPECT_EQ(SelectedBillboard, 0);
  EXPECT_GE(Billboards[0].phase, 0);
  EXPECT_LE(Billboards[0].phase, 50);
  EXPECT_EQ(Billboards[0].amplitude, 12.5f);
  EXPECT_EQ(Billboards[0].size, 40);

  // Raising the count directly leaves one free slot without adding thousands of records. The next
  // add takes it, and the one after fails with count and selection unchanged.
  BillboardCount = kMaxBillboards - 1;
  EXPECT_EQ(AddBillboard(9, 9, 9, 9, 0), 0);
  EXPECT_EQ(SelectedBillboard, kMaxBillboards - 1);
  EXPECT_EQ(AddBillboard(8, 8, 8, 8, 0), kBillboardFail);
  EXPECT_EQ(BillboardCount, kMaxBillboards);
  EXPECT_EQ(SelectedBillboard, kMaxBillboards - 1);
}

// Two triangles share the diagonal from (1, -1.5) to (-1, 0.5). The quad reaches 1.5 below the
// centre and 0.5 above it, and v runs against y, 0.9 at the foot and 0.1 at the top.
const BillboardCorner kCorners[6] = {{-1, -1.5f, 0, 0.1f, 0.9f}, {-1, 0.5f, 0, 0.1f, 0.1f}, {1, -1.5f, 0, 0.9f, 0.9f},
                                     {1, 0.5f, 0, 0.9f, 0.1f},   {1, -1.5f, 0, 0.9f, 0.9f}, {-1, 0.5f, 0, 0.1f, 0.1f}};

TEST_F(BillboardData, FillWritesSixVerticesPerBillboardOfTheType) {
  std::vector<Record> forest = {{1, 2, 3, 5, 0}, {4, 5, 6, 5.5f, 1}, {7, 8, 9, 60, 0}, {0, 0, 0, 1, 2}, {3, 3, 3, 2, 0}};
  std::vector<uint8_t> file = Packed(forest, 5);
  ASSERT_EQ(ReadBillboardFile(file.data(), file.size()), 0);
  // The selection is an index into the table, not into the filled output: record 2 is the second
  // billboard of type 0, so the other colour is expected at vertices 6 to 11.
  SelectedBillboard = 2;
  std::vector<BillboardVertex> out(30);
  ASSERT_EQ(FillBillboardVertices(0, kCorners, out.data(), 30), 3);
  const int order[3] = {0, 2, 4};
  for (int b = 0; b < 3; ++b) {
    const Record& r = forest[order[b]];
    for (int k = 0; k < 6; ++k) {
      const BillboardVertex& v = out[b * 6 + k];
      EXPECT_EQ(v.corner[0], kCorners[k].x);
      EXPECT_EQ(v.corner[1], kCorners[k].y);
      EXPECT_EQ(v.u, kCorners[k].u);
      EXPECT_EQ(v.v, kCorners[k].v);
      EXPECT_EQ(v.centre[0], r.x);
      EXPECT_EQ(v.centre[2], r.z);
      EXPECT_EQ(v.size, r.size);
      EXPECT_EQ(v.colour, order[b] == 2 ? 0x46FF4B4Bu : 0x46FFFFFFu);
      EXPECT_EQ(v.sway, out[b * 6].sway);  // one factor per billboard
    }
  }
  // Size 5 keeps its random factor, above 5 the factor is 0.15.
  EXPECT_GE(out[0].sway, 0.75f);
  EXPECT_LE(out[0].sway, 1.0f);
  EXPECT_EQ(out[6].sway, 0.15f);
  // The result counts billboards, not vertices, and each call fills from the start of the buffer,
  // so out[0] now belongs to the record of size 5.5.
  EXPECT_EQ(FillBillboardVertices(1, kCorners, out.data(), 30), 1);
  EXPECT_EQ(out[0].sway, 0.15f);
  EXPECT_EQ(FillBillboardVertices(3, kCorners, out.data(), 30), 0);
  // Never past the room given.
  std::vector<BillboardVertex> small(13);
  // Only whole billboards are written: 13 vertices hold two of six, with one left over, and 5 hold
  // none.
  EXPECT_EQ(FillBillboardVertices(0, kCorners, small.data(), 13), 2);
  EXPECT_EQ(FillBillboardVertices(0, kCorners, small.data(), 5), 0);
}

TEST_F(BillboardData, PickTakesTheLastBoxStrictlyHoldingThePoint) {
  // An orthographic-like transform: x, y pass through, z and w from the depth.
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Records 2 and 3 have size 2 and would span x -50 to 150, covering the whole viewport, but
  // their depths of -1 and 0 keep them from being picked. The points (5, 5) and (95, 78) lie in
  // those two alone and give -1.
  std::vector<Record> forest = {{0, 0, 0.5f, 0.5f, 0}, {0.25f, 0, 0.5f, 0.5f, 1}, {0, 0, -1, 2, 0}, {0, 0, 0, 2, 0}};
  std::vector<uint8_t> file = Packed(forest, 4);
  ASSERT_EQ(ReadBillboardFile(file.data(), file.size()), 0);
  // Viewport 101 x 81: half sizes 50 and 40 in integer division. Billboard 0
  // spans x 25..75, y 20..60; billboard 1 x 37.5..87.5.
  struct Case {
    float x, y;
    int want;
  } cases[] = {{30, 40, 0}, {50, 40, 1}, {80, 40, 1}, {25, 40, -1}, {75.0f + 12.5f, 40, -1},
               {50, 20, -1}, {50, 60, -1}, {50, 59.9f, 1}, {5, 5, -1}, {95, 78, -1}};
  for (const Case& c : cases) {
    // No case expects 7, so a pick that handed back the old selection would fail.
    SelectedBillboard = 7;
    EXPECT_EQ(PickBillboardAt(m, 101, 81, c.x, c.y), c.want) << c.x << "," << c.y;
  }
}

}  // namespace
