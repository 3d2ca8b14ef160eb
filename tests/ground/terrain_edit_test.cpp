// The terrain editor's operations on the grid: text form, brushes, the
// selection and its stamp, slots, and lifting a segment over the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portable/TerrainEdit.h"
#include "terrain_fixture.h"

namespace {

// Level ground, for the tests where only names, slots or selection count and the heights do not.
float Flat(float, float) { return 0.0f; }

// Values the text form keeps exactly: each passed once through six digits.
TerrainFile SixDigitFile() {
  TerrainFile f = LatticeFile(5, 4, 1200, 900, {"Ground.jpg", "Rock.jpg"},
                              [](float x, float z) { return 33.8f + 0.0123f * x - 0.031f * z; });
  // A height computed in float can differ in its last bits from the float nearest to its six-digit
  // form. Printing and reading each value once removes that difference, so a later text pass gives
  // back the same bits.
  for (TerrainGridPoint& p : f.points) {
    for (float* v : {&p.x, &p.y, &p.z}) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", double(*v));
      *v = std::strtof(buf, nullptr);
    }
  }
  // With 5 columns these are columns 2 and 3 of row 1. They give the file slots 2 and 0 besides
  // the lattice's slot 1, so a round trip carries the unnamed slot too.
  f.points[7].texture = 2;
  f.points[8].texture = 0;
  return f;
}

TEST(TerrainTextTest, WritesTheLayout) {
  TerrainFile f = LatticeFile(2, 2, 10, 20, {"g.jpg"}, [](float x, float) { return x == 5 ? 1.5f : 0.0f; });
  std::string text;
  ASSERT_TRUE(EncodeTerrainText(f, &text));
  // The header holds the name count, the names, sizeX, sizeZ, columns and rows, one to a line.
  // Each grid row follows on one line as slot, x, y, z per point, with a space after every number
  // and a blank line after the row.
  EXPECT_EQ(text,
            "1\r\ng.jpg\r\n10\r\n20\r\n2\r\n2\r\n"
            "1 -5 0 10 1 5 1.5 10 \r\n\r\n"
            "1 -5 0 -10 1 5 1.5 -10 \r\n\r\n");
  // Exponents have two digits whatever the runtime prints.
  f.points[0].y = 1e-7f;
  ASSERT_TRUE(EncodeTerrainText(f, &text));
  EXPECT_NE(text.find(" 1e-07 "), std::string::npos);
}

TEST(TerrainTextTest, RoundTripsWithTheBinaryForm) {
  const TerrainFile f = SixDigitFile();
  const std::vector<uint8_t> binary = EncodeTerrainFile(f);
  TerrainFile read;
  ASSERT_TRUE(ParseTerrainFile(binary.data(), binary.size(), &read));
  std::string text;
  ASSERT_TRUE(EncodeTerrainText(read, &text));
  TerrainFile back;
  ASSERT_TRUE(ParseTerrainText(text.data(), text.size(), &back));
  // Comparing the encoded bytes covers every stored field at once. It holds only because the
  // heights and positions already went through six digits.
  EXPECT_EQ(EncodeTerrainFile(back), binary) << "binary -> text -> binary";
  std::string again;
  ASSERT_TRUE(EncodeTerrainText(back, &again));
  EXPECT_EQ(again, text) << "text -> binary -> text";
  // Any grid comes back to six significant digits; line breaks do not matter.
  TerrainFile full = LatticeFile(4, 4, 1200, 1200, {"Ground.jpg"}, [](float x, float z) { return 0.1f * x + z / 3; });
  ASSERT_TRUE(EncodeTerrainText(full, &text));
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  ASSERT_TRUE(ParseTerrainText(text.data(), text.size(), &back));
  for (size_t i = 0; i < full.points.size(); ++i) {
    // Six significant digits leave a relative error of at most 5e-6 (0.5 in 100000), so 1e-5 has
    // room to spare. The added 1e-6 keeps the tolerance above zero for coordinates that are 0.
    EXPECT_NEAR(back.points[i].x, full.points[i].x, std::fabs(full.points[i].x) * 1e-5 + 1e-6);
    EXPECT_NEAR(back.points[i].y, full.points[i].y, std::fabs(full.points[i].y) * 1e-5 + 1e-6);
    // The text has no field for the shade, so the reader fills in full brightness.
    EXPECT_EQ(back.points[i].shade, 255);
  }
}

