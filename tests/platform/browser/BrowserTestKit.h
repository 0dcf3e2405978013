// For tests of the embedded browser: a site of pages served on 127.0.0.1 that logs what its
// pages report ("/log?..." requests), and a stand-in for the desktop's default web browser that
// records every address handed to it.
#pragma once

#include "tests/tools/HttpTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace browsertest {

// The path and query of a request head's first line.
inline std::string RequestTarget(const std::string& head) {
  const auto start = head.find(' ');
  const auto end = head.find(' ', start + 1);
  if (start == std::string::npos || end == std::string::npos) return {};
  return head.substr(start + 1, end - start - 1);
}

// The value of a header of a request head ("" when absent); names compared exactly.
inline std::string HeaderValue(const std::string& head, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const auto at = head.find(key);
  if (at == std::string::npos) return {};
  const auto from = at + key.size();
  return head.substr(from, head.find("\r\n", from) - from);
}

inline std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Pages by path; "/log?<text>" answers 204 and keeps <text>, percent-decoded. Every other path is a
// 404.
class Site {
public:
  Site() {
    FServer.SetHandler([this](const std::string& head) { return Answer(head); });
  }

  // Serves body at path ("/news.html") with the content type.
  void Put(const std::string& path, std::string body, std::string type = "text/html",
           std::vector<std::string> headers = {}) {
    std::lock_guard lock(FLock);
    vesktest::HttpReply reply;
    reply.Headers = std::move(headers);
    reply.Headers.push_back("Content-Type: " + type);
    reply.Body = std::move(body);
    FPages[path] = reply;
  }
  std::string Url(const std::string& path) const { return FServer.Url(path); }
  // What the pages logged, in order of arrival.
  std::vector<std::string> Logged() const {
    std::lock_guard lock(FLock);
    return FLogged;
  }
  bool HasLogged(const std::string& text) const {
    auto l = Logged();
    return std::find(l.begin(), l.end(), text) != l.end();
  }
  // The request heads for a path and query, in order of arrival.
  std::vector<std::string> RequestsFor(const std::string& target) const {
    std::vector<std::string> found;
    for (const std::string& head : FServer.Requests())
      if (RequestTarget(head) == target) found.push_back(head);
    return found;
  }
  std::vector<std::string> AllRequests() const { return FServer.Requests(); }

private:
  vesktest::HttpReply Answer(const std::string& head) {
    const std::string target = RequestTarget(head);
    std::lock_guard lock(FLock);
    if (target.rfind("/log?", 0) == 0) {
      FLogged.push_back(PercentDecoded(target.substr(5)));
      auto reply = vesktest::HttpReply::Status(204, "No Content");
      reply.Headers.push_back("Cache-Control: no-store");
      return reply;
    }
    auto it = FPages.find(target);
    if (it == FPages.end()) return vesktest::HttpReply::Status(404, "Not Found", "not found");
    return it->second;
  }

  vesktest::HttpTestServer FServer;
  mutable std::mutex FLock;
  std::map<std::string, vesktest::HttpReply> FPages;
  std::vector<std::string> FLogged;
};

// A script for pages: log('text') reports text to the site.
inline const char* kLogScript =
    "<script>function log(t){fetch('/log?'+encodeURIComponent(t),{cache:'no-store'});}</script>";

// The desktop's default handler for http and https addresses, for this process: a program that
// appends each address it is started with to a file. Set up before anything asks the desktop.
class UrlRecorder {
public:
  UrlRecorder() {
    char pattern[] = "/tmp/vesk-urlrecorder-XXXXXX";
    FDir = ::mkdtemp(pattern);
    const auto apps = FDir / "data" / "applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(FDir / "config");
    FOpened = FDir / "opened";
    const auto script = FDir / "record";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << FOpened.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::ofstream(apps / "vesk-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(FDir / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=vesk-recorder.desktop\n"
           "x-scheme-handler/https=vesk-recorder.desktop\n";
    ::setenv("XDG_DATA_HOME", (FDir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (FDir / "config").c_str(), 1);
  }
  ~UrlRecorder() {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  UrlRecorder(const UrlRecorder&) = delete;
  UrlRecorder& operator=(const UrlRecorder&) = delete;

  // The addresses opened so far, in order.
  std::vector<std::string> Opened() const {
    std::vector<std::string> lines;
    std::ifstream in(FOpened);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

private:
  std::filesystem::path FDir, FOpened;
};

} // namespace browsertest
