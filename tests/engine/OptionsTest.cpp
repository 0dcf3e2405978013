/*
 * Checks how XML documents fill the fields of TOptions and how TUpdaterOptions matches masks,
 * judges the age of the last full check and keeps values in the registry. The document tests pass
 * text through Load and compare single fields or, by way of Snapshot, whole objects. The registry
 * tests run on TempRegistry, which points VESK_REGISTRY at a store in a temporary folder. They
 * write through one object, then look at the stored text with RegistryText or load it into a
 * second object. FUid has to be set before anything reaches the registry, since it completes the
 * key.
 */
#include "engine/Options.h"
#include "platform/vcl/Streams.h"
#include "platform/xml/Xml.h"
#include "support/RegistryUtils.h"
#include "tests/engine/OptionsTestRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The trailing backslash lets a uid or a value name be appended directly: ProductKey +
// "eu\\HomeDir" is the value HomeDir in the key eu.
const std::string ProductKey = "Software\\Quenmoor\\VeskUpdater\\";

// Applies the document on top of what O already holds, without a reset, so two calls in a row show
// what a later document changes. Exceptions from the parser or from a conversion pass through to
// the test.
void Load(TOptions& O, const std::string& Xml) {
  vcl::TMemoryStream S;
  S.WriteBuffer(Xml.data(), static_cast<int64_t>(Xml.size()));
  // Writing leaves the position behind the last byte; without the step back there would be nothing
  // left to read.
  S.SetPosition(0);
  O.LoadFromStream(S);
}

// Gives the texts in list order, so that two lists compare by content and order and not by the
// addresses of their items. The cast is unchecked: the list may hold nothing but TMaskPair
// objects.
std::vector<std::string> MaskTexts(const vcl::TObjectList& L) {
  std::vector<std::string> R;
  for (int I = 0; I < L.Count(); ++I)
    R.push_back(static_cast<const TMaskPair*>(L.Items(I))->FMaskText);
  return R;
}

// Every field of the options, comparable as one value.
auto Snapshot(const TOptions& O) {
  // The tuple holds copies, so it stays as it is when O changes later. A field left out here would
  // escape the tests that compare whole objects, so a new option belongs in this list too.
  return std::make_tuple(O.FUid, O.FTitle, O.FOptionsUrl, O.FNewsUrl, O.FPatchListUrl,
                         O.FUpdaterUrl, MaskTexts(O.FHardCheckMasks), MaskTexts(O.FSoftCheckMasks),
                         O.FFullCheckDays, O.FFlags.Bits, O.FProgramName, O.FParams);
}

// The result of the read is dropped, so a missing value is not told apart here. A comparison with
// a non-empty text also proves that the value exists.
std::string RegistryText(const std::string& Path) {
  std::string V;
  ReadRegistryString(HKEY_CURRENT_USER, Path, V);
  return V;
}

// Gives each element a value that differs from the default, such as 3 days against 7, so an
// element that was not applied shows up. It also holds unknown elements at three levels, which
// have to be skipped. The title literal is cut after \xe9 because the d of "dition" is a hex digit
// and would otherwise be taken into the escape.
const char* const FullDocument =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
    "<options>\r\n"
    "  <uid>vesk-eu</uid>\r\n"
    "  <title>Vesk \xe9"
    "dition</title>\r\n"
    "  <options>http://example.test/options2.xml</options>\r\n"
    "  <news>http://example.test/news.html?a=1&amp;b=2</news>\r\n"
    "  <patchlist>http://example.test/patch/list.xml</patchlist>\r\n"
    "  <updater>http://example.test/VeskUpdater.exe</updater>\r\n"
    "  <full_check days=\"3\"><reload_patchlist/></full_check>\r\n"
    "  <restore_homedir/>\r\n"
    "  <run>\r\n"
    "    <program>bin\\Vesk.exe</program>\r\n"
    "    <params>-lang en</params>\r\n"
    "    <close_updater/>\r\n"
    "    <allow_multiple_run/>\r\n"
    "    <unknown>ignored</unknown>\r\n"
    "  </run>\r\n"
    "  <hard_check><mask>*.dll</mask><note>x</note><mask>System\\*.exe</mask></hard_check>\r\n"
    "  <soft_check><mask>Data\\Screens\\*</mask></soft_check>\r\n"
    "  <something_else>ignored</something_else>\r\n"
    "</options>\r\n";

