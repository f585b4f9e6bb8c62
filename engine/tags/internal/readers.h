// SPDX-License-Identifier: MIT
// The two readers behind ReadTags.
#pragma once

#include <cstddef>
#include <string_view>
#include <system_error>

#include "engine/fs/file_system.h"
#include "engine/names/tag_pattern.h"

namespace zav {

// Whether the first bytes of a file, `head`, are of an image Exiv2 reads.
bool IsPhoto(const unsigned char* head, std::size_t size);

// A photo's date and time taken, camera make and model (and its year).
std::error_code ReadPhotoTags(const ReadOnlyFile& file, TagFields& tags);

// Music's tags of any format TagLib tells from the contents; `head` is the
// file's first bytes.
std::error_code ReadMusicTags(const ReadOnlyFile& file, std::string_view head, TagFields& tags);

}  // namespace zav
