// The patch list at the size of a real game, in one run: reading a 100,000-entry document
// into the patch map against expat parsing the same bytes with empty handlers (goal: at most
// 3 times expat's time), the peak memory of the XML document tree and of the whole read
// against the document's size (goal: a few times the size), and writing that map to the
// registry cache and reading it back (goal: at most 5 us a value each way; one committed
// registry write is shown beside it). patchlist_bench [entries] reads a list of another size.
#include "engine/PatchItem.h"
#include "platform/xml/Xml.h"
#include "platform/vcl/Streams.h"
#include "support/RegistryUtils.h"
#include "support/StringHash.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int Entries = 100000;
const std::string CacheKey = "Software\\Quenmoor\\VeskUpdater\\bench\\PatchList\\";

double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The best of Runs timings of Job; Prepare runs before each, untimed.
double Best(int Runs, const std::function<void()>& Prepare, const std::function<void()>& Job) {
  double Best = 1e30;
  for (int I = 0; I < Runs; ++I) {
    Prepare();
    double Start = Seconds();
    Job();
    Best = std::min(Best, Seconds() - Start);
  }
  return Best;
}

std::string MakeList() {
  std::mt19937 Random(7);
  char Line[256];
  std::string Xml = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<list>\r\n";
  for (int I = 0; I < Entries; ++I) {
    std::snprintf(Line, sizeof Line,
                  "  <archive filename=\"Data\\Region%03d\\Tile_%06d.dat\" original=\"%08X\" "
                  "size=\"%u\" checksum=\"%08X\"/>\r\n",
                  I % 211, I, static_cast<unsigned>(Random()),
                  static_cast<unsigned>(Random() % 50000000), static_cast<unsigned>(Random()));
    Xml += Line;
  }
  Xml += "</list>\r\n";
  return Xml;
}

void EmptyStart(void*, const XML_Char*, const XML_Char**) {}
void EmptyEnd(void*, const XML_Char*) {}
void EmptyChars(void*, const XML_Char*, int) {}

void ExpatOnly(const std::string& Xml) {
  XML_Parser P = XML_ParserCreate("ISO-8859-1");
  XML_SetElementHandler(P, EmptyStart, EmptyEnd);
  XML_SetCharacterDataHandler(P, EmptyChars);
  if (XML_Parse(P, Xml.data(), static_cast<int>(Xml.size()), 1) != XML_STATUS_OK) std::abort();
  XML_ParserFree(P);
}

// A figure of /proc/self/status ("VmRSS", "VmHWM") in bytes.
long StatusBytes(const char* Field) {
  FILE* F = std::fopen("/proc/self/status", "r");
  if (F == nullptr) return -1;
  char Line[256];
  long KiB = -1;
  const size_t N = std::strlen(Field);
  while (std::fgets(Line, sizeof Line, F))
    if (std::strncmp(Line, Field, N) == 0 && Line[N] == ':') KiB = std::atol(Line + N + 1);
  std::fclose(F);
  return KiB < 0 ? -1 : KiB * 1024;
}

// How far Job raises the resident size above where it starts: run in a child process of its
// own, whose high-water mark is reset to its resident size just before Job. -1 when the kernel
// cannot tell.
long PeakGrowth(const std::function<void()>& Job) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return -1;
  const pid_t Pid = fork();
  if (Pid == 0) {
    close(Pipe[0]);
    long Growth = -1;
    if (FILE* Clear = std::fopen("/proc/self/clear_refs", "w")) {
      const bool Reset = std::fputs("5", Clear) >= 0;
      if (std::fclose(Clear) == 0 && Reset) {
        const long Start = StatusBytes("VmRSS");
        Job();
        Growth = StatusBytes("VmHWM") - Start;
      }
    }
    const ssize_t Ignored = write(Pipe[1], &Growth, sizeof Growth);
    (void)Ignored;
    _exit(0);
  }
  close(Pipe[1]);
  long Growth = -1;
  if (read(Pipe[0], &Growth, sizeof Growth) != sizeof Growth) Growth = -1;
  close(Pipe[0]);
  waitpid(Pid, nullptr, 0);
  return Growth;
}