// Ties the shipped resource to the defaults: an empty options element must leave an object equal
// to a newly made one.
TEST(OptionsDocument, TheBuiltInDocumentKeepsEveryDefault) {
  // Binary mode keeps the \r\n as it stands in the file, which the byte comparison below relies
  // on. If the file cannot be opened, Bytes is empty and that comparison fails.
  std::ifstream F(std::string(VESK_SOURCE_DIR) + "/resources/OPTIONS.xml", std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as the
  // declaration of a function.
  const std::string Bytes((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Bytes, "<options></options>\r\n");
  TOptions Defaults, O;
  Load(O, Bytes);
  EXPECT_EQ(Snapshot(O), Snapshot(Defaults));
  EXPECT_EQ(O.FFullCheckDays, 7);
  EXPECT_TRUE(O.CloseUpdater());
  EXPECT_FALSE(O.ReloadPatchList() || O.RestoreHomeDir() || O.AllowMultipleRun());
  // ofCloseUpdater is a bit position, not a mask. Comparing the whole word also shows that no
  // other bit is set.
  EXPECT_EQ(O.FFlags.Bits, 1u << ofCloseUpdater);
}

// Checks the fields one by one against literals, so that other tests can use the same document as
// a known starting point.
TEST(OptionsDocument, AFullDocumentSetsEveryField) {
  TOptions O;
  Load(O, FullDocument);
  EXPECT_EQ(O.FUid, "vesk-eu");
  // The byte 0xE9 comes through as the same single byte, without a conversion to UTF-8.
  EXPECT_EQ(O.FTitle, "Vesk \xe9"
                      "dition");
  EXPECT_EQ(O.FOptionsUrl, "http://example.test/options2.xml");
  // The entity &amp; in the document arrives as a plain ampersand.
  EXPECT_EQ(O.FNewsUrl, "http://example.test/news.html?a=1&b=2");
  EXPECT_EQ(O.FPatchListUrl, "http://example.test/patch/list.xml");
  EXPECT_EQ(O.FUpdaterUrl, "http://example.test/VeskUpdater.exe");
  EXPECT_EQ(O.FFullCheckDays, 3);
  EXPECT_EQ(O.FProgramName, "bin\\Vesk.exe");
  EXPECT_EQ(O.FParams, "-lang en");
  // The note element between the two masks is passed over, and the masks keep their document
  // order.
  EXPECT_EQ(MaskTexts(O.FHardCheckMasks), (std::vector<std::string>{"*.dll", "System\\*.exe"}));
  EXPECT_EQ(MaskTexts(O.FSoftCheckMasks), (std::vector<std::string>{"Data\\Screens\\*"}));
  EXPECT_TRUE(O.ReloadPatchList() && O.RestoreHomeDir() && O.CloseUpdater() &&
              O.AllowMultipleRun());
}

// Text pieces are joined by one space wherever a comment, an instruction, a CDATA section or a
// child element parts them, so vesk<!-- -->-eu gives "vesk -eu". Pieces that are empty or blank
// add nothing, not even a space: a<b/><c> </c>z gives "a z". Line breaks and indentation around
// real text stay. Character references do not part a piece, and element names must match in case.
TEST(OptionsDocument, ElementTextJoinsItsPiecesAndKeepsLineBreaks) {
  struct Case {
    std::string Element;
    std::string Uid;
  } Cases[] = {
      {"<uid>abc</uid>", "abc"},
      {"<uid>\r\n    vesk-eu\r\n  </uid>", "\r\n    vesk-eu\r\n  "},
      {"<uid>\n\tvesk-eu\n</uid>", "\n\tvesk-eu\n"},
      {"<uid> \r\n\t </uid>", ""},
      {"<uid/>", ""},
      {"<uid>vesk<!-- a comment -->-eu</uid>", "vesk -eu"},
      {"<uid>vesk<?pi x?>-eu</uid>", "vesk -eu"},
      {"<uid>a<b>x<c>y</c></b>z</uid>", "a x y z"},
      {"<uid>a<b/><c> </c>z</uid>", "a z"},
      {"<uid><![CDATA[<a>]]>b<![CDATA[]]>c</uid>", "<a> b c"},
      {"<uid>&lt;&#65;&gt;</uid>", "<A>"},
      {"<UID>capitals</UID>", "old"},
      {"<Uid>mixed</Uid>", "old"},
  };
  for (const auto& C : Cases) {
    TOptions O;
    // The starting value tells two outcomes apart: <uid/> sets the field to the empty string,
    // while <UID> is not recognised and leaves "old".
    O.FUid = "old";
    Load(O, "<options>" + C.Element + "</options>");
    EXPECT_EQ(O.FUid, C.Uid) << C.Element;
  }
}

TEST(OptionsDocument, DeeplyNestedElementTextIsBuiltWithoutRecursion) {
  // At this depth a function that called itself once per level would be likely to exhaust the call
  // stack, so the test ends normally only if the nesting is walked in a loop.
  const int Depth = 200000;
  std::string Xml = "<options><uid>";
  for (int I = 0; I < Depth; ++I)
    Xml += "<b>";
  Xml += "deep";
  for (int I = 0; I < Depth; ++I)
    Xml += "</b>";
  Xml += "tail</uid></options>";
  TOptions O;
  Load(O, Xml);
  // Two pieces are left, "deep" from the innermost element and "tail" after the last </b>; the
  // 200000 empty levels on either side add no spaces.
  EXPECT_EQ(O.FUid, "deep tail");
}

// A root that differs in case or in name is no error, it just has no effect. In the third text a
// proper options element sits one level too deep and is not searched for.
TEST(OptionsDocument, OnlyARootNamedExactlyOptionsApplies) {
  for (const char* Xml : {"<Options><uid>x</uid></Options>", "<config><uid>x</uid></config>",
                          "<config><options><uid>x</uid></options></config>"}) {
    TOptions O, Defaults;
    Load(O, Xml);
    EXPECT_EQ(Snapshot(O), Snapshot(Defaults)) << Xml;
  }
}

// An element that is present replaces its field, even with an empty value, and one that is absent
// leaves it. A mask list is emptied as soon as its element appears, so of two soft_check elements
// only the masks of the second remain. When a plain element is repeated, the last one wins; a
// full_check without days keeps the number read before it.
TEST(OptionsDocument, ALaterDocumentChangesOnlyWhatItHolds) {
  using TCheck = std::function<void(TOptions&)>;
  struct Case {
    const char* Second;
    TCheck Expect; // applied to a copy of the first document's result
  } Cases[] = {
      {"<options><news>http://n2</news></options>", [](TOptions& O) { O.FNewsUrl = "http://n2"; }},
      {"<options><patchlist/></options>", [](TOptions& O) { O.FPatchListUrl = ""; }},
      {"<options><patchlist>\r\n</patchlist></options>", [](TOptions& O) { O.FPatchListUrl = ""; }},
      {"<options><hard_check/></options>", [](TOptions& O) { O.FHardCheckMasks.Clear(); }},
      {"<options><hard_check><note/></hard_check></options>",
       [](TOptions& O) { O.FHardCheckMasks.Clear(); }},
      {"<options><soft_check><mask>a</mask></soft_check><soft_check><mask>b</mask>"
       "<mask>c</mask></soft_check></options>",
       [](TOptions& O) {
         // The first soft_check of the case brought in "a"; the second one clears it again, so
         // only "b" and "c" are expected.
         O.FSoftCheckMasks.Clear();
         O.FSoftCheckMasks.Add(new TMaskPair("b"));
         O.FSoftCheckMasks.Add(new TMaskPair("c"));
       }},
      {"<options><title>1</title><title>2</title></options>", [](TOptions& O) { O.FTitle = "2"; }},
      {"<options><full_check days='5'/><full_check/><full_check days='9'/></options>",
       [](TOptions& O) { O.FFullCheckDays = 9; }},
      {"<options><run><program>p2</program></run></options>",
       [](TOptions& O) { O.FProgramName = "p2"; }},
      // No element clears a flag, and none brings back a default.
      {"<options/>", [](TOptions&) {}},
      {"<options><run/><full_check/></options>", [](TOptions&) {}},
      {"<options><run><close_updater/></run><restore_homedir/></options>", [](TOptions&) {}},
  };
  // Both objects start from the same full document, so each lambda has to state nothing but the
  // difference the second document makes.
  for (const auto& C : Cases) {
    TOptions O, Expected;
    Load(O, FullDocument);
    Load(Expected, FullDocument);
    C.Expect(Expected);
    Load(O, C.Second);
    EXPECT_EQ(Snapshot(O), Snapshot(Expected)) << C.Second;
  }
}

// The number has to fit a signed 32-bit integer: 2147483647 is taken and 2147483648 is refused.
// Elements are applied in document order, and a refused number ends the work at that point without
// undoing what came before.
TEST(OptionsDocument, DaysReadsASignedIntegerAndStopsTheDocumentWhenItCannot) {
  struct Case {
    const char* Days;
    int32_t Value;
  } Good[] = {{"0", 0}, {"-3", -3}, {"+5", 5}, {"12", 12}, {"2147483647", 2147483647}};
  for (const auto& C : Good) {
    TOptions O;
    Load(O, std::string("<options><full_check days='") + C.Days + "'/></options>");
    EXPECT_EQ(O.FFullCheckDays, C.Value) << C.Days;
  }
  // The loop variable is a std::string although the list holds literals, so that it can be joined
  // with + below.
  for (const std::string Days : {"abc", "1.5", "", " 7x", "2147483648"}) {
    TOptions O;
    try {
      Load(O, "<options><uid>before</uid><full_check days='" + Days +
                  "'><reload_patchlist/></full_check><title>after</title></options>");
      // Reached only if Load returned without raising.
      ADD_FAILURE() << Days;
    } catch (const vcl::EConvertError& E) {
      // The message quotes the attribute unchanged, including the leading blank of " 7x".
      EXPECT_EQ(E.Message(), "'" + Days + "' is not a valid integer value");
    }
    // The uid stands before the bad number and stays; the title stands after it and is never
    // reached.
    EXPECT_EQ(O.FUid, "before");
    EXPECT_EQ(O.FTitle, "");
    EXPECT_EQ(O.FFullCheckDays, 7);
    // reload_patchlist is a child of the failing element. It stays unset because the days
    // attribute is converted before the children are looked at.
    EXPECT_FALSE(O.ReloadPatchList());
  }
}

// The set in "[x" has no closing bracket, which makes the mask invalid. Of the hard masks only
// "*.a" was added by then, and "*.b" and the title are not reached. The soft masks belong to an
// earlier element and stay.
TEST(OptionsDocument, AnInvalidMaskKeepsTheMasksBeforeItAndStops) {
  TOptions O;
  EXPECT_THROW(Load(O, "<options><soft_check><mask>s</mask></soft_check><hard_check>"
                       "<mask>*.a</mask><mask>[x</mask><mask>*.b</mask></hard_check>"
                       "<title>after</title></options>"),
               vcl::EMaskException);
  EXPECT_EQ(MaskTexts(O.FHardCheckMasks), std::vector<std::string>{"*.a"});
  EXPECT_EQ(MaskTexts(O.FSoftCheckMasks), std::vector<std::string>{"s"});
  EXPECT_EQ(O.FTitle, "");
}

// Unlike a bad number or mask, a syntax error leaves even complete earlier elements without
// effect, so the document has to be parsed to its end before the first field is set. The cases are
// a wrong end tag, an unknown entity, an empty text and a second root.
TEST(OptionsDocument, AMalformedDocumentChangesNothing) {
  for (const char* Xml : {"<options><uid>x</uid><title>t</options>", "<options><uid>&bad;</uid>",
                          "", "<options><uid>x</uid></options><junk/>"}) {
    TOptions O, Defaults;
    EXPECT_THROW(Load(O, Xml), xml::EXmlParseError) << Xml;
    EXPECT_EQ(Snapshot(O), Snapshot(Defaults)) << Xml;
  }
}

TEST(UpdaterOptionsMasks, TheFirstMatchingMaskOfTheRightListDecides) {
  TUpdaterOptions O(HKEY_CURRENT_USER, ProductKey);
  // With no masks loaded, no file belongs to either list.
  EXPECT_FALSE(O.IsHardCheckFile("System\\Engine.DLL"));
  EXPECT_FALSE(O.IsSoftCheckFile("System\\Engine.DLL"));
  Load(O, "<options><hard_check><mask>*.dll</mask><mask>Data\\[a-c]?.pak</mask></hard_check>"
          "<soft_check><mask>Screens\\*</mask></soft_check></options>");
  // Matching ignores case and covers the whole name: "*.dll" takes System\Engine.DLL, its star
  // running across the backslash, but not engine.dll.old. In Data\[a-c]?.pak the name b1 fits, b
  // from the set and 1 for the question mark, while d1 does not. "Screens" lacks the backslash
  // that its mask asks for.
  struct Case {
    const char* Name;
    bool Hard, Soft;
  } Cases[] = {
      {"System\\Engine.DLL", true, false}, {"engine.dll.old", false, false},
      {"DATA\\b1.PAK", true, false},       {"Data\\d1.pak", false, false},
      {"screens\\shot.png", false, true},  {"Screens", false, false},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(O.IsHardCheckFile(C.Name), C.Hard) << C.Name;
    EXPECT_EQ(O.IsSoftCheckFile(C.Name), C.Soft) << C.Name;
  }
}

// A check is due once the last one lies more than the given number of days away from now, in the
// past or in the future, so a clock that was set back cannot put it off for long. Zero or negative
// days turn it off, even if no check was ever made.
TEST(UpdaterOptionsFullCheck, IsDueAfterTheIntervalInEitherDirection) {
  struct Case {
    int32_t Days;
    double LastFromNow; // days; 0 stands for "never"
    bool Due;
  } Cases[] = {
      {7, 0, true},  {7, -8, true},    {7, -7.01, true}, {7, -6.9, false},
      {7, +8, true}, {7, +6.9, false}, {1, -1.01, true}, {1, -0.9, false},
      {0, 0, false}, {0, -100, false}, {-3, 0, false},   {-3, -100, false},
  };
  for (const auto& C : Cases) {
    TUpdaterOptions O(HKEY_CURRENT_USER, ProductKey);
    O.FFullCheckDays = C.Days;
    // A table entry of 0 is stored as 0 and not as the present moment. The other entries keep at
    // least 0.01 day, about 14 minutes, from the limit, so the time that passes before the check
    // cannot change the outcome.
    O.FLastFullCheck = C.LastFromNow == 0 ? 0 : vcl::Now() + C.LastFromNow;
    EXPECT_EQ(O.IsFullCheckDue(), C.Due) << C.Days << " days, last " << C.LastFromNow;
  }
  TUpdaterOptions O(HKEY_CURRENT_USER, ProductKey);
  // The last check is still "never" here, which would be due with the default of 7 days; the zero
  // from the document prevents that.
  Load(O, "<options><full_check days='0'/></options>");
  EXPECT_FALSE(O.IsFullCheckDue());
}

// The first call makes the object and later calls return the same one, until FreeUpdaterOptions
// ends it and the next call makes a new one.
TEST(UpdaterOptionsProcessWide, IsMadeOnceForTheProductKeyAndFreedAtExit) {
  TUpdaterOptions& A = UpdaterOptions();
  EXPECT_EQ(&A, &UpdaterOptions());
  EXPECT_EQ(A.FRootKey, HKEY_CURRENT_USER);
  EXPECT_EQ(A.FKeyPath, ProductKey);
  A.FUid = "abc";
  // The key is the product path with the uid appended; the backslash between them comes from the
  // path itself.
  EXPECT_EQ(A.RegistryKey(), ProductKey + "abc");
  // The reference A is dead from here on. The empty uid on the next line shows that a new object
  // was made.
  FreeUpdaterOptions();
  EXPECT_EQ(UpdaterOptions().FUid, "");
  // Frees the second object too, so that no instance with state from this test is left for others
  // in the process.
  FreeUpdaterOptions();
}

using UpdaterOptionsRegistry = TempRegistry;

// With an empty uid the installation key would be the product key itself, shared by all
// installations. The two values written first lie exactly where such a key would lead, so a read,
// a write or a deletion there would be seen.
TEST_F(UpdaterOptionsRegistry, WithoutAUidNothingIsReadWrittenOrDeleted) {
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, ProductKey + "HomeDir", "/elsewhere/"));
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, ProductKey + "PatchList\\1", "x"));
  TUpdaterOptions O(HKEY_CURRENT_USER, ProductKey);
  O.LoadFromRegistry();
  EXPECT_EQ(O.HomeDir(), "");
  O.SetHomeDir("/games/vesk");
  O.SetLastUpdate(45000.5);
  O.SetLastFullCheck(45001.25);
  // The setters still change the fields without a uid; only the registry is left out.
  EXPECT_EQ(O.HomeDir(), "/games/vesk/");
  EXPECT_EQ(O.LastUpdate(), 45000.5);
  EXPECT_EQ(O.LastFullCheck(), 45001.25);
  O.ClearRegistry();
  std::vector<std::string> Names;
  ASSERT_TRUE(EnumRegistryValueNames(HKEY_CURRENT_USER, ProductKey, Names));
  // Neither LastUpdate nor LastFullCheck was written beside HomeDir. PatchList is a subkey, so it
  // does not appear among the value names.
  EXPECT_EQ(Names, std::vector<std::string>{"HomeDir"});
  EXPECT_EQ(RegistryText(ProductKey + "HomeDir"), "/elsewhere/");
  EXPECT_EQ(RegistryText(ProductKey + "PatchList\\1"), "x");
}

