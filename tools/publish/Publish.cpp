/*
 * Turns a game folder into compressed archives and the XML documents that describe them. Publish
 * walks the folder into a sorted map of list names, lets several threads run WriteArchive on the
 * entries, flushes the file system, then writes the patch list and, when a base URL is set, the
 * options document. The threads work together through an atomic index, a failure flag, a locked
 * error text and one result slot per file. Output goes through TempFile, whose destructor removes
 * whatever was not committed, so early returns need no cleanup of their own.
 */
#include "tools/publish/Publish.h"

#include "support/Crc32.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace veskpublish {

namespace {

// The default argument reads errno at the moment of each call, so call this before anything else
// can change errno, or save the code first as Commit does.
std::string SystemError(const std::string& what, const std::string& path, int code = errno) {
  return what + " " + path + ": " + std::strerror(code);
}

// Text for XML element content and attribute values. Tabs and line breaks go as references so
// that an attribute keeps them too.
std::string Escape(const std::string& text) {
  // Callers pass raw text: an ampersand is replaced even where it already begins an entity, so
  // text escaped before would come out escaped twice.
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    case '\t': out += "&#9;"; break;
    case '\n': out += "&#10;"; break;
    case '\r': out += "&#13;"; break;
    // Bytes of 0x80 and above pass unchanged, which the encoding named in kDeclaration makes
    // valid.
    default: out += c;
    }
  }
  return out;
}

std::string Hex8(uint32_t value) {
  // Eight digits and the closing zero. Short values are padded, so 0x1A2B gives "00001A2B".
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// Every byte is one character of ISO-8859-1, which is how the updater reads its documents, so
// file names in any byte encoding come back exactly as they were written.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";

void Element(std::string& out, const char* name, const std::optional<std::string>& value) {
  if (value) out += std::string("  <") + name + ">" + Escape(*value) + "</" + name + ">\r\n";
}

// No list writes nothing, while an empty list still writes the element with no masks in it; the
// two must stay distinct.
void MaskList(std::string& out, const char* name,
              const std::optional<std::vector<std::string>>& masks) {
  if (!masks) return;
  out += std::string("  <") + name + ">";
  for (const std::string& mask : *masks) out += "<mask>" + Escape(mask) + "</mask>";
  out += std::string("</") + name + ">\r\n";
}

// A file written under a temporary name beside its final one, removed unless committed.
class TempFile {
public:
  // On success the object owns both the open stream and the temporary name. On failure it owns
  // neither, so the destructor has nothing to undo.
  bool Open(const std::string& path, std::string& error) {
    FPath = path;
    const fs::path target(path);
    std::error_code ec;
    // Its error is not looked at, since a folder that is still missing makes mkostemp fail just
    // below with a message.
    fs::create_directories(target.parent_path(), ec);
    std::string name(1, '.');
    name.append(target.filename().string()).append(".XXXXXX");
    // The temporary file must lie in the target's own folder: rename replaces a file in one step
    // only within one file system. The leading dot hides it from plain listings.
    FTemp = (target.parent_path() / name).string();
    // mkostemp replaces the X's inside FTemp, so from here on FTemp is the real name to rename or
    // remove.
    const int fd = mkostemp(FTemp.data(), O_CLOEXEC);
    if (fd < 0 || !(FFile = fdopen(fd, "wb"))) {
      error = SystemError("cannot create", FTemp);
      if (fd >= 0) close(fd);
      if (fd >= 0) unlink(FTemp.c_str());
      FTemp.clear();
      return false;
    }
    return true;
  }
  ~TempFile() {
    if (FFile) std::fclose(FFile);
    if (!FTemp.empty()) unlink(FTemp.c_str());
  }
  bool Write(const void* data, std::size_t size, std::string& error) {
    if (std::fwrite(data, 1, size, FFile) == size) return true;
    error = SystemError("cannot write", FTemp);
    return false;
  }
  // With sync false the caller makes the file durable later (one syncfs for many archives).
  bool Commit(std::string& error, bool sync = true) {
    // Readable by the web server whatever the umask made of the temporary file's 0600.
    const bool written = std::fflush(FFile) == 0 && fchmod(fileno(FFile), 0644) == 0 &&
                         (!sync || fsync(fileno(FFile)) == 0);
    // Saved because fclose may change errno before the message is built.
    const int code = errno;
    // fclose can report a late write error, so its result counts too. It ends the stream even when
    // it fails, hence the null pointer that keeps the destructor from closing it again.
    const bool closed = std::fclose(FFile) == 0;
    FFile = nullptr;
    if (!written || !closed) {
      error = SystemError("cannot write", FTemp, written ? errno : code);
      return false;
    }
    if (rename(FTemp.c_str(), FPath.c_str()) != 0) {
      error = SystemError("cannot rename into place", FPath);
      return false;
    }
    // Once renamed, the temporary name no longer exists; clearing it tells the destructor that
    // there is nothing to remove.
    FTemp.clear();
    return true;
  }

private:
  std::string FPath, FTemp;
  std::FILE* FFile = nullptr;
};

// Frees the encoder's memory on every way out of WriteArchive, error returns included.
struct LzmaStream {
  lzma_stream s = LZMA_STREAM_INIT;
  ~LzmaStream() { lzma_end(&s); }
};

// The smallest dictionary that still holds the whole file, so that small files do not make the
// updater reserve the preset's full dictionary when it unpacks them.
uint32_t DictionaryFor(int64_t size, uint32_t presetDict) {
  // Doubles from liblzma's minimum of 4096 bytes: a file of 10000 bytes passes 8192 and stops at
  // 16384. A file larger than the preset's dictionary gets the preset's size, which the final min
  // also enforces when doubling overshoots it.
  uint64_t dict = LZMA_DICT_SIZE_MIN;
  while (dict < static_cast<uint64_t>(size) && dict < presetDict) dict <<= 1;
  return static_cast<uint32_t>(std::min<uint64_t>(dict, presetDict));
}

} // namespace

