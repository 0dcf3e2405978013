/*
 * Checks the two ways a patch map is filled, from the XML list and from the registry cache,
 * together with the writing of that cache and the copying between file and patch records. ReadXml
 * and LoadPatchListCache both add to a tStringHash of TPatchItem records, each of which holds a
 * TFileItem for the unpacked file. Records turns such a map into an ordered std::map, so
 * comparisons do not depend on the hash order. The cache tests run on TempRegistry and use the key
 * named by CacheKey.
 */
#include "engine/PatchItem.h"
#include "platform/vcl/Streams.h"
#include "platform/xml/Xml.h"
#include "support/RegistryUtils.h"
#include "support/StringHash.h"
#include "tests/engine/OptionsTestRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Ends in a backslash so that the value names, which the writer numbers from 1, can be appended
// directly.
const std::string CacheKey = "Software\\Quenmoor\\VeskUpdater\\eu\\PatchList\\";

// The patch map as the update run holds it, freeing its records at the end.
struct TPatchMap {
  // A map made with these arguments finds a name whatever its case: data\a.DAT leads to the record
  // stored for Data\A.dat.
  tStringHash Map{false, 10};
  // The map holds plain pointers, so the records have to be freed here. As a destructor this also
  // runs when a failed ASSERT leaves the test early.
  ~TPatchMap() { Map.ClearAndFreeValues(); }
  // Returns null for an unknown name. The record still belongs to the map, and the pointer is dead
  // once a later entry of the same name replaces it.
  const TPatchItem* Get(const std::string& Name) const {
    return static_cast<const TPatchItem*>(Map.Get(Name));
  }
};

// Adds the entries of the list to what Map already holds; errors pass through to the caller.
void ReadXml(const std::string& Xml, tStringHash& Map) {
  vcl::TMemoryStream S;
  S.WriteBuffer(Xml.data(), static_cast<int64_t>(Xml.size()));
  // The write left the position at the end, and reading starts at the current position.
  S.SetPosition(0);
  ReadPatchListXml(S, Map);
}

// Original is the CRC of the unpacked file and Checksum that of the archive. The texts go into the
// attributes without escaping, so they must not contain quotes, ampersands or angle brackets.
std::string Entry(const std::string& File, const std::string& Original, const std::string& Size,
                  const std::string& Checksum) {
  return "<archive filename=\"" + File + "\" original=\"" + Original + "\" size=\"" + Size +
         "\" checksum=\"" + Checksum + "\"/>";
}

std::string List(const std::string& Entries) {
  return "<?xml version=\"1.0\"?>\r\n<list>\r\n" + Entries + "\r\n</list>\r\n";
}

// (archive name, archive CRC, file name, file CRC, size, date) of every record, by map key.
using TRecord = std::tuple<std::string, uint32_t, std::string, uint32_t, int64_t, int32_t>;
// The map key is the key text of the entry, which can differ in case from the file name inside the
// record. Each patch record must have its file record, since FFileItem is followed without a
// check.
std::map<std::string, TRecord> Records(tStringHash& Map) {
  std::map<std::string, TRecord> R;
  // The iterator has no separate end test: a null value means that the entries are used up.
  for (auto It = Map.GetIterator(); It->Value() != nullptr; It->Next()) {
    const auto* P = static_cast<const TPatchItem*>(It->Value());
    const TFileItem& F = *P->FFileItem;
    R[static_cast<const tString*>(It->Key())->GetValue()] =
        TRecord{P->FFileName, P->FCrc, F.FFileName, F.FCrc, F.FSize, F.FFileDate};
  }
  return R;
}

// Turns a raised vcl::Exception into its text, so that a test can compare messages, and gives "no
// error" if F returns normally. Exceptions of other kinds are not caught.
std::string MessageOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const vcl::Exception& E) {
    return E.Message();
  }
  return "no error";
}