TEST_F(UpdaterOptionsRegistry, SetHomeDirAddsTheDelimiterAndWritesOnlyAChange) {
  TUpdaterOptions O(HKEY_CURRENT_USER, ProductKey);
  O.FUid = "eu";
  const std::string Value = ProductKey + "eu\\HomeDir";
  O.SetHomeDir("/games/vesk");
  EXPECT_EQ(O.HomeDir(), "/games/vesk/");
  EXPECT_EQ(RegistryText(Value), "/games/vesk/");
  // Changed behind the object's back: an unchanged directory writes nothing, so it stays.
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Value, "marker"));
  O.SetHomeDir("/games/vesk");
  // The delimiter is added before the comparison, so both spellings equal the directory already
  // held and neither replaces the marker.
  O.SetHomeDir("/games/vesk/");
  EXPECT_EQ(RegistryText(Value), "marker");
  // The comparison respects case, so a change of one letter counts and is written.
  O.SetHomeDir("/games/Vesk/");
  EXPECT_EQ(O.HomeDir(), "/games/Vesk/");
  EXPECT_EQ(RegistryText(Value), "/games/Vesk/");
}

// The text leaves out the time at midnight and cuts the milliseconds instead of rounding them:
// 14:05:09.700 is stored as 14:05:09, and 23:59:59.999 does not slip into the next day.
TEST_F(UpdaterOptionsRegistry, DatesAreStoredAsTextAndReadBackToTheSecond) {
  struct Case {
    int H, N, S, MS;
    const char* Text;
  } Cases[] = {
      {0, 0, 0, 0, "05.03.2024"},
      {14, 5, 9, 700, "05.03.2024 14:05:09"},
      {23, 59, 59, 999, "05.03.2024 23:59:59"},
  };
  for (const auto& C : Cases) {
    vcl::TDateTime V, Whole;
    ASSERT_TRUE(vcl::TryEncodeDateTime(2024, 3, 5, C.H, C.N, C.S, C.MS, V));
    ASSERT_TRUE(vcl::TryEncodeDateTime(2024, 3, 5, C.H, C.N, C.S, 0, Whole));
    TUpdaterOptions O(HKEY_CURRENT_USER, ProductKey);
    O.FUid = "eu";
    O.SetLastUpdate(V);
    // One day earlier than the other date, so that a mix-up of the two values would show.
    O.SetLastFullCheck(V - 1);
    // The object that was set keeps its milliseconds; only the stored text loses them.
    EXPECT_EQ(O.LastUpdate(), V);
    EXPECT_EQ(RegistryText(ProductKey + "eu\\LastUpdate"), C.Text);

    // A second object with the same uid stands for the next start of the program. It can know only
    // what the text holds, so it is compared with Whole. The tolerance of 1e-9 day is about 0.09
    // milliseconds, enough for rounding in the double and far less than a second.
    TUpdaterOptions Next(HKEY_CURRENT_USER, ProductKey);
    Next.FUid = "eu";
    Next.LoadFromRegistry();
    EXPECT_NEAR(Next.LastUpdate(), Whole, 1e-9) << C.Text;
    EXPECT_NEAR(Next.LastFullCheck(), Whole - 1, 1e-9) << C.Text;
  }
}