std::string OptionsXml(const OptionsDocument& o) {
  std::string out = kDeclaration;
  out += "<options>\r\n";
  Element(out, "uid", o.uid);
  Element(out, "title", o.title);
  Element(out, "options", o.optionsUrl);
  Element(out, "news", o.newsUrl);
  Element(out, "patchlist", o.patchListUrl);
  Element(out, "updater", o.updaterUrl);
  // Either setting alone is enough for the element. Seven days without a reload gives an empty
  // element with days="7"; a reload without days leaves the attribute out.
  if (o.fullCheckDays || o.reloadPatchList) {
    out += "  <full_check";
    if (o.fullCheckDays) out += " days=\"" + std::to_string(*o.fullCheckDays) + "\"";
    out += o.reloadPatchList ? "><reload_patchlist/></full_check>\r\n" : "/>\r\n";
  }
  if (o.restoreHomeDir) out += "  <restore_homedir/>\r\n";
  if (o.program || o.params || o.allowMultipleRun) {
    out += "  <run>";
    if (o.program) out += "<program>" + Escape(*o.program) + "</program>";
    if (o.params) out += "<params>" + Escape(*o.params) + "</params>";
    if (o.allowMultipleRun) out += "<allow_multiple_run/>";
    out += "</run>\r\n";
  }
  MaskList(out, "hard_check", o.hardCheckMasks);
  MaskList(out, "soft_check", o.softCheckMasks);
  out += "</options>\r\n";
  return out;
}

std::string PatchListXml(const std::vector<ListedFile>& files) {
  std::string out = kDeclaration;
  out += "<list>\r\n";
  for (const ListedFile& f : files)
    out += "  <archive filename=\"" + Escape(f.name) + "\" original=\"" + Hex8(f.crc) +
           "\" size=\"" + std::to_string(f.size) + "\" checksum=\"" + Hex8(f.archiveCrc) +
           "\"/>\r\n";
  out += "</list>\r\n";
  return out;
}

// Turns "data/maps/a.pak" into "data\maps\a.pak". Refusing names that already hold a backslash
// keeps this reversible, and Publish relies on that when it turns the name back into an archive
// path.
std::string ListName(const std::string& relativePath, std::string& error) {
  std::string name;
  name.reserve(relativePath.size());
  for (const char c : relativePath) {
    // Compared as unsigned, because where char is signed the bytes from 0x80 up would be negative
    // and count as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '|' || c == '\\' || u < 0x20 || u == 0x7F) {
      error = relativePath + ": the updater cannot carry a name with " +
              (c == '|'    ? std::string("a \"|\"")
               : c == '\\' ? std::string("a backslash")
                           : std::string("a control character"));
      return {};
    }
    name += c == '/' ? '\\' : c;
  }
  return name;
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  TempFile file;
  if (!file.Open(path, error)) return false;
  return file.Write(text.data(), text.size(), error) && file.Commit(error);
}