// The archive name is the file name with .lzma appended. The size 4294967296 is 2 to the power of
// 32 and would become 0 in a 32-bit field. Comments, other elements and the content of an archive
// element are passed over.
TEST(PatchListXml, ReadsEveryArchiveWithItsFileRecord) {
  TPatchMap M;
  ReadXml(List(Entry("Data\\A.dat", "0000FFEE", "1048576", "1234ABCD") + "\r\n  " +
               Entry("System\\Engine.dll", "ffffffff", "4294967296", "00000001") +
               "<!-- note --><other filename='x'/>"
               "<archive filename='Empty.txt' original='0' size='0' checksum='0'>"
               "<ignored/>text</archive>"),
          M.Map);
  EXPECT_EQ(
      Records(M.Map),
      (std::map<std::string, TRecord>{
          {"Data\\A.dat", {"Data\\A.dat.lzma", 0x1234ABCD, "Data\\A.dat", 0xFFEE, 1048576, 0}},
          {"System\\Engine.dll",
           {"System\\Engine.dll.lzma", 1, "System\\Engine.dll", 0xFFFFFFFF, 4294967296LL, 0}},
          {"Empty.txt", {"Empty.txt.lzma", 0, "Empty.txt", 0, 0, 0}},
      }));
  // The archive record itself carries no size and no date.
  EXPECT_EQ(M.Get("data\\a.DAT")->FSize, 0);
  EXPECT_EQ(M.Get("data\\a.DAT")->FFileDate, 0);
}

TEST(PatchListXml, OnlyALowerCaseListOfLowerCaseArchivesCounts) {
  // The substr calls below turn <archive into <Archive; the entry closes itself with />, so the
  // text stays well formed.
  const std::string E = Entry("a", "1", "1", "1");
  for (const std::string& Xml :
       {"<List>" + E + "</List>", "<list>" + E.substr(0, 1) + "A" + E.substr(2) + "</list>",
        std::string("<list/>"), std::string("<list></list>"), "<other>" + E + "</other>",
        "<other><list>" + E + "</list></other>"}) {
    TPatchMap M;
    ReadXml(Xml, M.Map);
    EXPECT_EQ(M.Map.Count(), 0) << Xml;
  }
}

// What counts is whether the value fits 32 bits, not the number of digits: 0000000001 has ten
// digits and gives 1, while 123456789 has nine and is refused. Signs, blanks and prefixes are
// refused as well.
TEST(PatchListXml, CrcFieldsTakeOneToEightHexDigitsAndNothingElse) {
  struct Case {
    std::string Text;
    int64_t Value; // -1: refused
  } Cases[] = {
      {"ffffffff", 0xFFFFFFFF},
      {"0000000001", 1},
      {"1234abCD", 0x1234ABCD},
      {"0", 0},
      {"80000000", 0x80000000},
      {"123456789", -1},
      {" 1", -1},
      {"1 ", -1},
      {"0x1", -1},
      {"$1", -1},
      {"", -1},
      {"-1", -1},
      {"+1", -1},
      {"g", -1},
  };
  for (const auto& C : Cases) {
    // Runs each text once as the CRC of the file and once as that of the archive, since both
    // follow the same rule.
    for (bool OfArchive : {false, true}) {
      TPatchMap M;
      const std::string Xml =
          List(OfArchive ? Entry("f", "1", "1", C.Text) : Entry("f", C.Text, "1", "1"));
      // The message shows the text with a dollar sign in front, the sign for hexadecimal, so the
      // input "$1" appears as '$$1'.
      if (C.Value < 0) {
        EXPECT_EQ(MessageOf([&] { ReadXml(Xml, M.Map); }),
                  "'$" + C.Text + "' is not a valid integer value");
        // The numbers are converted before the entry is added, so a refused one leaves no
        // half-filled record behind.
        EXPECT_EQ(M.Map.Count(), 0);
      } else {
        ReadXml(Xml, M.Map);
        const TPatchItem* P = M.Get("f");
        ASSERT_NE(P, nullptr);
        EXPECT_EQ(OfArchive ? P->FCrc : P->FFileItem->FCrc, C.Value) << C.Text;
      }
    }
  }
}