// A setter never stores what its reader would refuse at every later start: a value whose text
// leaves the years 1 to 9999 (the last second of 9999 rounded up included), or no number at
// all, changes neither the field nor the registry.
TEST_F(UpdaterOptionsRegistry, ADateItsTextCannotHoldIsNotTaken) {
  const vcl::TDateTime Before = vcl::EncodeDate(2024, 3, 5);
  const vcl::TDateTime LastSecond = vcl::EncodeDate(9999, 12, 31) + vcl::EncodeTime(23, 59, 59, 0);
  const vcl::TDateTime FirstDay = vcl::EncodeDate(1, 1, 1);
  // The limit lies where rounding to a millisecond reaches the next second: 999 ms after the last
  // second still reads 23:59:59, but 999.6 ms becomes 1000 and would need the year 10000. At the
  // other end the first day of year 1 is taken and the day before it is not.
  struct Case {
    vcl::TDateTime Value;
    const char* Text; // nullptr: not taken
  } Cases[] = {
      {LastSecond, "31.12.9999 23:59:59"},
      {LastSecond + 999 * vcl::OneMillisecond, "31.12.9999 23:59:59"},
      {LastSecond + 999.6 * vcl::OneMillisecond, nullptr},
      {vcl::EncodeDate(9999, 12, 31) + 1, nullptr},
      {vcl::EncodeDate(9999, 12, 31) + 1.125, nullptr},
      {FirstDay, "01.01.0001"},
      {FirstDay - 1, nullptr},
      {1e300, nullptr},
      {std::nan(""), nullptr},
      {HUGE_VAL, nullptr},
      {-HUGE_VAL, nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Value);
    TUpdaterOptions O(HKEY_CURRENT_USER, ProductKey);
    O.FUid = "eu";
    // Sets a known good date first, so that a refused value can be seen to leave both the field
    // and the text alone.
    O.SetLastUpdate(Before);
    O.SetLastFullCheck(Before);
    O.SetLastUpdate(C.Value);
    O.SetLastFullCheck(C.Value);
    const std::string Expected = C.Text ? C.Text : "05.03.2024";
    EXPECT_EQ(RegistryText(ProductKey + "eu\\LastUpdate"), Expected);
    EXPECT_EQ(RegistryText(ProductKey + "eu\\LastFullCheck"), Expected);
    if (C.Text) {
      EXPECT_EQ(O.LastUpdate(), C.Value);
    } else {
      EXPECT_EQ(O.LastUpdate(), Before);
      EXPECT_EQ(O.LastFullCheck(), Before);
    }
    // Whatever the setters left in the registry, the reader has to accept.
    TUpdaterOptions Next(HKEY_CURRENT_USER, ProductKey);
    Next.FUid = "eu";
    EXPECT_NO_THROW(Next.LoadFromRegistry());
  }
}

