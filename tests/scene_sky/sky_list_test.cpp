// The sky box's set lists, text and packed: names land on the right faces, and
// lists past the limits are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "portable/SkyList.h"

namespace {

// Builds a packed list: the count's four bytes in the machine's own order, then each name followed
// by a zero byte. The count is not checked against the names, which lets the tests build lists
// that disagree with themselves.
std::vector<uint8_t> Packed(int32_t count, const std::vector<std::string>& names) {
  std::vector<uint8_t> out(4);
  std::memcpy(out.data(), &count, 4);
  for (const std::string& n : names) {
    out.insert(out.end(), n.begin(), n.end());
    out.push_back(0);
  }
  return out;
}

// Face order: 0 down, 1 up, 2 front, 3 left, 4 right, 5 back.
void ExpectFaces(const SkyListNames& l, int set, const char* down, const char* up, const char* front,
                 const char* left, const char* right, const char* back) {
  EXPECT_STREQ(l.names[set][0], down);
  EXPECT_STREQ(l.names[set][1], up);
  EXPECT_STREQ(l.names[set][2], front);
  EXPECT_STREQ(l.names[set][3], left);
  EXPECT_STREQ(l.names[set][4], right);
  EXPECT_STREQ(l.names[set][5], back);
}

TEST(SkyList, NamesGoToFrontBackLeftRightUpDown) {
  SkyListNames l;
  // Mixes CRLF, space, tab and newline as separators. The names come as front, back, left, right,
  // up, down, so "a" lands at index 2 and "f" at index 0.
  std::string text = "1\r\na b\tc\nd e f\n";
  ASSERT_TRUE(ParseSkyListText(text.data(), text.size(), &l));
  EXPECT_EQ(l.setCount, 1);
  ExpectFaces(l, 0, "f", "e", "a", "c", "d", "b");

  // The second set ends in an empty name, stored as a lone zero byte; it must still count as the
  // down face.
  std::vector<uint8_t> packed = Packed(2, {"a", "b", "c", "d", "e", "f", "Texture/ft.jpg", "bk", "lf", "rt", "up", ""});
  ASSERT_TRUE(ParseSkyListPacked(packed.data(), packed.size(), &l));
  EXPECT_EQ(l.setCount, 2);
  ExpectFaces(l, 0, "f", "e", "a", "c", "d", "b");
  ExpectFaces(l, 1, "", "up", "Texture/ft.jpg", "lf", "rt", "bk");

  std::string none = "0";
  ASSERT_TRUE(ParseSkyListText(none.data(), none.size(), &l));
  EXPECT_EQ(l.setCount, 0);
}

TEST(SkyList, ListsPastTheLimitsAreRefused) {
  // The longest accepted name and one character too many, tried with both readers.
  const std::string n127(127, 'n'), n128(128, 'n');
  std::vector<std::string> six = {"a", "b", "c", "d", "e", "f"};
  std::vector<std::string> sixty;
  // Eleven sets of six make 66 names, so the packed list of 11 is complete and only its count can
  // get it refused.
  for (int i = 0; i < 11; ++i) sixty.insert(sixty.end(), six.begin(), six.end());

  SkyListNames l;
  std::string longest = "1 " + n127 + " b c d e f";
  ASSERT_TRUE(ParseSkyListText(longest.data(), longest.size(), &l));
  EXPECT_EQ(std::string(l.names[0][2]), n127);
  std::vector<uint8_t> packedLongest = Packed(1, {n127, "b", "c", "d", "e", "f"});
  ASSERT_TRUE(ParseSkyListPacked(packedLongest.data(), packedLongest.size(), &l));

  const std::string texts[] = {"", "x", "-1", "11 " + std::string(66 * 2, ' '), "1 a b c d e", "1 " + n128 + " b c d e f",
                               "1x a b c d e f"};
  // Also complete, with 66 names, unlike the "11" entry above that holds only spaces after its
  // count.
  std::string eleven = "11";
  for (int i = 0; i < 66; ++i) eleven += " n";
  std::vector<std::vector<uint8_t>> packed = {
      {1, 0, 0},
      Packed(-1, {}),
      Packed(11, sixty),
      Packed(1, {"a", "b", "c", "d", "e"}),
      Packed(1, {n128, "b", "c", "d", "e", "f"}),
  };
  std::vector<uint8_t> unterminated = Packed(1, six);
  // Removes the zero after "f", leaving a list that is valid except for its last name's end.
  unterminated.pop_back();
  packed.push_back(unterminated);

  // Marker values: a refused list must leave the caller's earlier count and names as they were.
  SkyListNames before;
  before.setCount = 3;
  std::strcpy(before.names[0][2], "kept");
  for (const std::string& t : texts) {
    // Reset for each text, so that one failed case cannot spoil the next.
    l = before;
    EXPECT_FALSE(ParseSkyListText(t.data(), t.size(), &l)) << t;
    EXPECT_EQ(l.setCount, 3);
    EXPECT_STREQ(l.names[0][2], "kept");
  }
  l = before;
  EXPECT_FALSE(ParseSkyListText(eleven.data(), eleven.size(), &l));
  for (const std::vector<uint8_t>& p : packed) {
    l = before;
    EXPECT_FALSE(ParseSkyListPacked(p.data(), p.size(), &l));
    EXPECT_EQ(l.setCount, 3);
  }
}

}  // namespace
