// Temporary directories and environment variables for tests, undone when the test is over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::testsupport {

// A fresh directory under /tmp (a short path, so that socket paths in it fit), for this user
// alone, removed with everything in it when the object goes, whatever permissions a test left on
// what it holds. Throws std::runtime_error when no directory can be made.
class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "korvane-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // `name` inside the directory.
    std::string file(std::string_view name) const;

  private:
    std::string path_;
};

// Sets (or, for a null value, unsets) an environment variable for the object's lifetime, then
// puts back what was there.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace korvane::testsupport
