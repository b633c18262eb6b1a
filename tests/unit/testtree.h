// A temporary folder per test, for tests over real files.
#pragma once

#include "common/common.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

/// Gives each test a fresh, empty root folder as its working directory, and
/// removes it afterwards, with the working directory and globals restored.
class treetest : public ::testing::Test {
protected:
  void SetUp() override {
    saved = fs::current_path();
    std::random_device seed;
    root = fs::temp_directory_path() / ("discmix-test-" + std::to_string(seed()));
    fs::create_directories(root);
    resetglobals();
    ASSERT_FALSE(platform::changedir(root.string()));
    // The root's text as the system reports it, which is what every
    // catalogued path starts with.
    ASSERT_FALSE(platform::currentdir(rootdir));
    curdir = rootdir;
  }

  void TearDown() override {
    std::error_code ec;
    fs::current_path(saved, ec);
    fs::remove_all(root, ec);
    resetglobals();
  }

  /// Returns the platform's full path of `rel` ('/'-separated) below the root.
  std::string P(const std::string &rel) const {
    std::string out = rootdir;
    out += platform::sep;
    for (char c : rel)
      out += c == '/' ? platform::sep : c;
    return out;
  }

  /// Creates the file `rel` below the root, `size` bytes long (sparse), with its folders.
  void makefile(const std::string &rel, std::uintmax_t size = 0) {
    fs::path p = root / fs::path(rel);
    fs::create_directories(p.parent_path());
    { std::ofstream(p, std::ios::binary); }
    fs::resize_file(p, size);
  }

  /// Creates the folder `rel` below the root.
  void makefolder(const std::string &rel) { fs::create_directories(root / fs::path(rel)); }

  /// Returns true when `rel` below the root is a regular file of `size` bytes.
  bool isfile(const std::string &rel, std::uintmax_t size) const {
    std::error_code ec;
    fs::path p = root / fs::path(rel);
    return fs::is_regular_file(fs::symlink_status(p, ec)) && fs::file_size(p, ec) == size;
  }

  /// Returns true when anything stands at `rel` below the root.
  bool exists(const std::string &rel) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(root / fs::path(rel), ec));
  }

  fs::path saved;
  fs::path root;
  std::string rootdir;
};
