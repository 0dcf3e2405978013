// The layer order of docs/DEVELOPING.md, enforced on every project include of the sources: no
// include runs upward, and no header that the layers above include carries a toolkit header.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The build must define this macro; the guide and the source folders are looked up beneath it.
const fs::path kRoot = VESK_SOURCE_DIR;
// Only these folders are scanned, so a new top-level source folder has to be added here to be
// checked.
const char* const kSourceDirs[] = {"platform", "support", "engine", "launcher"};

// A file that cannot be opened reads as an empty string; for the guide that means no layers, which
// the first test reports.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "Layers, lowest first: `a` ← `b` ← (`c`, `d`) ← …." : each step's folders, lowest first. A bare
// name that is no top-level folder is a platform layer.
std::vector<std::vector<std::string>> LayersOf(const std::string& guide) {
  // Cuts the list out of the guide's text, splits it at the arrows and takes the names between
  // backticks from each step. With os, ui and http not being top-level folders, "`os` ← (`ui`,
  // `http`) ← `launcher`." gives {platform/os}, {platform/ui, platform/http}, {launcher}.
  const std::string lead = "Layers, lowest first:";
  const size_t at = guide.find(lead);
  if (at == std::string::npos) return {};
  // The list ends at the first backtick followed by a full stop, so its last step must be a bare
  // name, not a group in parentheses.
  const size_t end = guide.find("`.", at);
  if (end == std::string::npos) return {};
  // The length keeps the closing backtick, without which the last name would find no partner, and
  // drops the full stop.
  std::string text = guide.substr(at + lead.size(), end + 1 - at - lead.size());
  std::vector<std::vector<std::string>> layers;
  size_t from = 0;
  const std::string arrow = "\xe2\x86\x90"; // ←
  for (;;) {
    const size_t next = text.find(arrow, from);
    const std::string step = text.substr(from, next == std::string::npos ? next : next - from);
    std::vector<std::string> names;
    for (size_t open = step.find('`'); open != std::string::npos;) {
      const size_t close = step.find('`', open + 1);
      if (close == std::string::npos) break;
      std::string n = step.substr(open + 1, close - open - 1);
      // The disk decides here: a name without a slash is left alone only if such a folder exists
      // under the root.
      if (n.find('/') == std::string::npos && !fs::is_directory(kRoot / n)) n = "platform/" + n;
      names.push_back(n);
      open = step.find('`', close + 1);
    }
    layers.push_back(names);
    if (next == std::string::npos) break;
    from = next + arrow.size();
  }
  return layers;
}

// The headers of the class library's base, which every layer may use.
bool IsBaseHeader(const std::string& include) {
  // These two headers lie in platform/vcl, so without the exception the layers beneath it could
  // not include them.
  return include == "platform/vcl/SysUtils.h" || include == "platform/vcl/Text.h";
}

// Toolkits and the libraries of their family: their headers stay in .cpp files (and in the
// private headers of a backend folder).
bool IsToolkitHeader(const std::string& include) {
  // Entries are compared with the start of the include. Those without a slash cover a family of
  // names, as "cairo" does for cairo.h and cairo-xlib.h; those ending in a slash need that folder.
  static const char* const prefixes[] = {"gtk/",
                                         "gdk/",
                                         "gdk-pixbuf/",
                                         "glib",
                                         "gio/",
                                         "gobject/",
                                         "cairo",
                                         "pango/",
                                         "webkit2/",
                                         "webkit/",
                                         "jsc/",
                                         "libsoup",
                                         "libnotify/",
                                         "X11/",
                                         "curl/",
                                         "sqlite3.h",
                                         "libayatana-appindicator/"};
  return std::any_of(std::begin(prefixes), std::end(prefixes),
                     [&](const char* p) { return include.rfind(p, 0) == 0; });
}

// target is the text between the delimiters, angled tells <x> from "x", and line counts from 1 for
// the messages.
struct Include {
  std::string target;
  bool angled;
  int line;
};

std::vector<Include> IncludesOf(const fs::path& file) {
  std::vector<Include> out;
  std::istringstream in(ReadText(file));
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // "#include <x>" or "#include \"x\"", blanks allowed around the "#".
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') continue;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) continue;
    at = line.find_first_not_of(" \t", at + 7);
    // This also drops longer words such as include_next, where an underscore follows the seven
    // letters.
    if (at == std::string::npos || (line[at] != '<' && line[at] != '"')) continue;
    const bool angled = line[at] == '<';
    const size_t end = line.find(angled ? '>' : '"', at + 1);
    if (end == std::string::npos) continue;
    out.push_back({line.substr(at + 1, end - at - 1), angled, number});
  }
  return out;
}

// Maps each folder of the guide to the index of its step, the lowest being 0. Check ranks the
// including file and the included path through RankOf and compares the two.
class Layering {
public:
  // Folders of one step share a rank and may therefore include one another.
  explicit Layering(const std::vector<std::vector<std::string>>& layers) {
    for (size_t rank = 0; rank < layers.size(); ++rank)
      for (const auto& folder : layers[rank])
        FRank[folder] = static_cast<int>(rank);
  }
  // The rank of the layer holding a path relative to the root; -1 for none.
  int RankOf(const std::string& path) const {
    // The longest matching folder wins, so a nested layer takes precedence over one that contains
    // it. The added slash keeps "platform/ui" from claiming a path under "platform/uikit/".
    int best = -1;
    size_t longest = 0;
    for (const auto& [folder, rank] : FRank)
      if (path.rfind(folder + "/", 0) == 0 && folder.size() > longest) {
        best = rank;
        longest = folder.size();
      }
    return best;
  }

