#include "engine/directory_listing.h"

#include <algorithm>
#include <cstring>

namespace zav {
namespace {

constexpr unsigned char Fold(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c;
}

// Collects the ordinary files of a directory into one block of bytes.
class Collector final : public EntrySink {
 public:
  Collector(std::string& bytes, std::vector<std::size_t>& offsets)
      : bytes_(bytes), offsets_(offsets) {}

  void OnEntry(std::string_view name, EntryKind kind) override {
    if (kind != EntryKind::kFile || name.empty() || name.front() == '.') return;
    offsets_.push_back(bytes_.size());
    bytes_.append(name);
    bytes_.push_back('\0');
  }

 private:
  std::string& bytes_;
  std::vector<std::size_t>& offsets_;
};

// Same as ListingLess over NUL-terminated names, without measuring them.
bool LessTerminated(const char* a, const char* b) noexcept {
  const char* a0 = a;
  const char* b0 = b;
  for (;; ++a, ++b) {
    const unsigned char x = Fold(static_cast<unsigned char>(*a));
    const unsigned char y = Fold(static_cast<unsigned char>(*b));
    if (x != y) return x < y;
    if (x == 0) break;
  }
  return std::strcmp(a0, b0) < 0;
}

}  // namespace

bool ListingLess(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = Fold(static_cast<unsigned char>(a[i]));
    const unsigned char y = Fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // equal when folded: plain byte order decides
}

std::string_view DirectoryListing::Name(std::size_t index) const noexcept {
  const char* name = bytes_.data() + offsets_[index];
  return {name, std::strlen(name)};
}

std::error_code DirectoryListing::Show(Directory& directory) {
  if (valid_ && directory.Path() == path_) return {};
  return Read(directory);
}

std::error_code DirectoryListing::Refresh(FileSystem& fs) {
  if (path_.empty()) return {};
  std::unique_ptr<Directory> directory;
  if (auto error = fs.OpenDirectory(path_, directory)) {
    return Forget(error);
  }
  return Read(*directory);
}

std::error_code DirectoryListing::Forget(std::error_code error) {
  valid_ = false;
  bytes_.clear();
  offsets_.clear();
  return error;
}

std::error_code DirectoryListing::Read(Directory& directory) {
  std::string bytes;
  std::vector<std::size_t> offsets;
  Collector collector(bytes, offsets);
  path_ = directory.Path();
  if (auto error = directory.List(collector)) {
    return Forget(error);
  }
  const char* base = bytes.data();
  std::sort(offsets.begin(), offsets.end(),
            [base](std::size_t a, std::size_t b) { return LessTerminated(base + a, base + b); });
  bytes_.swap(bytes);
  offsets_.swap(offsets);
  valid_ = true;
  return {};
}

}  // namespace zav