// Here -1 is a valid size, so the table needs a flag of its own for refusal. The limit is the
// largest signed 64-bit value; one more is refused. Blanks may stand in front of the number but
// not behind it, and no hexadecimal form is taken.
TEST(PatchListXml, SizesAreSignedDecimal64BitWithBlanksInFront) {
  struct Case {
    std::string Text;
    bool Ok;
    int64_t Value;
  } Cases[] = {
      {"4294967296", true, 4294967296LL},
      {"9223372036854775807", true, INT64_MAX},
      {"  12", true, 12},
      {"+5", true, 5},
      {"-1", true, -1},
      {"9223372036854775808", false, 0},
      {"12 ", false, 0},
      {"$10", false, 0},
      {"0x10", false, 0},
      {"1e3", false, 0},
      {"", false, 0},
  };
  for (const auto& C : Cases) {
    TPatchMap M;
    const std::string Xml = List(Entry("f", "1", C.Text, "1"));
    if (C.Ok) {
      ReadXml(Xml, M.Map);
      ASSERT_NE(M.Get("f"), nullptr) << C.Text;
      EXPECT_EQ(M.Get("f")->FFileItem->FSize, C.Value);
    } else {
      EXPECT_EQ(MessageOf([&] { ReadXml(Xml, M.Map); }),
                "'" + C.Text + "' is not a valid integer value");
    }
  }
}

// A missing attribute reads as an empty text. For the file name that is accepted and gives the key
// "" and the archive name ".lzma"; for a number it is an error, shown as '$' for a CRC and as ''
// for the size.
TEST(PatchListXml, MissingAttributesAndTheOrderOfTheChecks) {
  TPatchMap M;
  ReadXml(List("<archive original='1' size='2' checksum='3'/>"), M.Map);
  ASSERT_NE(M.Get(""), nullptr);
  EXPECT_EQ(M.Get("")->FFileName, ".lzma");
  struct Case {
    std::string Entry;
    std::string Message;
  } Cases[] = {
      {"<archive filename='f' size='2' checksum='3'/>", "'$' is not a valid integer value"},
      {"<archive filename='f' original='1' checksum='3'/>", "'' is not a valid integer value"},
      {"<archive filename='f' original='1' size='2'/>", "'$' is not a valid integer value"},
      // The first malformed field in the order original, size, checksum names the error.
      {"<archive filename='f' original='x' size='y' checksum='z'/>",
       "'$x' is not a valid integer value"},
      {"<archive filename='f' original='1' size='y' checksum='z'/>",
       "'y' is not a valid integer value"},
  };
  for (const auto& C : Cases) {
    // A separate map, so that the entry added above does not mix with the failing ones.
    TPatchMap Bad;
    EXPECT_EQ(MessageOf([&] { ReadXml(List(C.Entry), Bad.Map); }), C.Message) << C.Entry;
  }
}

TEST(PatchListXml, AFailureKeepsTheEntriesBeforeItAndTheMapUsable) {
  TPatchMap M;
  EXPECT_THROW(ReadXml(List(Entry("one", "1", "1", "1") + Entry("two", "2", "bad", "2") +
                            Entry("three", "3", "3", "3")),
                       M.Map),
               vcl::EConvertError);
  // "one" was complete, "two" failed at its size and was not added, and "three" was not reached.
  EXPECT_EQ(M.Map.Count(), 1);
  EXPECT_NE(M.Get("one"), nullptr);
  // Malformed XML adds nothing, not even the entries before the fault.
  EXPECT_THROW(ReadXml("<list>" + Entry("four", "4", "4", "4") + "</List>", M.Map),
               xml::EXmlParseError);
  // The one entry is the one from the first call. A syntax error is found before entries are
  // added, so "four" is missing although its own element is in order.
  EXPECT_EQ(M.Map.Count(), 1);
}