TEST_F(UpdaterOptionsRegistry, ADateIsWrittenOnlyWhenItMovesByAMillisecond) {
  TUpdaterOptions O(HKEY_CURRENT_USER, ProductKey);
  O.FUid = "eu";
  const vcl::TDateTime V = vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(10, 0, 0, 0);
  const std::string Value = ProductKey + "eu\\LastFullCheck";
  O.SetLastFullCheck(V);
  // The marker is put in past the object, so it disappears only if the setter really writes.
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Value, "marker"));
  O.SetLastFullCheck(V + 0.6 * vcl::OneMillisecond);
  EXPECT_EQ(RegistryText(Value), "marker");
  // The refused step leaves V itself in the field, so the next change is measured from V again.
  EXPECT_EQ(O.LastFullCheck(), V);
  O.SetLastFullCheck(V + vcl::OneMillisecond);
  EXPECT_EQ(O.LastFullCheck(), V + vcl::OneMillisecond);
  // The text is the same as before the marker, since a millisecond does not show in it; that the
  // marker is gone proves the write.
  EXPECT_EQ(RegistryText(Value), "05.03.2024 10:00:00");
  // From 0 ("never") to a date, too.
  O.SetLastUpdate(V);
  EXPECT_EQ(RegistryText(ProductKey + "eu\\LastUpdate"), "05.03.2024 10:00:00");
}