  // What is wrong with the includes of one source file, one line each.
  std::vector<std::string> Check(const std::string& file,
                                 const std::vector<Include>& includes) const {
    std::vector<std::string> faults;
    const int own = RankOf(file);
    // Without a rank of its own the file has nothing to be compared with, so this is its only
    // fault.
    if (own < 0) {
      faults.push_back(file + ": in no layer of the developer guide");
      return faults;
    }
    // The size test comes first because size() - 2 would wrap around for a shorter name.
    const bool header = file.size() > 2 && file.compare(file.size() - 2, 2, ".h") == 0;
    const bool backendPrivate = file.find("/gtk/") != std::string::npos;
    for (const auto& inc : includes) {
      const std::string where = file + ":" + std::to_string(inc.line) + ": ";
      // Angled includes are never ranked; the one thing checked is a toolkit header in a header
      // outside a backend folder.
      if (inc.angled) {
        if (header && !backendPrivate && IsToolkitHeader(inc.target))
          faults.push_back(where + "toolkit header <" + inc.target + "> in a header");
        continue;
      }
      // Has to come before the ranking, which lets paths of no layer pass.
      if (inc.target.rfind("tests/", 0) == 0) {
        faults.push_back(where + "includes test code \"" + inc.target + "\"");
        continue;
      }
      // Rank alone would not catch this: platform/vcl lies above platform/ui and may include its
      // other headers.
      if (inc.target.find("/gtk/") != std::string::npos && !backendPrivate) {
        faults.push_back(where + "includes a backend's private header \"" + inc.target + "\"");
        continue;
      }
      const int target = RankOf(inc.target);
      if (target < 0 || IsBaseHeader(inc.target)) continue; // not a layer's, or the base
      // Equal ranks are allowed; only a strictly higher layer is a fault.
      if (target > own)
        faults.push_back(where + "includes \"" + inc.target + "\" of a layer above its own");
    }
    return faults;
  }

private:
  std::map<std::string, int> FRank;
};

const std::vector<std::vector<std::string>>& GuideLayers() {
  // Read and parsed on the first call, then shared by the tests.
  static const auto layers = LayersOf(ReadText(kRoot / "docs/DEVELOPING.md"));
  return layers;
}

TEST(Layers, TheGuideNamesTheLayersInOrder) {
  const auto& layers = GuideLayers();
  // Stops the test here when the list is missing, since front() and back() need a non-empty
  // vector.
  ASSERT_GE(layers.size(), 3u) << "no layer list found in docs/DEVELOPING.md";
  EXPECT_EQ(layers.front(), std::vector<std::string>{"platform/os"});
  EXPECT_EQ(layers.back(), std::vector<std::string>{"launcher"});
  const Layering layering(layers);
  // RankOf works on the path text alone, so these files need not exist.
  EXPECT_LT(layering.RankOf("platform/ui/Queue.h"), layering.RankOf("platform/vcl/Forms.h"));
  EXPECT_LT(layering.RankOf("platform/vcl/Forms.h"), layering.RankOf("platform/http/HTTPSend.h"));
  EXPECT_LT(layering.RankOf("support/Crc32.h"), layering.RankOf("engine/Options.h"));
}

TEST(Layers, TheCheckFindsEachKindOfFault) {
  const Layering layering(GuideLayers());
  // Each case is one file with one include, judged by the real guide's ranks. No file is opened,
  // so the names may be invented.
  struct Case {
    const char* file;
    Include include;
    bool fault;
  } cases[] = {
      {"platform/vcl/Forms.cpp", {"platform/ui/Queue.h", false, 1}, false},
      {"platform/ui/Queue.cpp", {"platform/vcl/Forms.h", false, 1}, true},    // upward
      {"platform/os/File.cpp", {"platform/vcl/SysUtils.h", false, 1}, false}, // the base
      {"platform/ui/Window.cpp", {"platform/vcl/Text.h", false, 1}, false},
      {"engine/Options.cpp", {"launcher/Main.h", false, 1}, true},
      {"support/Crc32.cpp", {"tests/tools/TestFiles.h", false, 1}, true},
      {"platform/vcl/Graphics.h", {"cairo.h", true, 1}, true},
      {"platform/vcl/Graphics.cpp", {"pango/pangocairo.h", true, 1}, false},
      {"platform/ui/gtk/GtkInternal.h", {"gtk/gtk.h", true, 1}, false},
      {"platform/vcl/Forms.cpp", {"platform/ui/gtk/GtkInternal.h", false, 1}, true},
      {"platform/http/HTTPSend.h", {"string", true, 1}, false},
      {"platform/nowhere/X.cpp", {"string", true, 1}, true}, // a folder the guide does not place
  };
  // Only whether a fault was reported is compared, not its wording.
  for (const auto& c : cases)
    EXPECT_EQ(!layering.Check(c.file, {c.include}).empty(), c.fault)
        << c.file << " including " << c.include.target;
}

TEST(Layers, NoIncludeOfTheSourcesRunsUpwardOrCarriesAToolkitInAHeader) {
  const Layering layering(GuideLayers());
  std::vector<std::string> faults;
  int files = 0;
  for (const char* dir : kSourceDirs) {
    // The directory iterator would throw on a folder that does not exist.
    if (!fs::is_directory(kRoot / dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / dir)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      ++files;
      // The path must be relative and use forward slashes to match the folder names taken from the
      // guide.
      const std::string rel = fs::relative(entry.path(), kRoot).generic_string();
      for (auto& f : layering.Check(rel, IncludesOf(entry.path())))
        faults.push_back(f);
    }
  }
  // Guards against an empty scan, for example from a wrong root, which would find no faults and
  // pass.
  EXPECT_GT(files, 50);
  // The faults are joined into one message, so a single run shows them all.
  std::string all;
  for (auto& f : faults)
    all += f + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

} // namespace
