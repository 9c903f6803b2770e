#pragma once
// Small shell programs that stand in for a core in process tests, and a
// bounded wait for what such a program does.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvel::test {

// Writes "#!/bin/sh" + `body` to `path`, executable by its owner only.
// Returns the path as text.
std::string write_script(const std::filesystem::path& path, const std::string& body);

// Polls `done` every 10 ms until it holds or `limit` has passed; returns its
// last answer. The limit only keeps a broken test from hanging.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs `command` with the shell and returns what it wrote to its standard
// output, trailing line breaks and blanks removed.
std::string capture_output(const std::string& command);

// Sets an environment variable for as long as it lives, then puts back what
// was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace quorvel::test