bool WriteArchive(const std::string& source, const std::string& target, uint32_t preset,
                  ListedFile& entry, std::string& error) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) {
    error = SystemError("cannot open", source);
    return false;
  }
  std::unique_ptr<int, void (*)(int*)> closeIn(new int(in), [](int* fd) {
    close(*fd);
    delete fd;
  });
  struct stat st {};
  if (fstat(in, &st) != 0) {
    error = SystemError("cannot read", source);
    return false;
  }
  // This size goes into the header before any data is read, so the loop counts what it really
  // reads and the two are compared at the end.
  const int64_t size = st.st_size;

  lzma_options_lzma opt{};
  if (lzma_lzma_preset(&opt, preset) != 0) {
    error = "no LZMA preset " + std::to_string(preset);
    return false;
  }
  opt.dict_size = DictionaryFor(size, opt.dict_size);
  // The size stands in the header, so the data needs no end marker. The updater refuses a
  // stated size of 0, so an empty file gets the "size not stated" form and the marker.
  const bool stated = size > 0;
  lzma_filter filters[2] = {{stated ? LZMA_FILTER_LZMA1EXT : LZMA_FILTER_LZMA1, &opt},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  LzmaStream encoder;
  if (lzma_raw_encoder(&encoder.s, filters) != LZMA_OK) {
    error = "the LZMA encoder cannot start for " + source;
    return false;
  }
  // The LZMA-alone header: five bytes of properties, which include the dictionary size, then the
  // unpacked size in eight bytes.
  uint8_t header[13];
  lzma_filter propsFilter{LZMA_FILTER_LZMA1, &opt};
  if (lzma_properties_encode(&propsFilter, header) != LZMA_OK) {
    error = "the LZMA encoder cannot describe its properties";
    return false;
  }
  const uint64_t statedSize = stated ? static_cast<uint64_t>(size) : UINT64_MAX;
  // Lowest byte first: a size of 1000 (0x3E8) is stored as E8 03 and six zero bytes. An empty file
  // gets eight FF bytes, the form for "not stated".
  for (int i = 0; i < 8; ++i) header[5 + i] = static_cast<uint8_t>(statedSize >> (8 * i));

  TempFile out;
  if (!out.Open(target, error)) return false;
  // The archive's checksum covers the header as well as the packed data. Both checksums are
  // running values that start from all ones and become final only in FinishCrc32.
  uint32_t archiveCrc = UpdateCrc32(0xFFFFFFFFu, header, sizeof header);
  if (!out.Write(header, sizeof header, error)) return false;
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<uint8_t> inBuf(kChunk), outBuf(kChunk);
  uint32_t fileCrc = 0xFFFFFFFFu;
  int64_t read = 0;
  lzma_stream& s = encoder.s;
  lzma_action action = LZMA_RUN;
  s.next_out = outBuf.data();
  s.avail_out = outBuf.size();
  for (;;) {
    // Reads only when the encoder has used up its input. A read of 0 bytes is the end of the file
    // and switches to LZMA_FINISH, after which nothing more is read and the loop only drains the
    // encoder.
    if (s.avail_in == 0 && action == LZMA_RUN) {
      ssize_t n;
      do n = ::read(in, inBuf.data(), inBuf.size());
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        error = SystemError("cannot read", source);
        return false;
      }
      fileCrc = UpdateCrc32(fileCrc, inBuf.data(), static_cast<int32_t>(n));
      read += n;
      s.next_in = inBuf.data();
      s.avail_in = static_cast<std::size_t>(n);
      if (n == 0) action = LZMA_FINISH;
    }
    const lzma_ret ret = lzma_code(&s, action);
    // Output is written when the buffer is full, and once more at the end for the partly filled
    // rest.
    if (s.avail_out == 0 || ret == LZMA_STREAM_END) {
      const std::size_t n = outBuf.size() - s.avail_out;
      archiveCrc = UpdateCrc32(archiveCrc, outBuf.data(), static_cast<int32_t>(n));
      if (!out.Write(outBuf.data(), n, error)) return false;
      s.next_out = outBuf.data();
      s.avail_out = outBuf.size();
    }
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) {
      error = "the LZMA encoder failed on " + source;
      return false;
    }
  }
  // A file that grew or shrank meanwhile would contradict the size in its header, so the archive
  // is dropped.
  if (read != size) {
    error = source + " changed while it was being published";
    return false;
  }
  if (!out.Commit(error, false)) return false;
  // Filled in only after the archive is in place; a failed call leaves these fields of entry
  // untouched.
  entry.size = size;
  entry.crc = FinishCrc32(fileCrc);
  entry.archiveCrc = FinishCrc32(archiveCrc);
  return true;
}

