// The logs a search over an archive goes through: the files given and the
// regular files under the folders given, in the order a reader expects
// (each folder's entries sorted by name, a folder's contents where its name
// falls), and whether a file reads as text at all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/code_page.h"

namespace kesh {

// One file to search, named as the caller named it (a folder's files as the
// folder's name, "/", and their names below it); or, with why set, a path
// that could not be read (does not exist, a folder that may not be opened),
// where it stands in the order.
struct LogFileEntry {
  std::string path;
  std::string why;  // empty: a file to search
};

// Every file that paths name, in order: a path that is a file (or a link
// to one) as it is; a folder searched all the way down, its entries sorted
// by name, the links within it to folders not gone into (they may loop);
// the files found in folders only when their names match glob (a shell
// pattern: "*.log"; a pattern with a "/" is matched against the path below
// the folder given). An empty glob takes every file.
std::vector<LogFileEntry> listLogFiles(const std::vector<std::string>& paths,
                                       const std::string& glob = {});

// Whether a file of size bytes reads as text: the bytes that code-page
// detection looks at hold few control bytes (NUL and the C0 bytes that no
// log uses), so an image or an archive does not, while a log with a stray
// NUL still does. An empty file reads as text.
bool readsAsText(std::uint64_t size, const TextReader& read);

}  // namespace kesh