TEST(TerrainTextTest, RefusesWhatItCannotReadBack) {
  std::string text = "unchanged";
  // The text is split at white space: a name containing some would read back as two tokens and an
  // empty one as none, shifting every value after it.
  for (const char* name : {"two words.jpg", "tab\t.jpg", "", "line\r\n.jpg"}) {
    TerrainFile f = LatticeFile(2, 2, 10, 10, {name}, Flat);
    EXPECT_FALSE(EncodeTerrainText(f, &text)) << name;
  }
  // The reader refuses a name of 128 characters as well, so the writer must not produce one.
  TerrainFile longName = LatticeFile(2, 2, 10, 10, {std::string(128, 'n')}, Flat);
  EXPECT_FALSE(EncodeTerrainText(longName, &text));
  EXPECT_EQ(text, "unchanged");
}

TEST(TerrainTextTest, RefusesMalformedText) {
  const std::string good = "1\r\ng.jpg\r\n10\r\n10\r\n2\r\n2\r\n1 -5 0 5 1 5 0 5 \r\n\r\n1 -5 0 -5 0 5 0 -5 \r\n\r\n";
  TerrainFile ok;
  ASSERT_TRUE(ParseTerrainText(good.data(), good.size(), &ok));
  // Every cut at a token boundary before the last token is missing data.
  const size_t last = good.find_last_not_of(" \r\n");
  // The cut keeps the first `at` characters: 0 gives an empty text, 3 leaves just the name count
  // and its line break. The last cut drops only the final -5.
  for (size_t at = 0; at <= last; ++at) {
    if (at > 0 && good[at - 1] != ' ' && good[at - 1] != '\n') continue;
    TerrainFile f;
    // A marker value: a failed parse must leave the caller's file untouched.
    f.columns = 77;
    EXPECT_FALSE(ParseTerrainText(good.data(), at, &f)) << at;
    EXPECT_EQ(f.columns, 77);
  }
  // One name allows slots 0 and 1, so slot 2 is already too high. 65536 x 65536 is 2^32 points,
  // which wraps to 0 in 32 bits, so such a product could not be used to judge the size.
  const char* bad[] = {
      "1 g.jpg 10 10 2 2 1 -5 0 5 1 5 0 5 1 -5 0 -5 0 5 0 -5 7",     // a token left over
      "1 g.jpg 10 10 2 2 1 -5 0 5 1 5 0 5 1 -5 0 -5 2 5 0 -5",       // slot past the names
      "1 g.jpg 10 10 2 2 1 -5 0 5 1 5 0 5 1 -5 0 -5 -1 5 0 -5",      // negative slot
      "1 g.jpg 10 10 2 2 1 -5 nan 5 1 5 0 5 1 -5 0 -5 0 5 0 -5",     // height not a number
      "1 g.jpg 10 10 2 2 1 -5 0x 5 1 5 0 5 1 -5 0 -5 0 5 0 -5",      // a number with junk
      "1 g.jpg 10 10 2 2 1.5 -5 0 5 1 5 0 5 1 -5 0 -5 0 5 0 -5",     // slot not an integer
      "1 g.jpg 0 10 2 2 1 -5 0 5 1 5 0 5 1 -5 0 -5 0 5 0 -5",        // sizeX 0
      "1 g.jpg 10 10 1 2 1 -5 0 5 1 5 0 5",                          // one column
      "1 g.jpg 10 10 65536 65536 1 -5 0 5",                          // a grid the text cannot hold
      "1 g.jpg 10 10 99999999999 2 1 -5 0 5",                        // columns beyond int
      "50 g.jpg 10 10 2 2",                                          // too many names
      "-1 10 10 2 2",                                                // negative name count
  };
  for (const char* b : bad) {
    TerrainFile f;
    EXPECT_FALSE(ParseTerrainText(b, std::strlen(b), &f)) << b;
  }
  const std::string longName = "1 " + std::string(128, 'n') + " 10 10 2 2 1 -5 0 5 1 5 0 5 1 -5 0 -5 0 5 0 -5";
  EXPECT_FALSE(ParseTerrainText(longName.data(), longName.size(), &ok));
}

