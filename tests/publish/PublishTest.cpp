// The publishing tool: what it writes is read back with the updater's own readers (the patch
// list, the options document, the archive decoder), on a real folder of game files.
#include "tools/publish/Publish.h"

#include "engine/DecompressThread.h"
#include "engine/Options.h"
#include "engine/PatchItem.h"
#include "platform/vcl/Streams.h"
#include "support/Crc32.h"
#include "support/StringHash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

uint32_t Crc(const std::string& data) {
  return FinishCrc32(UpdateCrc32(0xFFFFFFFFu, data.data(), static_cast<int32_t>(data.size())));
}

// Random bytes mixed with runs of text, so the archive is smaller than the file but the
// encoder still has work that crosses its buffers.
std::string Content(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(size);
  while (s.size() < size) {
    if (rng() % 2) {
      s += "level data row " + std::to_string(rng() % 1000) + "\n";
    } else {
      for (int i = 0; i < 64; ++i) s += static_cast<char>(rng());
    }
  }
  s.resize(size);
  return s;
}

// A memory stream holding data, positioned at its start.
struct StreamOf : vcl::TMemoryStream {
  explicit StreamOf(const std::string& data) {
    WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    SetPosition(0);
  }
};

struct Folder {
  fs::path Root;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vesk-publish-XXXXXX").string();
    Root = mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(Root); }
};

// Settings that publish the folder's game/ into its www/.
veskpublish::Settings GameSettings(const Folder& f) {
  veskpublish::Settings settings;
  settings.gameDir = (f.Root / "game").string();
  settings.outDir = (f.Root / "www").string();
  return settings;
}

struct PatchMap {
  tStringHash Map{false, 10};
  ~PatchMap() { Map.ClearAndFreeValues(); }
};