// The threshold has to allow for the rounding of a double, which grows with the date. For 2024,
// around day 45356, a millisecond is about 1590 steps of the double; at the end of 9999, around
// day 2958465, it is about 25.
TEST_F(UpdaterOptionsRegistry, OnlyAWholeMillisecondCountsAsAChangeAtAnyDate) {
  struct Case {
    vcl::TDateTime From;
    double Milliseconds;
    bool Changes;
  } Cases[] = {
      {vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(10, 0, 0, 0), 0.97, false},
      {vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(10, 0, 0, 0), -0.97, false},
      {vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(10, 0, 0, 0), 1, true},
      {vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(10, 0, 0, 0), -1, true},
      // Near the last year a day count can hold, a millisecond is only a few steps of the
      // double: it still counts.
      {vcl::EncodeDate(9999, 12, 31) + vcl::EncodeTime(10, 0, 0, 0), 1, true},
      {vcl::EncodeDate(9999, 12, 31) + vcl::EncodeTime(10, 0, 0, 0), -1, true},
  };
  for (const auto& C : Cases) {
    TUpdaterOptions O(HKEY_CURRENT_USER, ProductKey);
    O.FUid = "eu";
    const std::string Value = ProductKey + "eu\\LastUpdate";
    O.SetLastUpdate(C.From);
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Value, "marker"));
    // Computed once and used for both the call and the comparison, so the exact equality below is
    // not disturbed by rounding.
    const vcl::TDateTime To = C.From + C.Milliseconds * vcl::OneMillisecond;
    O.SetLastUpdate(To);
    EXPECT_EQ(O.LastUpdate(), C.Changes ? To : C.From) << C.Milliseconds;
    EXPECT_EQ(RegistryText(Value) != "marker", C.Changes) << C.Milliseconds;
  }
}

