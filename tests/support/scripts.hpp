#pragma once
// Small shell programs that stand in for a core in process tests, and a
// bounded wait for what such a program does.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace quorvel::test {

// Writes "#!/bin/sh" + `body` to `path`, executable by its owner only.
// Returns the path as text.
std::string write_script(const std::filesystem::path& path, const std::string& body);

// Polls `done` every 10 ms until it holds or `limit` has passed; returns its
// last answer. The limit only keeps a broken test from hanging.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace quorvel::test