// The second entry replaces the record but not the key, so the map ends with the key text
// Data\A.dat and a record named DATA\a.DAT.
TEST(PatchListXml, NamesDifferingInCaseGiveOneEntryUnderTheFirstKeyText) {
  TPatchMap M;
  ReadXml(List(Entry("Data\\A.dat", "1", "10", "11") + Entry("DATA\\a.DAT", "2", "20", "22")),
          M.Map);
  // The replaced record is freed on the way (the sanitizer build would see it leak).
  EXPECT_EQ(Records(M.Map),
            (std::map<std::string, TRecord>{
                {"Data\\A.dat", {"DATA\\a.DAT.lzma", 0x22, "DATA\\a.DAT", 2, 20, 0}},
            }));
}

TEST(PatchListXml, ReadsFromTheStreamPosition) {
  vcl::TMemoryStream S;
  const std::string Bytes = "garbage" + List(Entry("f", "1", "1", "1"));
  S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  // Skips the seven bytes of "garbage"; a reader that went back to 0 would fail on them.
  S.SetPosition(7);
  TPatchMap M;
  ReadPatchListXml(S, M.Map);
  EXPECT_EQ(M.Map.Count(), 1);
}

// What Assign copies depends on the classes at both ends: all four fields between file records,
// only the inner file record between patch records, nothing from a patch record to a file record,
// and the outer fields from a file record to a patch record.
TEST(FileItems, AssignCopiesBetweenTheRightClassesOnly) {
  TFileItem F;
  F.FFileName = "Data\\A.dat";
  F.FCrc = 0xFFEE;
  F.FSize = 1048576;
  F.FFileDate = 0x584C4B2A;
  TFileItem G;
  G.Assign(&F);
  EXPECT_EQ(std::tuple(G.FFileName, G.FCrc, G.FSize, G.FFileDate),
            std::tuple(F.FFileName, F.FCrc, F.FSize, F.FFileDate));

  struct TOther : vcl::TPersistent {};
  TOther O;
  // A target of a foreign class or a null target is passed over without an error, whereas Assign
  // from a null source raises.
  EXPECT_NO_THROW(F.AssignTo(&O));
  EXPECT_NO_THROW(F.AssignTo(nullptr));
  EXPECT_EQ(MessageOf([&] { G.Assign(nullptr); }), "Cannot assign a nil to a TFileItem");

  // A patch record copies the file record it is made from; the caller keeps the original.
  TPatchItem P(F);
  // Changing the original afterwards shows that P holds a copy and not a pointer to F.
  F.FFileName = "changed";
  EXPECT_EQ(P.FFileItem->FFileName, "Data\\A.dat");
  EXPECT_EQ(P.FFileName, "");
  EXPECT_EQ(P.FCrc, 0u);

  // Between patch records only the file record goes across.
  TFileItem H;
  H.FFileName = "other";
  TPatchItem Q(H);
  Q.FFileName = "other.lzma";
  Q.FCrc = 7;
  Q.Assign(&P);
  // Q keeps its own archive name and CRC and takes over only the file record of P.
  EXPECT_EQ(Q.FFileName, "other.lzma");
  EXPECT_EQ(Q.FCrc, 7u);
  EXPECT_EQ(Q.FFileItem->FFileName, "Data\\A.dat");
  EXPECT_EQ(Q.FFileItem->FFileDate, 0x584C4B2A);
  // A patch record into a plain file record: nothing happens.
  TFileItem Plain;
  Plain.Assign(&P);
  EXPECT_EQ(Plain.FFileName, "");
  // A file record into a patch record fills the patch record's own fields.
  TPatchItem R(H);
  R.Assign(&F);
  EXPECT_EQ(R.FFileName, "changed");
  // The inner record is still the copy of H made by the constructor; the assignment went into the
  // outer fields only.
  EXPECT_EQ(R.FFileItem->FFileName, "other");
}

using PatchListCache = TempRegistry;

std::string CacheValue(const std::string& Name) {
  std::string V;
  ReadRegistryString(HKEY_CURRENT_USER, CacheKey + Name, V);
  return V;
}

