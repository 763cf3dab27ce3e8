#include "log/note_names.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The table follows one rule: for octave 0, 1, 2, ... the twelve pitch
// classes, each the letter, the octave number, then "#" for the sharp classes.
TEST(NoteNamesTest, EveryEntryFollowsTheNamingRule) {
  const char* const letters[12] = {"C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"};
  const bool sharp[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
  std::size_t longest = 0;
  for (int index = 0; index < kNoteNameEntries; ++index) {
    const std::string expected = std::string(letters[index % 12]) + std::to_string(index / 12) +
                                 (sharp[index % 12] ? "#" : "");
    EXPECT_STREQ(NoteNames[index], expected.c_str()) << "index " << index;
    longest = std::max(longest, std::strlen(NoteNames[index]));
  }
  EXPECT_EQ(longest, kLongestNoteName);
}

TEST(NoteNamesTest, LandmarkEntries) {
  EXPECT_STREQ(NoteNames[0], "C0");
  EXPECT_STREQ(NoteNames[40], "E3");
  EXPECT_STREQ(NoteNames[57], "A4");
  EXPECT_STREQ(NoteNames[127], "G10");
  EXPECT_STREQ(NoteNames[128], "G10#");
  EXPECT_STREQ(NoteNames[131], "B10");
}

struct LookupCase {
  const char* text;
  std::size_t length;
  int index;
};

// clang-format off
const LookupCase kLookupCases[] = {
    {"C0", 2, 0},      {"C0#", 3, 1},     {"E3", 2, 40},     {"A4", 2, 57},     {"B9", 2, 119},
    {"C10", 3, 120},   {"C10#", 4, 121},  {"G10", 3, 127},
    {"E3 | -20", 2, 40},  // only the first `length` characters are compared
    {"A4#|", 3, 58},
    {"G10#", 4, -1},   // past the searchable entries
    {"A10", 3, -1},    {"B10", 3, -1},    {"e3", 2, -1},     {"E3 ", 3, -1},    {"E", 1, -1},
    {"", 0, -1},       {"E3", 0, -1},     {"E03", 3, -1},    {"C#0", 3, -1},    {"A4#x", 4, -1},
    {"E3#", 3, -1},    {"B3#", 3, -1},    {"E#3", 3, -1},    {"A99", 3, -1},    {"A0#x", 4, -1},
    {"G9#", 3, 116},   {"C-1", 3, -1},    {"#C0", 3, -1},
    {"G10#x", 5, -1},  // longer than any name
    {"C10#C10#", 8, -1},
};
// clang-format on

TEST(NoteNamesTest, FindNoteIndexComparesWholeNamesWithCase) {
  for (const LookupCase& row : kLookupCases) {
    EXPECT_EQ(FindNoteIndex(row.text, row.length), row.index)
        << "\"" << std::string(row.text, row.length) << "\" (length " << row.length << ")";
  }
}

TEST(NoteNamesTest, EverySearchableEntryFindsItself) {
  for (int index = 0; index < kMidiNoteCount; ++index) {
    EXPECT_EQ(FindNoteIndex(NoteNames[index], std::strlen(NoteNames[index])), index) << NoteNames[index];
  }
}

// Every text of up to four characters over the characters a name is made
// of (and a few it is not) finds what a plain search of the first 128
// entries by whole-text comparison finds.
TEST(NoteNamesTest, AgreesWithAPlainSearchOnEveryShortText) {
  const std::string alphabet = "ABCDEFGHae0123459#- ";
  auto plainSearch = [](const std::string& text) {
    for (int index = 0; index < kMidiNoteCount; ++index) {
      if (text == NoteNames[index]) return index;
    }
    return -1;
  };
  std::string text;
  int mismatches = 0;
  for (std::size_t length = 0; length <= kLongestNoteName; ++length) {
    std::vector<std::size_t> digits(length, 0);
    while (true) {
      text.assign(length, ' ');
      for (std::size_t i = 0; i < length; ++i) text[i] = alphabet[digits[i]];
      const int found = FindNoteIndex(text.c_str(), length);
      if (found != plainSearch(text) && ++mismatches <= 10) {
        ADD_FAILURE() << "\"" << text << "\": " << found << ", plain search " << plainSearch(text);
      }
      std::size_t place = 0;
      while (place < length && ++digits[place] == alphabet.size()) digits[place++] = 0;
      if (place == length) break;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