// Loading goes through HomeDir, LastUpdate and LastFullCheck in that order. The bad second value
// raises, so the directory is already taken while the valid third date is not. Unlike SetHomeDir,
// loading adds no delimiter.
TEST_F(UpdaterOptionsRegistry, LoadTakesTheHomeDirAsStoredAndStopsAtABadDate) {
  const std::string Key = ProductKey + "eu\\";
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Key + "HomeDir", "/no/delimiter"));
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Key + "LastUpdate", "bogus"));
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Key + "LastFullCheck", "01.01.2024"));
  TUpdaterOptions O(HKEY_CURRENT_USER, ProductKey);
  O.FUid = "eu";
  try {
    O.LoadFromRegistry();
    ADD_FAILURE();
  } catch (const vcl::EConvertError& E) {
    EXPECT_EQ(E.Message(), "'bogus' is not a valid date and time");
  }
  EXPECT_EQ(O.HomeDir(), "/no/delimiter");
  EXPECT_EQ(O.LastUpdate(), 0);
  EXPECT_EQ(O.LastFullCheck(), 0);

  // Empty and absent values leave their fields.
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Key + "HomeDir", ""));
  // Removes the bogus date with the key, so that the next load gets as far as LastFullCheck.
  ASSERT_TRUE(DeleteRegistryKey(HKEY_CURRENT_USER, ProductKey + "eu"));
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Key + "LastFullCheck", "01.01.2024"));
  O.LoadFromRegistry();
  // Still the directory from the first load, because the key no longer holds one.
  EXPECT_EQ(O.HomeDir(), "/no/delimiter");
  EXPECT_EQ(O.LastUpdate(), 0);
  EXPECT_EQ(O.LastFullCheck(), vcl::EncodeDate(2024, 1, 1));
}

