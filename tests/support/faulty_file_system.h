// SPDX-License-Identifier: MIT
// A file system for tests: the real one, with errors injected where a test
// asks for them.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "engine/engine.h"

namespace zav::testing {

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& real = PosixFileSystem()) : real_(real) {}

  // Every OpenDirectory fails with this error when set.
  std::error_code open_error;
  // Every List fails with this error, after reporting the entries, when set.
  std::error_code list_error;
  // How many times a directory was listed.
  std::size_t lists = 0;
  // A rename of the file with this old name fails with the error, the file untouched.
  std::map<std::string, std::error_code> rename_errors;
  // A failed rename of the file with this old name reports the file as left
  // under this name instead of its old one.
  std::map<std::string, std::string> left_under;
  // Called before each rename that is passed on to the real file system.
  std::function<void(const char* from, const char* to)> before_rename;
  // Old names of the renames passed on to the real file system, in order.
  std::vector<std::string> renames;
  // The directories say that their file system takes only UTF-8 names.
  bool names_utf8 = false;
  // When set, each Identify takes this long more, as on a share where every
  // call is a round trip, and the directories may then be asked from other
  // threads, as the real ones may.
  std::chrono::microseconds identify_delay{0};

  // How many times each name was identified.
  std::map<std::string, int> Identified() const {
    std::lock_guard lock(identified_mutex_);
    return identified_;
  }

  bool IsDirectory(const std::string& path) override { return real_.IsDirectory(path); }

  std::error_code OpenDirectory(const std::string& path,
                                std::unique_ptr<Directory>& directory) override {
    if (open_error) return open_error;
    std::unique_ptr<Directory> inner;
    if (auto error = real_.OpenDirectory(path, inner)) return error;
    directory = std::make_unique<FaultyDirectory>(*this, std::move(inner));
    return {};
  }

 private:
  class FaultyDirectory final : public Directory {
   public:
    FaultyDirectory(FaultyFileSystem& fs, std::unique_ptr<Directory> inner)
        : fs_(fs), inner_(std::move(inner)) {}
    const std::string& Path() const override { return inner_->Path(); }
    std::error_code List(EntrySink& sink) override {
      ++fs_.lists;
      if (auto error = inner_->List(sink)) return error;
      return fs_.list_error;
    }
    std::error_code Rename(const char* from, const char* to) override {
      if (auto error = Injected(from)) return error;
      if (fs_.before_rename) fs_.before_rename(from, to);
      fs_.renames.emplace_back(from);
      return inner_->Rename(from, to);
    }

    std::error_code ChangeCase(const char* from, const char* to) override {
      if (auto error = Injected(from)) return error;
      if (fs_.before_rename) fs_.before_rename(from, to);
      fs_.renames.emplace_back(from);
      return inner_->ChangeCase(from, to);
    }
    const std::string& LeftUnder() const override {
      return left_.empty() ? inner_->LeftUnder() : left_;
    }

    std::size_t NameMax() override { return inner_->NameMax(); }
    bool NamesAreUtf8() override { return fs_.names_utf8 || inner_->NamesAreUtf8(); }
    std::error_code OpenToRead(const char* name, ReadOnlyFile& file) override {
      return inner_->OpenToRead(name, file);
    }
    std::error_code Stat(const char* name, FileStat& stat) override {
      return inner_->Stat(name, stat);
    }
    std::error_code Identify(const char* name, FileIdentity& identity) override {
      {
        std::lock_guard lock(fs_.identified_mutex_);
        ++fs_.identified_[name];
      }
      if (fs_.identify_delay.count() > 0) std::this_thread::sleep_for(fs_.identify_delay);
      return inner_->Identify(name, identity);
    }
    bool IdentifiesAlongside() const override {
      return fs_.identify_delay.count() > 0 && inner_->IdentifiesAlongside();
    }
    void WhenRenumbering(std::function<void()> found) override {
      inner_->WhenRenumbering(std::move(found));
    }
    std::error_code RemoveSecondLink(const char* name, const char* kept) override {
      return inner_->RemoveSecondLink(name, kept);
    }

   private:
    std::error_code Injected(const char* from) {
      left_.clear();
      const auto it = fs_.rename_errors.find(from);
      if (it == fs_.rename_errors.end()) return {};
      if (const auto left = fs_.left_under.find(from); left != fs_.left_under.end())
        left_ = left->second;
      return it->second;
    }

    FaultyFileSystem& fs_;
    std::unique_ptr<Directory> inner_;
    std::string left_;
  };

  FileSystem& real_;
  mutable std::mutex identified_mutex_;
  std::map<std::string, int> identified_;
};

}  // namespace zav::testing