// A missing key gives an empty list, since the result of the call is dropped and Names starts
// empty.
std::vector<std::string> CacheNames() {
  std::vector<std::string> Names;
  EnumRegistryValueNames(HKEY_CURRENT_USER, CacheKey, Names);
  return Names;
}

// A value has the form archive|name|archive CRC|file CRC|size|date, with both CRCs as eight
// upper-case hex digits and the last two as signed decimals. For b, the checksum 0000000a is
// stored as 0000000A, ahead of the file CRC.
TEST_F(PatchListCache, WritesOneValuePerEntryInTheMapsOrder) {
  TPatchMap M;
  ReadXml(List(Entry("Data\\A.dat", "0000FFEE", "1048576", "1234ABCD") +
               Entry("b", "ffffffff", "-5", "0000000a") + Entry("c", "1", "0", "2")),
          M.Map);
  // The XML carries no date, so one is put in by hand; a negative one also shows that the sign is
  // written.
  static_cast<TPatchItem*>(M.Map.Get("b"))->FFileItem->FFileDate = -1;
  SavePatchListCache(HKEY_CURRENT_USER, CacheKey, M.Map);
  EXPECT_EQ(CacheNames(), (std::vector<std::string>{"1", "2", "3"}));
  std::map<std::string, std::string> Expected = {
      {"Data\\A.dat", "archive|Data\\A.dat|1234ABCD|0000FFEE|1048576|0"},
      {"b", "archive|b|0000000A|FFFFFFFF|-5|-1"},
      {"c", "archive|c|00000002|00000001|0|0"},
  };
  // The number of a value follows the order of the iterator, which is not fixed here. The expected
  // text is therefore looked up by key while N counts along.
  int N = 0;
  for (auto It = M.Map.GetIterator(); It->Value() != nullptr; It->Next()) {
    const std::string Key = static_cast<const tString*>(It->Key())->GetValue();
    EXPECT_EQ(CacheValue(std::to_string(++N)), Expected[Key]) << N;
  }
  EXPECT_EQ(N, 3);
}

// After two spellings of one name the key text is the first and the record's name the second; the
// cache takes the second.
TEST_F(PatchListCache, TheFileRecordsNameIsStoredNotTheKeyText) {
  TPatchMap M;
  ReadXml(List(Entry("Data\\A.dat", "1", "1", "1") + Entry("DATA\\a.DAT", "1", "1", "1")), M.Map);
  SavePatchListCache(HKEY_CURRENT_USER, CacheKey, M.Map);
  EXPECT_EQ(CacheValue("1"), "archive|DATA\\a.DAT|00000001|00000001|1|0");
}

// Saving overwrites the numbers from 1 up to the count and removes nothing. With one entry only
// value 1 is written, and 2 and 9 stay.
TEST_F(PatchListCache, LeavesValuesAboveTheCountAsTheyWere) {
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, CacheKey + "2", "old two"));
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, CacheKey + "9", "old nine"));
  TPatchMap M;
  ReadXml(List(Entry("a", "1", "1", "1")), M.Map);
  SavePatchListCache(HKEY_CURRENT_USER, CacheKey, M.Map);
  EXPECT_EQ(CacheValue("1"), "archive|a|00000001|00000001|1|0");
  EXPECT_EQ(CacheValue("2"), "old two");
  EXPECT_EQ(CacheValue("9"), "old nine");
}