TEST(TerrainBrushTest, ReadsBrushesAllOrNothing) {
  // The brush count comes first, then for each brush its size and size x size pairs of weight and
  // flag. The second brush here has 9 pairs, and its seventh starts with 0.25.
  const char good[] = "2\n1 0.5 1\n3  1 1 0.5 0 1 1  1 1 1 1 1 1  0.25 1 1 1 0 0\n";
  std::vector<TerrainBrush> b;
  ASSERT_TRUE(ParseBrushes(good, sizeof good - 1, &b));
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].size, 1);
  EXPECT_EQ(b[0].half, 0);
  EXPECT_FLOAT_EQ(b[0].cells[0].weight, 0.5f);
  EXPECT_EQ(b[1].half, 1);
  EXPECT_EQ(b[1].cells[1].flag, 0);
  EXPECT_FLOAT_EQ(b[1].cells[6].weight, 0.25f);
  // The last entry announces size 2, which needs 8 numbers, and brings 7.
  const char* bad[] = {"2 1 0.5 1", "1 0", "1 65", "-1", "1 1 0.5", "1 1 0.5 1 9", "1 1 x 1", "1 2 1 1 1 1 1 1 1"};
  for (const char* t : bad) {
    // Starts from the two good brushes, so that a refusal which cleared or partly filled the list
    // would show.
    std::vector<TerrainBrush> kept = b;
    EXPECT_FALSE(ParseBrushes(t, std::strlen(t), &kept)) << t;
    EXPECT_EQ(kept.size(), 2u);
  }
}

TerrainBrush SquareBrush(int size) {
  TerrainBrush b;
  b.size = size;
  b.half = int(size * 0.5);
  // The weight names its cell: column 2 of row 1 weighs 12. Cells are stored row by row, so that
  // one is cell 5 of a 3 x 3 brush.
  for (int j = 0; j < size; ++j)
    for (int i = 0; i < size; ++i) b.cells.push_back(TerrainBrushCell{(i + j) % 2, float(i + 10 * j)});
  return b;
}

TEST(TerrainSelectionTest, BrushStampsInsideTheGridAndTheRoom) {
  // The vector's size is the room and `count` the part in use. 100 entries are plenty here, so
  // only the grid's edge limits the stamp.
  std::vector<TerrainSelectedPoint> sel(4 * 5 * 5);
  int count = 0;
  ASSERT_TRUE(SelectPoint(&sel, &count, 5, 5, 0, 0));
  StampBrush(&sel, &count, 5, 5, SquareBrush(3));
  ASSERT_EQ(count, 4);
  // Offsets i (outer) and j from 1 to 2 land inside: cells i + 3 j.
  const int expect[4][3] = {{0, 0, 4}, {0, 1, 7}, {1, 0, 5}, {1, 1, 8}};
  // The centre cell 4 lands on the point already selected and gives it weight 11 instead of adding
  // it twice. Cell 5 lands on column 1, row 0 with weight 12 and flag 1.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(sel[k].column, expect[k][0]);
    EXPECT_EQ(sel[k].row, expect[k][1]);
    const int cell = expect[k][2];
    EXPECT_FLOAT_EQ(sel[k].weight, float(cell % 3 + 10 * (cell / 3)));
    EXPECT_EQ(sel[k].flag, (cell % 3 + cell / 3) % 2);
  }
  // A brush larger than the selection's room stops at the room.
  std::vector<TerrainSelectedPoint> small(6);
  count = 0;
  SelectPoint(&small, &count, 40, 40, 20, 20);
  // All 81 cells fall inside the grid, on columns and rows 16 to 24, so only the room for 6 can
  // stop the stamp.
  StampBrush(&small, &count, 40, 40, SquareBrush(9));
  EXPECT_EQ(count, 6);
  // Without a selection, or with a broken brush, nothing happens.
  count = 0;
  StampBrush(&small, &count, 40, 40, SquareBrush(3));
  EXPECT_EQ(count, 0);
  count = 1;
  // The size still promises 9 cells while 8 are stored; reading by size alone would run past the
  // end.
  TerrainBrush broken = SquareBrush(3);
  broken.cells.pop_back();
  StampBrush(&small, &count, 40, 40, broken);
  EXPECT_EQ(count, 1);
}