void PrintPeak(const char* What, long Growth, size_t DocumentBytes, const char* Goal) {
  if (Growth < 0) {
    std::printf("%s peak: not measurable here\n", What);
    return;
  }
  std::printf("%s peak: %8.1f MB  = %.2f x the document%s\n", What, Growth / 1e6,
              static_cast<double>(Growth) / static_cast<double>(DocumentBytes), Goal);
}

} // namespace

int main(int argc, char** argv) {
  if (argc > 1) Entries = std::atoi(argv[1]);
  if (Entries <= 0) {
    std::fprintf(stderr, "usage: patchlist_bench [entries]\n");
    return 2;
  }
  char Dir[] = "/tmp/vesk-patchlist-bench-XXXXXX";
  if (mkdtemp(Dir) == nullptr) return 1;
  setenv("VESK_REGISTRY", (std::string(Dir) + "/registry.db").c_str(), 1);

  const std::string Xml = MakeList();
  std::printf("patch list: %d entries, %.1f MB\n", Entries, Xml.size() / 1e6);

  // Memory first, in fresh child processes, before the timed runs leave freed memory behind.
  PrintPeak("expat, empty handlers:", PeakGrowth([&] { ExpatOnly(Xml); }), Xml.size(), "");
  PrintPeak("XML document tree:    ", PeakGrowth([&] {
              xml::TXmlDocument Document;
              Document.LoadXML(Xml);
            }),
            Xml.size(), " (goal: a few times)");
  vcl::TMemoryStream Stream;
  Stream.WriteBuffer(Xml.data(), static_cast<int64_t>(Xml.size()));
  PrintPeak("ReadPatchListXml:     ", PeakGrowth([&] {
              tStringHash Patches(false, 10);
              Stream.SetPosition(0);
              ReadPatchListXml(Stream, Patches);
              Patches.ClearAndFreeValues();
            }),
            Xml.size(), " (the bytes read from the stream, the tree and the patch map)");

  const double Expat = Best(
      5, [] {}, [&] { ExpatOnly(Xml); });
  auto Map = std::make_unique<tStringHash>(false, 10);
  auto FreshMap = [&] {
    Map->ClearAndFreeValues();
    Map = std::make_unique<tStringHash>(false, 10);
  };
  const double Read = Best(
      5,
      [&] {
        FreshMap();
        Stream.SetPosition(0);
      },
      [&] { ReadPatchListXml(Stream, *Map); });
  if (Map->Count() != Entries) return 1;
  std::printf("expat, empty handlers: %8.1f ms\n", Expat * 1e3);
  std::printf("ReadPatchListXml:      %8.1f ms  = %.2f x expat (goal: at most 3)\n", Read * 1e3,
              Read / Expat);

  const double Save = Best(
      3, [] { DeleteRegistryKey(HKEY_CURRENT_USER, CacheKey); },
      [&] { SavePatchListCache(HKEY_CURRENT_USER, CacheKey, *Map); });
  tStringHash Back(false, 10);
  const double Load = Best(
      3, [&] { Back.ClearAndFreeValues(); },
      [&] { LoadPatchListCache(HKEY_CURRENT_USER, CacheKey, Back); });
  if (Back.Count() != Entries) return 1;
  Back.ClearAndFreeValues();
  const int Single = 2000;
  const double One = Best(
      1, [] {},
      [&] {
        for (int I = 0; I < Single; ++I)
          WriteRegistryString(HKEY_CURRENT_USER,
                              "Software\\Quenmoor\\VeskUpdater\\single\\" + std::to_string(I),
                              "archive|x|0|0|0|0");
      });
  std::printf("SavePatchListCache:    %8.2f us a value (goal: at most 5)\n", Save / Entries * 1e6);
  std::printf("LoadPatchListCache:    %8.2f us a value (goal: at most 5)\n", Load / Entries * 1e6);
  std::printf("one committed write:   %8.2f us\n", One / Single * 1e6);

  Map->ClearAndFreeValues();
  std::filesystem::remove_all(Dir);
  return 0;
}
