// Publishing a game for the updater: one LZMA archive per game file, the patch list that names
// every file with its size and CRC-32s, and the options document that points the updater at
// it. Used by the vesk-publish program and by tests, benchmarks and the demo that need a
// published game.
//
// The published folder, served at some URL:
//
//   <out>/options.xml               the options document (its patchlist element names the list)
//   <out>/files/patchlist.xml       the patch list
//   <out>/files/<name>.lzma         one archive per game file, in the game's own folders
//
// The updater fetches every archive from the patch list's folder, so archives and list always
// share one folder. Every file is written under a temporary name and renamed into place, the
// archives first, then the list, then the options: an updater that reads a new list always
// finds its archives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veskpublish {

// What an options document sets. An element is written only for a field that holds a value:
// a present element sets its option even to an empty text, an absent one leaves it alone.
struct OptionsDocument {
  std::optional<std::string> uid, title, optionsUrl, newsUrl, patchListUrl, updaterUrl;
  std::optional<std::string> program, params;
  std::optional<int32_t> fullCheckDays;
  bool reloadPatchList = false;
  bool restoreHomeDir = false;
  bool allowMultipleRun = false;
  // An empty list given writes an empty element, which empties the updater's list.
  std::optional<std::vector<std::string>> hardCheckMasks, softCheckMasks;
};

// One entry of the patch list.
struct ListedFile {
  std::string name; // relative to the game folder, backslashes between folders
  int64_t size = 0;
  uint32_t crc = 0;        // of the file
  uint32_t archiveCrc = 0; // of its archive
};

std::string OptionsXml(const OptionsDocument& options);
std::string PatchListXml(const std::vector<ListedFile>& files);

// The name a file at relative path (slashes) is listed under, or an empty text with a reason
// in error when the updater could not carry it: a "|" (the list's cache has no escape for it),
// a backslash, or a control character.
std::string ListName(const std::string& relativePath, std::string& error);

// Writes source as an LZMA-alone archive (stated size, no end marker) at target, streamed,
// through a temporary file renamed into place. Fills size, crc and archiveCrc of entry. The
// archive is not synced to the disk: Publish syncs all of them at once.
bool WriteArchive(const std::string& source, const std::string& target, uint32_t preset,
                  ListedFile& entry, std::string& error);

// Writes text to path through a temporary file in the same folder renamed into place.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);

struct Settings {
  std::string gameDir; // the files to publish: every regular file below it
  std::string outDir;  // the folder to publish into; created when missing
  // The URL at which outDir is served ("http://host/game/"); a missing final "/" is added. It
  // fills the options document's patch-list URL; with none, no options document is written.
  std::string baseUrl;
  std::string filesDir = "files"; // below outDir: the patch list and the archives
  std::string patchListName = "patchlist.xml";
  std::string optionsName = "options.xml";
  uint32_t preset = 6;                  // LZMA preset, 0 (fastest) to 9
  unsigned jobs = 0;                    // archives made at once; 0: one per processor
  OptionsDocument options;              // its patchListUrl is set from baseUrl
  std::function<void(const ListedFile&)> onFile; // after each archive, from a worker thread
};

struct Result {
  std::vector<ListedFile> files; // sorted by name, as listed
  std::vector<std::string> warnings;
  std::string patchListPath, patchListUrl, optionsPath, optionsUrl; // empty when not written
};

// Publishes settings.gameDir into settings.outDir. Returns false with a message in error; the
// patch list and options document already published then stay as they were.
bool Publish(const Settings& settings, Result& result, std::string& error);

} // namespace veskpublish