TEST(TerrainSelectionTest, SelectMovePaint) {
  TerrainFile f = LatticeFile(3, 3, 20, 20, {"a.jpg", "b.jpg"}, Flat);
  std::vector<TerrainSelectedPoint> sel(4);
  int count = 0;
  EXPECT_TRUE(SelectPoint(&sel, &count, 3, 3, 1, 1));
  EXPECT_FALSE(SelectPoint(&sel, &count, 3, 3, 1, 1)) << "already selected";
  EXPECT_FALSE(SelectPoint(&sel, &count, 3, 3, 3, 0)) << "outside";
  EXPECT_TRUE(SelectPoint(&sel, &count, 3, 3, 2, 2));
  // Flag 0 exempts a point from painting but not from moving: point 8 still goes from x 10 to 11.
  sel[1].flag = 0;
  MoveSelectedPoints(&f.points, 3, 3, sel, count, 1, 2, 3);
  EXPECT_FLOAT_EQ(f.points[4].y, 2);
  EXPECT_FLOAT_EQ(f.points[8].x, 11);
  PaintSelectedPoints(&f.points, 3, 3, sel, count, 2);
  EXPECT_EQ(f.points[4].texture, 2);
  EXPECT_EQ(f.points[8].texture, 1) << "flag 0 is not painted";
  EXPECT_TRUE(SelectPoint(&sel, &count, 3, 3, 0, 0));
  EXPECT_TRUE(SelectPoint(&sel, &count, 3, 3, 0, 1));
  EXPECT_FALSE(SelectPoint(&sel, &count, 3, 3, 0, 2)) << "no room";
}

TEST(TerrainSlotTest, StepAndDelete) {
  struct Step {
    int current, count, next, previous;
  };
  // Stepping runs through the named slots 1 to count - 1 and skips slot 0, so with 4 slots the one
  // after 3 is 1. With no named slot the answer is still 1.
  for (const Step& s : {Step{1, 4, 2, 3}, Step{2, 4, 3, 1}, Step{3, 4, 1, 2}, Step{1, 1, 1, 1}, Step{1, 2, 1, 1}}) {
    EXPECT_EQ(NextTextureSlot(s.current, s.count), s.next) << s.current << " of " << s.count;
    EXPECT_EQ(PreviousTextureSlot(s.current, s.count), s.previous) << s.current << " of " << s.count;
  }
  std::vector<TerrainGridPoint> pts(4);
  for (int i = 0; i < 4; ++i) pts[i].texture = i;
  int count = 4, current = 2;
  // Slots from the deleted one upward move down by one, and none ends below 1: 0, 1, 2, 3 become
  // 1, 1, 1, 2. The current slot steps back from 2 to 1.
  ASSERT_TRUE(DeleteTextureSlot(&pts, &count, &current));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(current, 1);
  EXPECT_EQ(pts[0].texture, 1);
  EXPECT_EQ(pts[1].texture, 1);
  EXPECT_EQ(pts[2].texture, 1);
  EXPECT_EQ(pts[3].texture, 2);
  // The last named slot stays; out-of-range slots are refused.
  count = 2;
  current = 1;
  EXPECT_FALSE(DeleteTextureSlot(&pts, &count, &current));
  count = 3;
  for (int bad : {0, 3, -1}) {
    current = bad;
    EXPECT_FALSE(DeleteTextureSlot(&pts, &count, &current));
    EXPECT_EQ(count, 3);
  }
}

