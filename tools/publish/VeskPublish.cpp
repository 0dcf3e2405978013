// vesk-publish: publishes a folder of game files for the updater (archives, patch list and
// options document), ready to be served by any web server.
#include "tools/publish/Publish.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>

namespace {

// Returning 2 lets a caller write "return Usage()": 2 stands for a wrong command line, 1 for
// publishing that failed. The text goes to stderr, so stdout carries only the final report.
int Usage() {
  std::fputs(
      "usage: vesk-publish [options] GAME-FOLDER OUT-FOLDER\n"
      "Writes one LZMA archive per file of GAME-FOLDER and the patch list into\n"
      "OUT-FOLDER/files/, and, with --url, the options document OUT-FOLDER/options.xml.\n"
      "  --url URL              the URL at which OUT-FOLDER is served\n"
      "  --files NAME           folder below OUT-FOLDER for the list and archives (files)\n"
      "  --preset N             LZMA preset, 0 (fastest) to 9 (smallest); 6\n"
      "  --jobs N               archives made at once; one per processor\n"
      "  --uid TEXT --title TEXT --program PATH --params TEXT\n"
      "  --news URL --updater URL   a URL without \"://\" is taken below --url\n"
      "  --full-check-days N --reload-patchlist --restore-homedir --allow-multiple-run\n"
      "  --hard-check MASK --soft-check MASK   (repeatable; \"\" gives an empty list)\n"
      "  --local FILE           also write the player's options document: uid, title and\n"
      "                         the URL of the published one (put it beside the updater)\n"
      "  --quiet                print nothing but warnings and errors\n",
      stderr);
  return 2;
}

// Accepts text only if all of it is one decimal number from min to max. "6" passes for 0 to 9; "",
// "6x" and "10" do not. value is overwritten even when the answer is false, so use it only after
// true.
bool ParseNumber(const char* text, long min, long max, long& value) {
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an error left by an earlier call would
  // make a good number look bad.
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= min && value <= max;
}

// Keeps "option not given" apart from "given but empty": the first use creates the list, and an
// empty mask adds nothing to it. So a lone "" leaves an existing list with no entries, while
// without the option the optional stays unset.
void AddMask(std::optional<std::vector<std::string>>& list, const char* mask) {
  if (!list) list.emplace();
  if (*mask) list->push_back(mask);
}

} // namespace