bool Publish(const Settings& settings, Result& result, std::string& error) {
  result = Result{};
  std::error_code ec;
  const fs::path game = fs::weakly_canonical(settings.gameDir, ec);
  if (ec || !fs::is_directory(game)) {
    error = settings.gameDir + ": not a folder";
    return false;
  }
  const fs::path out = fs::weakly_canonical(settings.outDir, ec);
  if (ec) {
    error = settings.outDir + ": " + ec.message();
    return false;
  }
  // The archives would be published again as game files at the next run.
  const auto [gameEnd, outPos] = std::mismatch(game.begin(), game.end(), out.begin(), out.end());
  // The paths are compared folder by folder, not as text: with the game in /srv/game, an output
  // folder /srv/game/out or /srv/game itself is refused, but /srv/game-out is accepted.
  if (gameEnd == game.end()) {
    error = "the output folder " + out.string() + " lies inside the game folder";
    return false;
  }
  if (settings.filesDir.empty() || settings.patchListName.empty()) {
    error = "the patch list needs a folder and a name";
    return false;
  }

  // Every regular file below the game folder, symbolic links to files included; linked folders
  // are not entered, so a link cannot make the walk run in a circle.
  std::map<std::string, std::string> names; // list name -> path on disk
  std::map<std::string, std::string> folded; // lower-case list name -> list name
  for (auto it = fs::recursive_directory_iterator(game, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Kept apart from ec, which would end the walk: an entry whose type cannot be read is just
    // skipped.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string relative = it->path().lexically_relative(game).generic_string();
    std::string name = ListName(relative, error);
    if (name.empty()) return false;
    std::string lower = name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The updater's list ignores letter case: one of the two would never be installed.
    if (const auto [pos, added] = folded.emplace(lower, name); !added) {
      error = name + " and " + pos->second + " differ only in letter case";
      return false;
    }
    names.emplace(std::move(name), it->path().string());
  }
  // The loop also stops on an error, so without this test a partly read folder would be published
  // as if it were complete.
  if (ec) {
    error = settings.gameDir + ": " + ec.message();
    return false;
  }

  const fs::path filesDir = out / settings.filesDir;
  std::vector<std::pair<std::string, std::string>> work(names.begin(), names.end());
  // Sized before the threads start, so each worker fills its own slot without a lock, and the list
  // stays sorted by name whichever archive is finished first.
  result.files.resize(work.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  auto worker = [&] {
    // The atomic increment hands each index to one worker. After a failure the others finish the
    // file they are on and take no new one.
    for (std::size_t i; !failed && (i = next++) < work.size();) {
      ListedFile entry;
      entry.name = work[i].first;
      std::string relative = work[i].first;
      std::replace(relative.begin(), relative.end(), '\\', '/');
      std::string message;
      if (!WriteArchive(work[i].second, (filesDir / (relative + ".lzma")).string(),
                        settings.preset, entry, message)) {
        std::lock_guard lock(errorLock);
        // Only the first failure sets the message; later ones find the flag already set.
        if (!failed.exchange(true)) error = message;
        return;
      }
      // Called without a lock and possibly from several threads at once, so the callback must do
      // its own locking.
      if (settings.onFile) settings.onFile(entry);
      result.files[i] = std::move(entry);
    }
  };
  unsigned jobs = settings.jobs ? settings.jobs : std::max(1u, std::thread::hardware_concurrency());
  // No more threads than files: 3 files on 8 processors use 3. An empty game still counts as one
  // job, whose loop ends at once.
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(1, work.size())));
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread does a worker's share itself. All threads are joined
  // before the flag and the results are read.
  for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
  if (failed) return false;

  // Only a warning: the file is published and listed all the same.
  for (const ListedFile& f : result.files)
    if (f.crc == 0)
      result.warnings.push_back(f.name + ": its CRC-32 is 0, which the updater takes as present "
                                         "without looking, so it never installs this file");

  // The archives reach the disk before the list that names them.
  if (const int dir = open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    const bool synced = syncfs(dir) == 0;
    close(dir);
    if (!synced) {
      error = SystemError("cannot write", out.string());
      return false;
    }
  }

  result.patchListPath = (filesDir / settings.patchListName).string();
  if (!WriteFileAtomically(result.patchListPath, PatchListXml(result.files), error)) return false;
  // Without a base URL the work ends here, and the options path and both URLs in result stay
  // empty.
  if (settings.baseUrl.empty()) return true;

  std::string base = settings.baseUrl;
  if (base.back() != '/') base += '/';
  result.patchListUrl = base + settings.filesDir + "/" + settings.patchListName;
  // A copy, since settings is const; any patch-list URL the caller put in the options is replaced
  // by the one built here.
  OptionsDocument options = settings.options;
  options.patchListUrl = result.patchListUrl;
  result.optionsPath = (out / settings.optionsName).string();
  result.optionsUrl = base + settings.optionsName;
  return WriteFileAtomically(result.optionsPath, OptionsXml(options), error);
}

} // namespace veskpublish