TEST(TerrainClearanceTest, LiftsOverTheColumnLines) {
  // Column 1 (x 0) is a ridge at height 10.
  TerrainFile f = LatticeFile(3, 3, 20, 20, {"g.jpg"}, [](float x, float) { return x == 0 ? 10.0f : 0.0f; });
  const TerrainGeometry g = GeometryOf(f);
  struct Case {
    const char* what;
    float x1, y1, z1, x2, y2, z2;
    float lift;
  };
  // The column lines lie at x -10, 0 and 10. A segment at height 2 over the ridge of 10 needs 8;
  // the rising one is at 0 + 20 * 9 / 18 = 10 there and needs nothing. No lift is expected unless
  // x2 is greater than x1.
  const Case cases[] = {
      {"over the ridge", -9, 2, 0, 9, 2, 0, 8},
      {"rising across it", -9, 0, 0, 9, 20, 0, 10 - (0 + 20 * 9.0f / 18)},
      {"above the ridge", -9, 12, 0, 9, 12, 0, 0},
      {"x2 before x1", 9, 2, 0, -9, 2, 0, 0},
      {"along z (x1 == x2)", 0, 2, -9, 0, 2, 9, 0},
      {"zero length", 0, 2, 0, 0, 2, 0, 0},
      {"ends between column lines", 1, 2, 0, 9, 2, 0, 0},
  };
  for (const Case& c : cases) {
    float y1 = c.y1, y2 = c.y2;
    // Both ends rise by the same amount, so the segment keeps its slope.
    ClearSegment(g, c.x1, &y1, c.z1, c.x2, &y2, c.z2);
    EXPECT_NEAR(y1 - c.y1, c.lift, 1e-4) << c.what;
    EXPECT_NEAR(y2 - c.y2, c.lift, 1e-4) << c.what;
  }
  float y1 = 2, y2 = 2;
  ClearSegment(TerrainGeometry(), -9, &y1, 0, 9, &y2, 0);
  EXPECT_EQ(y1, 2);
}

TEST(TerrainUvTest, CornersTakeTheGivenCoordinates) {
  TerrainFile f = LatticeFile(3, 3, 20, 20, {"g.jpg"}, Flat);
  f.points[4].shade = 0x40;  // (1, 1)
  const TerrainGeometry g = GeometryOf(f);
  TerrainVertex v[3];
  // The column picks u and the row picks v: corner (0,1) takes the first u, 0.1, and the second v,
  // 0.4.
  TerrainUvTriangle(g, TerrainHalf::B, v, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f);  // (0,1), (0,0), (1,1)
  EXPECT_FLOAT_EQ(v[0].u, 0.1f);
  EXPECT_FLOAT_EQ(v[0].v, 0.4f);
  EXPECT_FLOAT_EQ(v[1].u, 0.1f);
  EXPECT_FLOAT_EQ(v[1].v, 0.2f);
  EXPECT_FLOAT_EQ(v[2].u, 0.3f);
  EXPECT_FLOAT_EQ(v[2].v, 0.4f);
  // The point's shade is repeated in red, green and blue under full alpha.
  EXPECT_EQ(v[2].colour, 0xFF404040u);
  EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
  TerrainUvTriangle(g, TerrainHalf::D, v, 1, 1, 0, 0, 1, 1);  // (1,2), (2,1), (2,2)
  EXPECT_FLOAT_EQ(v[0].x, 0);
  EXPECT_FLOAT_EQ(v[0].u, 0);
  EXPECT_FLOAT_EQ(v[0].v, 1);
  EXPECT_FLOAT_EQ(v[1].u, 1);
  EXPECT_FLOAT_EQ(v[1].v, 0);
}

}  // namespace