TEST_F(UpdaterOptionsRegistry, ClearRegistryRemovesThePatchListThenTheKey) {
  const std::string Key = ProductKey + "eu";
  TUpdaterOptions O(HKEY_CURRENT_USER, ProductKey);
  O.FUid = "eu";
  O.SetHomeDir("/g");
  O.SetLastUpdate(45000);
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Key + "\\PatchList\\1", "archive|a|1|2|3|4"));
  // A neighbouring installation under the same product key, which must survive the clearing.
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, ProductKey + "other\\HomeDir", "/o/"));
  O.ClearRegistry();
  std::vector<std::string> Names;
  // Listing the names of a key that does not exist returns false, which is how the removal is
  // seen.
  EXPECT_FALSE(EnumRegistryValueNames(HKEY_CURRENT_USER, Key, Names));
  EXPECT_FALSE(EnumRegistryValueNames(HKEY_CURRENT_USER, Key + "\\PatchList", Names));
  EXPECT_EQ(RegistryText(ProductKey + "other\\HomeDir"), "/o/");
  // Only the registry is cleared; the object goes on holding its values.
  EXPECT_EQ(O.HomeDir(), "/g/");
  EXPECT_EQ(O.LastUpdate(), 45000);

  // A subkey of its own keeps the installation key; PatchList goes all the same.
  O.SetHomeDir("/h");
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Key + "\\PatchList\\1", "x"));
  // Creates the subkey Extra with a value v. While it exists the installation key is not removed,
  // and so the HomeDir value inside it stays as well.
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Key + "\\Extra\\v", "y"));
  O.ClearRegistry();
  EXPECT_FALSE(EnumRegistryValueNames(HKEY_CURRENT_USER, Key + "\\PatchList", Names));
  EXPECT_EQ(RegistryText(Key + "\\HomeDir"), "/h/");
}

} // namespace