TEST_F(PatchListCache, AMapWrittenAndReadBackHoldsTheSameRecords) {
  TPatchMap M;
  std::string Entries;
  // The sizes have both 32-bit halves set, for example 3 * 2^32 + 3, so the loss of either half
  // would show. The CRC texts are decimal numbers that are read as hex digits, which is valid and
  // stays below eight digits.
  for (int I = 0; I < 300; ++I)
    Entries +=
        Entry("Dir" + std::to_string(I % 7) + "\\File" + std::to_string(I) + ".bin",
              std::to_string(I * 7919), std::to_string(4294967296LL * I + I), std::to_string(I));
  ReadXml(List(Entries), M.Map);
  // Dates start at the lowest 32-bit value and rise by a fixed step. After 300 steps they stand at
  // 2147483452, just below the upper limit, so the sum does not overflow while both signs are
  // covered.
  int32_t Date = INT32_MIN;
  for (auto It = M.Map.GetIterator(); It->Value() != nullptr; It->Next())
    static_cast<TPatchItem*>(It->Value())->FFileItem->FFileDate = Date += 14316557;
  SavePatchListCache(HKEY_CURRENT_USER, CacheKey, M.Map);
  TPatchMap Back;
  LoadPatchListCache(HKEY_CURRENT_USER, CacheKey, Back.Map);
  EXPECT_EQ(Back.Map.Count(), 300);
  EXPECT_EQ(Records(Back.Map), Records(M.Map));
  EXPECT_EQ(Back.Get("dir3\\file3.bin")->FFileItem->FSize, 4294967296LL * 3 + 3);
}

// A value counts as a record if it is text, its first field is "archive" in any case and it has at
// least six fields. Further fields are ignored, and the name of the value does not matter, as "zz"
// shows. Everything else is skipped without an error.
TEST_F(PatchListCache, ReadsRecordsAndSkipsEveryOtherValue) {
  struct Case {
    const char* Name;
    std::string Value;
  } Cases[] = {
      {"1", "ARCHIVE|Upper|00000001|00000002|3|4"},
      {"2", "Archive|Mixed|a|b|-3|-4|extra|fields"},
      {"zz", "archive|Named|0|0|0|0"},
      {"3", "archives|Wrong|1|1|1|1"},
      {"4", ""},
      {"5", "archive|Short|1|2|3"},
      {"6", "archive"},
      {"7", "other|x|1|1|1|1"},
  };
  for (const auto& C : Cases)
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, CacheKey + C.Name, C.Value));
  const uint32_t Word = 5;
  // A number instead of a text, which the reader has to pass over.
  ASSERT_TRUE(WriteRegistryValue(HKEY_CURRENT_USER, CacheKey + "8", REG_DWORD, &Word, 4));
  TPatchMap M;
  LoadPatchListCache(HKEY_CURRENT_USER, CacheKey, M.Map);
  EXPECT_EQ(Records(M.Map), (std::map<std::string, TRecord>{
                                {"Upper", {"Upper.lzma", 1, "Upper", 2, 3, 4}},
                                {"Mixed", {"Mixed.lzma", 0xA, "Mixed", 0xB, -3, -4}},
                                {"Named", {"Named.lzma", 0, "Named", 0, 0, 0}},
                            }));
}

// A cache of many thousand values is read in parts at once: the records still go into the map
// in the values' order (a later value replaces an earlier one of the same name), and the first
// malformed value raises, with every value before it in the map and none after it.
TEST_F(PatchListCache, ALargeCacheReadsAsItsValuesStand) {
  constexpr int Count = 20000;
  {
    // The inner braces end the batch before the cache is loaded.
    os::RegistryBatch Batch;
    for (int i = 1; i <= Count; ++i) {
      // Values 15001 to 20000 repeat the names f1 to f5000, so these entries come from the later
      // value. The name f0 comes up once, at value 15000.
      const std::string Name = "f" + std::to_string(i % 15000); // the last 5000 come again
      ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, CacheKey + std::to_string(i),
                                      "archive|" + Name + "|1|2|" + std::to_string(i) + "|3"));
    }
  }
  TPatchMap M;
  LoadPatchListCache(HKEY_CURRENT_USER, CacheKey, M.Map);
  ASSERT_EQ(M.Map.Count(), 15000);
  // Picks both sides of the border: f5000 was replaced and has the size 20000, while f5001 keeps
  // 5001.
  for (int i : {1, 5000, 5001, 14999}) {
    const TPatchItem* P = M.Get("f" + std::to_string(i));
    ASSERT_NE(P, nullptr) << i;
    EXPECT_EQ(P->FFileItem->FSize, i <= 5000 ? i + 15000 : i) << i;
  }
  ASSERT_NE(M.Get("F0"), nullptr);
  EXPECT_EQ(M.Get("f0")->FFileItem->FSize, 15000);

  // The second bad value would report '$Q', so the message below tells which of the two was met
  // first, even if the parts are read at the same time.
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, CacheKey + "17000", "archive|bad|1|1|x|3"));
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, CacheKey + "19000", "archive|late|Q|1|1|3"));
  TPatchMap Partly;
  EXPECT_EQ(MessageOf([&] { LoadPatchListCache(HKEY_CURRENT_USER, CacheKey, Partly.Map); }),
            "'x' is not a valid integer value");
  // All 15000 names had been seen before value 17000, so the count is full although the later
  // values are missing.
  EXPECT_EQ(Partly.Map.Count(), 15000);
  EXPECT_EQ(Partly.Get("f1999")->FFileItem->FSize, 16999); // value 16999 was read
  EXPECT_EQ(Partly.Get("f2001")->FFileItem->FSize, 2001);  // value 17001 was not
  EXPECT_EQ(Partly.Get("bad"), nullptr);
}

