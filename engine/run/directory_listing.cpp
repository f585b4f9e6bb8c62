// SPDX-License-Identifier: MIT
#include "engine/run/directory_listing.h"

#include <algorithm>
#include <cstring>

namespace zav {

// Fills the listing by replacing its whole list on every read, with one the directory hands over
// ready made or one gathered entry by entry and sorted here; a failed read leaves it empty.
std::string_view DirectoryListing::Name(std::size_t index) const noexcept {
  const char* name = CName(index);
  return {name, std::strlen(name)};
}

std::error_code DirectoryListing::Show(Directory& directory) {
  return Read(directory);
}

std::error_code DirectoryListing::Forget(std::error_code error) {
  // A new empty list, not null: Count, Holds and Find dereference the pointer unchecked.
  files_ = std::make_shared<ListedFiles>();
  return error;
}

std::error_code DirectoryListing::Read(Directory& directory) {
  struct Collector final : EntrySink {
    std::shared_ptr<ListedFiles> own = std::make_shared<ListedFiles>();
    std::shared_ptr<const ListedFiles> adopted;
    bool Adopt(const std::shared_ptr<const ListedFiles>& files) override {
      adopted = files;
      return true;
    }
    void OnEntry(std::string_view name, EntryKind kind, std::uint64_t) override {
      own->Add(name, kind);
    }
  } collector;
  // Set before listing, so after a failure Path() names the directory that failed, with Count() 0.
  path_ = directory.Path();
  if (auto error = directory.List(collector)) return Forget(error);
  std::shared_ptr<ListedFiles> own = std::move(collector.own);
  if (collector.adopted) {
    // Shared and const, so it is taken in the order it has; only the list gathered here is sorted.
    files_ = std::move(collector.adopted);
  } else {
    own->Sort();
    files_ = std::move(own);
  }
  // Every name or none: a run over part of the directory would number and
  // judge its files wrongly.
  if (files_->Overflowed()) return Forget(std::make_error_code(std::errc::value_too_large));
  return {};
}

}  // namespace zav
