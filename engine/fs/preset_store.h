// SPDX-License-Identifier: MIT
// Where presets, the saved sets of options, are kept: one text file per set
// in a folder of the user's own (see names/preset_format.h for the text).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fs/own_folder.h"
#include "engine/names/preset_format.h"
#include "engine/names/rename_options.h"

namespace zav {

class PresetStore {
 public:
  virtual ~PresetStore() = default;

  // The folder the presets are in, as shown to the user.
  virtual const std::string& Folder() const = 0;
  // The names of the presets kept, sorted; none while the folder is missing.
  virtual std::error_code List(std::vector<std::string>& names) = 0;
  virtual std::error_code Read(const std::string& name, std::string& text) = 0;
  // Keeps `text` as the preset `name`, replacing any preset of that name in
  // one step: a reader sees the old text or the new one, never a part.
  virtual std::error_code Write(const std::string& name, std::string_view text) = 0;
  virtual std::error_code Remove(const std::string& name) = 0;
};

// The presets of this user: $XDG_CONFIG_HOME/zavfiles, or ~/.config/zavfiles
// when XDG_CONFIG_HOME is unset or not absolute. Empty when neither can be found.
std::string DefaultPresetFolder();

// Presets kept as files NAME.preset in `folder`, created (mode 0700) on the
// first save. The folder and each preset are opened without following links
// and used only when they are this user's and nobody else can write to them
// (else an OwnFolderError); a preset far larger than this program writes is
// PresetError::kTooLarge.
std::unique_ptr<PresetStore> MakePosixPresetStore(std::string folder);

// Reads the preset `name` into `options`, left as they were unless the whole
// preset could be read (the fault's line is 0 when the file could not).
PresetFault LoadPreset(PresetStore& store, const std::string& name, RenameOptions& options);

// Saves `options` as the preset `name`.
std::error_code SavePreset(PresetStore& store, const std::string& name,
                           const RenameOptions& options);

}  // namespace zav