// The load adds "good", raises at value 2 and never reaches "late". A trailing bar still makes a
// sixth field, an empty one, so that value is refused as a number and not skipped as too short.
TEST_F(PatchListCache, AMalformedNumberRaisesAfterTheValuesBeforeIt) {
  struct Case {
    std::string Value;
    std::string Message;
  } Cases[] = {
      {"archive|f|ZZ|1|1|1", "'$ZZ' is not a valid integer value"},
      {"archive|f|1|123456789|1|1", "'$123456789' is not a valid integer value"},
      {"archive|f|1|1|$1|1", "'$1' is not a valid integer value"},
      {"archive|f|1|1|1|2147483648", "'2147483648' is not a valid integer value"},
      {"archive|f|1|1|1|", "'' is not a valid integer value"},
      // The file's CRC is converted before the archive's.
      {"archive|f|x|y|1|1", "'$y' is not a valid integer value"},
  };
  for (const auto& C : Cases) {
    // In the first round the key does not exist and the deletion may fail, so an empty list of
    // names is accepted as well.
    ASSERT_TRUE(DeleteRegistryKey(HKEY_CURRENT_USER, CacheKey) || CacheNames().empty());
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, CacheKey + "1", "archive|good|1|1|1|1"));
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, CacheKey + "2", C.Value));
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, CacheKey + "3", "archive|late|1|1|1|1"));
    TPatchMap M;
    EXPECT_EQ(MessageOf([&] { LoadPatchListCache(HKEY_CURRENT_USER, CacheKey, M.Map); }), C.Message)
        << C.Value;
    EXPECT_EQ(M.Map.Count(), 1);
    EXPECT_NE(M.Get("good"), nullptr);
    // A failed load leaves the stored values alone, the bad one included.
    EXPECT_EQ(CacheNames().size(), 3u);
  }
}

// A missing key is not an error, and the entries already in the map stay.
TEST_F(PatchListCache, AMissingKeyAddsNothingToWhatTheMapHolds) {
  TPatchMap M;
  ReadXml(List(Entry("kept", "1", "1", "1")), M.Map);
  EXPECT_NO_THROW(LoadPatchListCache(HKEY_CURRENT_USER, CacheKey, M.Map));
  EXPECT_EQ(M.Map.Count(), 1);
  EXPECT_FALSE(std::filesystem::exists(FDir + "/registry.db")); // a reader creates no store
  // The readers add to what the map holds; a cached entry of the same name replaces it.
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, CacheKey + "1", "archive|KEPT|9|9|9|9"));
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, CacheKey + "2", "archive|new|1|1|1|1"));
  LoadPatchListCache(HKEY_CURRENT_USER, CacheKey, M.Map);
  // KEPT meets the existing "kept" and replaces its record, so only "new" adds to the count.
  EXPECT_EQ(M.Map.Count(), 2);
  // The date 9 can come only from the cache, since entries read from XML have the date 0.
  EXPECT_EQ(M.Get("kept")->FFileItem->FFileDate, 9);
}

} // namespace