int main(int argc, char** argv) {
  // The codes start at 256, above every character value, so none can equal 'h' or the '?' that
  // getopt_long returns for an error.
  enum {
    kUrl = 256, kFiles, kPreset, kJobs, kUid, kTitle, kProgram, kParams, kNews, kUpdater,
    kDays, kReload, kRestore, kMultiple, kHard, kSoft, kLocal, kQuiet,
  };
  static const option longOptions[] = {
      {"url", required_argument, nullptr, kUrl},
      {"files", required_argument, nullptr, kFiles},
      {"preset", required_argument, nullptr, kPreset},
      {"jobs", required_argument, nullptr, kJobs},
      {"uid", required_argument, nullptr, kUid},
      {"title", required_argument, nullptr, kTitle},
      {"program", required_argument, nullptr, kProgram},
      {"params", required_argument, nullptr, kParams},
      {"news", required_argument, nullptr, kNews},
      {"updater", required_argument, nullptr, kUpdater},
      {"full-check-days", required_argument, nullptr, kDays},
      {"reload-patchlist", no_argument, nullptr, kReload},
      {"restore-homedir", no_argument, nullptr, kRestore},
      {"allow-multiple-run", no_argument, nullptr, kMultiple},
      {"hard-check", required_argument, nullptr, kHard},
      {"soft-check", required_argument, nullptr, kSoft},
      {"local", required_argument, nullptr, kLocal},
      {"quiet", no_argument, nullptr, kQuiet},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  veskpublish::Settings settings;
  veskpublish::OptionsDocument& o = settings.options;
  // These are kept as typed until all options are read, because --url may come after --news or
  // --updater and they are resolved against it.
  std::string news, updater, local;
  bool quiet = false;
  long number = 0;
  for (int c; (c = getopt_long(argc, argv, "h", longOptions, nullptr)) != -1;) {
    switch (c) {
    case kUrl: settings.baseUrl = optarg; break;
    case kFiles: settings.filesDir = optarg; break;
    case kPreset:
      if (!ParseNumber(optarg, 0, 9, number)) return Usage();
      settings.preset = static_cast<uint32_t>(number);
      break;
    case kJobs:
      if (!ParseNumber(optarg, 1, 1024, number)) return Usage();
      settings.jobs = static_cast<unsigned>(number);
      break;
    case kUid: o.uid = optarg; break;
    case kTitle: o.title = optarg; break;
    case kProgram: o.program = optarg; break;
    case kParams: o.params = optarg; break;
    case kNews: news = optarg; break;
    case kUpdater: updater = optarg; break;
    case kDays:
      // The bounds are those of int32_t, so the cast below cannot change the number. Negative
      // values are let through.
      if (!ParseNumber(optarg, INT32_MIN, INT32_MAX, number)) return Usage();
      o.fullCheckDays = static_cast<int32_t>(number);
      break;
    case kReload: o.reloadPatchList = true; break;
    case kRestore: o.restoreHomeDir = true; break;
    case kMultiple: o.allowMultipleRun = true; break;
    case kHard: AddMask(o.hardCheckMasks, optarg); break;
    case kSoft: AddMask(o.softCheckMasks, optarg); break;
    case kLocal: local = optarg; break;
    case kQuiet: quiet = true; break;
    // Reached by -h and --help, and by '?' for an unknown option or a missing argument.
    default: return Usage();
    }
  }
  // optind is the index of the first argument that is not an option. With argc 5 and optind 3, the
  // two folders are argv[3] and argv[4].
  if (argc - optind != 2) return Usage();
  settings.gameDir = argv[optind];
  settings.outDir = argv[optind + 1];

  // Works on a copy, so settings.baseUrl reaches Publish as typed. The added slash makes a base
  // ending in "game" and the name "news.html" give "game/news.html", not "gamenews.html".
  std::string base = settings.baseUrl;
  if (!base.empty() && base.back() != '/') base += '/';
  const auto resolve = [&](const std::string& url) {
    return url.find("://") == std::string::npos ? base + url : url;
  };
  // Checked before Publish runs, so a refused command line writes nothing. Even a full --news or
  // --updater URL needs --url here.
  if ((!news.empty() || !updater.empty() || !local.empty()) && base.empty()) {
    std::fputs("vesk-publish: --news, --updater and --local need --url\n", stderr);
    return 2;
  }
  if (!news.empty()) o.newsUrl = resolve(news);
  if (!updater.empty()) o.updaterUrl = resolve(updater);

  veskpublish::Result result;
  std::string error;
  const bool ok = veskpublish::Publish(settings, result, error);
  // Warnings come before the check of ok, so they are shown for a failed run too, and --quiet does
  // not hide them.
  for (const std::string& warning : result.warnings)
    std::fprintf(stderr, "vesk-publish: warning: %s\n", warning.c_str());
  if (!ok) {
    std::fprintf(stderr, "vesk-publish: %s\n", error.c_str());
    return 1;
  }
  if (!local.empty()) {
    // Only these three fields are set and the rest keep their defaults. The URL comes from result,
    // so this has to follow a successful Publish.
    veskpublish::OptionsDocument player;
    player.uid = o.uid;
    player.title = o.title;
    player.optionsUrl = result.optionsUrl;
    // A failure here ends with 1 although Publish has already succeeded; what it wrote stays in
    // the output folder.
    if (!veskpublish::WriteFileAtomically(local, veskpublish::OptionsXml(player), error)) {
      std::fprintf(stderr, "vesk-publish: %s\n", error.c_str());
      return 1;
    }
  }
  if (!quiet) {
    int64_t bytes = 0;
    for (const auto& f : result.files) bytes += f.size;
    std::printf("published %zu files (%lld bytes)\npatch list: %s\n", result.files.size(),
                static_cast<long long>(bytes), result.patchListPath.c_str());
    if (!result.optionsPath.empty())
      std::printf("options:    %s\n            served as %s\n", result.optionsPath.c_str(),
                  result.optionsUrl.c_str());
    if (!local.empty()) std::printf("player's options: %s\n", local.c_str());
  }
  return 0;
}
