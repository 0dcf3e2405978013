// The string keys' hash and comparison, and the key equality rules the table relies on.
#include "support/comparable.h"
#include "support/hashtable.h"
#include "tests/support/hashfixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using hashtest::FixedKey;

// The expected values follow h = h * 31 + byte, starting at 0 and kept to 32 bits: "Ab" gives 65 *
// 31 + 98 = 2113. The no-case key folds a to z to upper case before adding them, so "abc" and
// "ABC" share 64578, while byte 0xE4 counts as 228 in both classes: 65 * 31 + 228 = 2243 against
// 97 * 31 + 228 = 3235.
TEST(HashKeys, HashOfText) {
  struct Case {
    bool noCase;
    std::string text;
    int32_t hash;
  } cases[] = {
      {false, "abc", 96354},
      {false, "Ab", 2113},
      {false, "a", 97},
      {false, "", 0},
      {true, "", 0},
      {true, "abc", 64578},
      {true, "ABC", 64578},
      {true, "a\xE4", 2243},  // only the a is folded
      {false, "a\xE4", 3235}, // bytes are taken unsigned
      {false, "\xFF\xFF", 8160},
      {true, "[", 91}, // folding goes to upper case, nothing else moves
      {true, "{", 123},
      // Long enough to wrap: the 32-bit result is read as signed.
      {false, "Data\\Maps\\Zone0123\\tile0456.dat", -35884617},
      {true, "Data\\Maps\\Zone0123\\tile0456.dat", 2003833271},
      {true, "data\\maps\\zone0123\\TILE0456.DAT", 2003833271},
  };
  for (const auto& c : cases) {
    std::unique_ptr<tString> key =
        c.noCase ? std::make_unique<tStringNoCase>(c.text) : std::make_unique<tString>(c.text);
    EXPECT_EQ(key->HashCode(), c.hash) << (c.noCase ? "no-case " : "") << '"' << c.text << '"';
    EXPECT_EQ(key->GetValue(), c.text) << "the text keeps its case";
  }
}

// The call goes through a tString reference on purpose. The new hash must still be the folded
// 64578 and not 96354, or a no-case key given its text this way would be looked up by the wrong
// hash.
TEST(HashKeys, SetValueRecomputesTheHashOfItsOwnClass) {
  tStringNoCase key("x");
  tString& asBase = key;
  asBase.SetValue("abc");
  EXPECT_EQ(key.HashCode(), 64578);
  EXPECT_EQ(key.GetValue(), "abc");
  tString plain("x");
  plain.SetValue("abc");
  EXPECT_EQ(plain.HashCode(), 96354);
}