// A small game: nested folders, names that XML must escape, a byte above 0x7F, a file larger
// than the tool's read and write buffers, and one of a single byte.
const std::map<std::string, std::string>& GameFiles() {
  static const std::map<std::string, std::string> files = {
      {"Game.exe", Content(5000, 1)},
      {"Data/Maps/World 1.map", Content(2'600'000, 2)},
      {"Data/R&D <\"notes\"> 'v2'.txt", "plans\n"},
      {"Sound/Caf\xE9.ogg", Content(70'000, 3)},
      {"one", "x"},
  };
  return files;
}

std::string Backslashed(std::string name) {
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

TEST(Publish, WritesWhatTheUpdatersReadersReadBack) {
  Folder f;
  for (const auto& [name, data] : GameFiles()) WriteAll(f.Root / "game" / name, data);
  veskpublish::Settings settings = GameSettings(f);
  settings.baseUrl = "http://127.0.0.1:8080/eu";
  settings.preset = 1;
  settings.jobs = 3;
  settings.options.title = "Vesk & Co";
  settings.options.newsUrl = "http://127.0.0.1:8080/eu/news.html";
  settings.options.program = "Game.exe";
  settings.options.params = " -window ";
  settings.options.fullCheckDays = 3;
  settings.options.reloadPatchList = true;
  settings.options.softCheckMasks = std::vector<std::string>{"*.cfg", "Data\\[!a-c]*"};
  veskpublish::Result result;
  std::string error;
  ASSERT_TRUE(veskpublish::Publish(settings, result, error)) << error;
  EXPECT_TRUE(result.warnings.empty());

  // The patch list, through the updater's reader.
  PatchMap map;
  StreamOf list(ReadAll(f.Root / "www/files/patchlist.xml"));
  ReadPatchListXml(list, map.Map);
  EXPECT_EQ(map.Map.Count(), static_cast<int>(GameFiles().size()));
  for (const auto& [name, data] : GameFiles()) {
    SCOPED_TRACE(name);
    const auto* p = static_cast<const TPatchItem*>(map.Map.Get(Backslashed(name)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->FFileItem->FFileName, Backslashed(name));
    EXPECT_EQ(p->FFileItem->FSize, static_cast<int64_t>(data.size()));
    EXPECT_EQ(p->FFileItem->FCrc, Crc(data));
    EXPECT_EQ(p->FFileName, Backslashed(name) + ".lzma");

    // The archive sits where the updater looks for it, below the list's folder, carries the
    // listed CRC-32 and unpacks to the file with its size stated in the header.
    const std::string archive = ReadAll(f.Root / "www/files" / (name + ".lzma"));
    EXPECT_EQ(Crc(archive), p->FCrc);
    StreamOf source(archive);
    vcl::TMemoryStream target;
    int64_t total = -1;
    DecodeLzmaAlone(source, target, name, nullptr, total);
    EXPECT_EQ(total, static_cast<int64_t>(data.size()));
    EXPECT_EQ(std::string(static_cast<const char*>(target.Memory()),
                          static_cast<std::size_t>(target.Size())),
              data);
  }

  // The options document, through the updater's reader.
  EXPECT_EQ(result.optionsUrl, "http://127.0.0.1:8080/eu/options.xml");
  TOptions options;
  StreamOf doc(ReadAll(f.Root / "www/options.xml"));
  options.LoadFromStream(doc);
  EXPECT_EQ(options.FPatchListUrl, "http://127.0.0.1:8080/eu/files/patchlist.xml");
  EXPECT_EQ(options.FNewsUrl, "http://127.0.0.1:8080/eu/news.html");
  EXPECT_EQ(options.FTitle, "Vesk & Co");
  EXPECT_EQ(options.FProgramName, "Game.exe");
  EXPECT_EQ(options.FParams, " -window ");
  EXPECT_EQ(options.FFullCheckDays, 3);
  EXPECT_TRUE(options.ReloadPatchList());
  EXPECT_FALSE(options.RestoreHomeDir());
  EXPECT_FALSE(options.AllowMultipleRun());
  EXPECT_EQ(options.FUid, "");
  EXPECT_EQ(options.FUpdaterUrl, "");
  EXPECT_EQ(options.FHardCheckMasks.Count(), 0);
  ASSERT_EQ(options.FSoftCheckMasks.Count(), 2);
  const auto* mask = static_cast<const TMaskPair*>(options.FSoftCheckMasks.Items(1));
  EXPECT_EQ(mask->FMaskText, "Data\\[!a-c]*");
  EXPECT_TRUE(mask->Matches("Data\\Z.pak"));
  EXPECT_FALSE(mask->Matches("Data\\b.pak"));

  // No temporary file is left in the published folder.
  for (const auto& entry : fs::recursive_directory_iterator(f.Root / "www"))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// An options document written over options read before it changes only what it names: an
// empty mask list empties the list, and absent elements leave their options as they were.
TEST(Publish, OptionsDocumentSetsOnlyWhatItNames) {
  TOptions options;
  veskpublish::OptionsDocument first;
  first.uid = "eu";
  first.optionsUrl = "http://example.test/options.xml";
  first.patchListUrl = "http://example.test/list.xml";
  first.hardCheckMasks = std::vector<std::string>{"*.exe"};
  first.restoreHomeDir = true;
  first.allowMultipleRun = true;
  StreamOf one(veskpublish::OptionsXml(first));
  options.LoadFromStream(one);
  ASSERT_EQ(options.FHardCheckMasks.Count(), 1);

  veskpublish::OptionsDocument second;
  second.newsUrl = "http://example.test/news?a=1&b=<2>";
  second.hardCheckMasks = std::vector<std::string>{};
  second.patchListUrl = "";
  StreamOf two(veskpublish::OptionsXml(second));
  options.LoadFromStream(two);
  EXPECT_EQ(options.FUid, "eu");
  EXPECT_EQ(options.FOptionsUrl, "http://example.test/options.xml");
  EXPECT_EQ(options.FNewsUrl, "http://example.test/news?a=1&b=<2>");
  EXPECT_EQ(options.FPatchListUrl, "");
  EXPECT_EQ(options.FHardCheckMasks.Count(), 0);
  EXPECT_TRUE(options.RestoreHomeDir());
  EXPECT_TRUE(options.AllowMultipleRun());
  EXPECT_EQ(options.FFullCheckDays, 7);
}

// The bench compares the updater with the xz tool on the same archives, and operators may
// check archives with it.
TEST(Publish, ArchivesUnpackWithTheXzTool) {
  if (std::system("xz --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xz tool";
  Folder f;
  const std::string data = Content(300'000, 7);
  WriteAll(f.Root / "a.bin", data);
  veskpublish::ListedFile entry;
  std::string error;
  ASSERT_TRUE(veskpublish::WriteArchive((f.Root / "a.bin").string(),
                                        (f.Root / "a.bin.lzma").string(), 6, entry, error))
      << error;
  const std::string command = "xz --format=lzma -dc '" + (f.Root / "a.bin.lzma").string() +
                              "' > '" + (f.Root / "out").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadAll(f.Root / "out"), data);
  EXPECT_EQ(entry.crc, Crc(data));
  EXPECT_EQ(entry.size, 300'000);
}

// An empty file's archive cannot state its size (the updater refuses a stated 0), and such a
// file is never installed since a CRC-32 of 0 counts as present: the operator is told.
TEST(Publish, EmptyFileGetsAnUnstatedSizeAndAWarning) {
  Folder f;
  WriteAll(f.Root / "game/empty.cfg", "");
  WriteAll(f.Root / "game/full.cfg", "x=1\n");
  veskpublish::Settings settings = GameSettings(f);
  veskpublish::Result result;
  std::string error;
  ASSERT_TRUE(veskpublish::Publish(settings, result, error)) << error;
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(result.warnings[0].find("empty.cfg"), std::string::npos);
  EXPECT_TRUE(result.optionsPath.empty()); // no URL, no options document
  EXPECT_FALSE(fs::exists(f.Root / "www/options.xml"));

  StreamOf source(ReadAll(f.Root / "www/files/empty.cfg.lzma"));
  vcl::TMemoryStream target;
  int64_t total = -1;
  DecodeLzmaAlone(source, target, "empty", nullptr, total);
  EXPECT_EQ(target.Size(), 0);
  EXPECT_EQ(total, 0); // not stated
}

// A folder the updater could not install as listed is refused whole: the list already
// published stays as it was.
TEST(Publish, RefusesFoldersTheUpdaterCouldNotInstall) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> extra; // added to a good game
    bool outInsideGame;
    const char* message; // part of the error
  };
  const Case cases[] = {
      {"bar in a name", {{"Data/a|b.txt", "x"}}, false, "\"|\""},
      {"backslash in a name", {{"Data/a\\b.txt", "x"}}, false, "backslash"},
      {"control character", {{"Data/a\tb.txt", "x"}}, false, "control character"},
      {"names differing in case", {{"Data/Read.me", "x"}, {"data/read.ME", "y"}}, false, "case"},
      {"output inside the game", {}, true, "inside the game folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    WriteAll(f.Root / "game/ok.txt", "fine");
    veskpublish::Settings settings = GameSettings(f);
    veskpublish::Result result;
    std::string error;
    ASSERT_TRUE(veskpublish::Publish(settings, result, error)) << error;
    const std::string before = ReadAll(f.Root / "www/files/patchlist.xml");

    for (const auto& [name, data] : c.extra) WriteAll(f.Root / "game" / name, data);
    if (c.outInsideGame) settings.outDir = (f.Root / "game/www").string();
    EXPECT_FALSE(veskpublish::Publish(settings, result, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(ReadAll(f.Root / "www/files/patchlist.xml"), before);
  }
  veskpublish::Settings missing;
  missing.gameDir = "/nonexistent/game";
  missing.outDir = "/tmp";
  veskpublish::Result result;
  std::string error;
  EXPECT_FALSE(veskpublish::Publish(missing, result, error));
  EXPECT_NE(error.find("not a folder"), std::string::npos);
}

} // namespace