// The result is the difference of the first two bytes that differ, or of the lengths when one text
// is a prefix of the other, so the size matters here and not just the sign. '[' against 'a' shows
// the direction of folding: 91 - 65 = 26, where folding to lower case would give 91 - 97 = -6.
TEST(HashKeys, CompareTo) {
  struct Case {
    bool noCase;
    std::string a, b;
    int32_t result;
  } cases[] = {
      {false, "abc", "abc", 0},
      {false, "abc", "abd", 'c' - 'd'},
      {false, "abc", "ABC", 'a' - 'A'},
      {false, "ab", "abcd", -2}, // a prefix: the difference of the lengths
      {false, "abcd", "ab", 2},
      {false, "", "", 0},
      {false, "\xE4", "a", 0xE4 - 'a'}, // unsigned bytes
      {true, "Readme.TXT", "README.txt", 0},
      {true, "abc", "ABD", 'C' - 'D'},
      {true, "[", "a", '[' - 'A'},         // 'a' is compared as 'A'
      {true, "\xE4", "\xC4", 0xE4 - 0xC4}, // bytes 128..255 are not folded
  };
  for (const auto& c : cases) {
    std::unique_ptr<tString> a =
        c.noCase ? std::make_unique<tStringNoCase>(c.a) : std::make_unique<tString>(c.a);
    std::unique_ptr<tString> b =
        c.noCase ? std::make_unique<tStringNoCase>(c.b) : std::make_unique<tString>(c.b);
    EXPECT_EQ(a->CompareTo(b.get()), c.result)
        << (c.noCase ? "no-case " : "") << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

// The rule applied is that of the object CompareTo is called on, so the answer can change when the
// sides are swapped: "abc" against "ABC" is 32 by tString's rule and 0 by tStringNoCase's. The
// exception names tString even when a tStringNoCase does the comparing.
TEST(HashKeys, StringKeysAcceptAnyStringButNothingElse) {
  tString plain("abc");
  tStringNoCase folded("ABC");
  // Each side compares by its own rule, and a tStringNoCase is a tString.
  EXPECT_NE(plain.CompareTo(&folded), 0);
  EXPECT_EQ(folded.CompareTo(&plain), 0);

  FixedKey other(1, "abc");
  tHashEntry entry(&plain, nullptr);
  struct Case {
    const tComparable* self;
    const tComparable* other;
    const char* message;
  } cases[] = {
      {&plain, &other, "tString cannot be compared with hashtest::FixedKey"},
      {&folded, &entry, "tString cannot be compared with tHashEntry"},
      {&entry, &plain, "tHashEntry cannot be compared with tString"},
  };
  for (const auto& c : cases) {
    try {
      c.self->CompareTo(c.other);
      // Without this line a comparison that returned normally would let the case pass.
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const ECompareException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// An entry passes both comparison and hash on to its key. With a nil key on one side the answer is
// -1 whichever side it is, so the result can tell equal from unequal but cannot order such
// entries.
TEST(HashKeys, EntriesCompareByTheirKeys) {
  tStringNoCase a("readme.txt"), b("README.TXT"), c("other");
  tHashEntry ea(&a, nullptr), eb(&b, nullptr), ec(&c, nullptr), empty(nullptr, nullptr);
  EXPECT_EQ(ea.CompareTo(&eb), 0);
  EXPECT_NE(ea.CompareTo(&ec), 0);
  EXPECT_EQ(ea.CompareTo(&empty), -1); // a nil key on either side
  EXPECT_EQ(empty.CompareTo(&ea), -1);
  EXPECT_EQ(ea.HashCode(), a.HashCode());
}

// Two nil keys are equal, and one nil key gives -1 from either side. That must hold without
// calling a method on the nil key.
TEST(HashKeys, CompareKeys) {
  tString a("a"), b("b");
  struct Case {
    const tComparable *x, *y;
    int32_t result;
  } cases[] = {
      {nullptr, nullptr, 0}, {&a, &a, 0},  {nullptr, &a, -1},
      {&a, nullptr, -1},     {&a, &b, -1}, {&b, &a, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareKeys(c.x, c.y), c.result)
        << hashtest::KeyText(c.x) << " vs " << hashtest::KeyText(c.y);
}

// Equality needs the same class as well as the same content. The fixed key has the hash and label
// of tString "abc" (96354), so its class alone sets it apart. This rule also removes the lopsided
// answer CompareTo gives for a tString and a tStringNoCase.
TEST(HashKeys, KeysEqual) {
  vcl::TObject plainObject;
  tString abc("abc"), abc2("abc"), upper("ABC");
  tStringNoCase foldedAbc("abc"), foldedUpper("ABC");
  FixedKey fixed(96354, "abc");
  struct Case {
    const char* what;
    const vcl::TObject *a, *b;
    bool equal;
  } cases[] = {
      {"an object that is no key, even against itself", &plainObject, &plainObject, false},
      {"no key against nil", &plainObject, nullptr, false},
      {"nil against no key", nullptr, &plainObject, false},
      {"nil and nil", nullptr, nullptr, true},
      {"the same key object", &abc, &abc, true},
      {"a key and nil", &abc, nullptr, false},
      {"nil and a key", nullptr, &abc, false},
      {"two tString objects with one text", &abc, &abc2, true},
      {"tString tells case apart", &abc, &upper, false},
      {"tStringNoCase does not", &foldedAbc, &foldedUpper, true},
      {"a derived class never equals its base", &foldedAbc, &abc, false},
      {"nor the base the derived class", &abc, &foldedAbc, false},
      {"another key class with the same hash", &abc, &fixed, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KeysEqual(c.a, c.b), c.equal) << c.what;
}

} // namespace
