// SPDX-License-Identifier: MIT
#include "reasons.h"

#include <libintl.h>

#include <cerrno>

#include "engine/engine.h"
#include "language.h"

// Marks a text for xgettext; it is translated where it is shown.
#define N_(text) text

namespace zav {

const char* ReasonEnglish(std::error_code reason) {
  // The engine's own codes keep the words of their categories' messages, so
  // that the English of both front ends is the command line's as it was.
  if (reason.category() == EngineCategory()) {
    switch (EngineError(reason.value())) {
      case EngineError::kEmptyName:
        return N_("New name is empty");
      case EngineError::kInvalidName:
        return N_("New name is not valid");
      case EngineError::kOutsideDirectory:
        return N_("New name leads outside the directory");
      case EngineError::kThroughLink:
        return N_("New name leads through a symbolic link");
      case EngineError::kHiddenName:
        return N_("New name starts with \".\" and would hide the file");
      case EngineError::kCannotReplaceSafely:
        return N_("File system cannot rename without risk of replacing a file");
    }
  } else if (reason.category() == JournalFolderCategory()) {
    switch (JournalFolderError(reason.value())) {
      case JournalFolderError::kNotOwned:
        return N_("The journal folder belongs to another user");
      case JournalFolderError::kOpenToOthers:
        return N_("Other users can write in the journal folder");
      case JournalFolderError::kNotAFolder:
        return N_("The journal folder is a symbolic link or not a folder");
      case JournalFolderError::kNotAJournalFile:
        return N_("The journal is a symbolic link or not a regular file");
    }
  } else if (reason.category() == TagCategory()) {
    switch (TagError(reason.value())) {
      case TagError::kNoArtist:
        return N_("no artist tag");
      case TagError::kNoAlbumArtist:
        return N_("no albumartist tag");
      case TagError::kNoAlbum:
        return N_("no album tag");
      case TagError::kNoTitle:
        return N_("no title tag");
      case TagError::kNoTrack:
        return N_("no track tag");
      case TagError::kNoDisc:
        return N_("no disc tag");
      case TagError::kNoYear:
        return N_("no year tag");
      case TagError::kNoGenre:
        return N_("no genre tag");
      case TagError::kNoDate:
        return N_("no date tag");
      case TagError::kNoTime:
        return N_("no time tag");
      case TagError::kNoMake:
        return N_("no make tag");
      case TagError::kNoModel:
        return N_("no model tag");
      case TagError::kUnknownFormat:
        return N_("not a music or photo file whose tags can be read");
      case TagError::kUnreadable:
        return N_("tags cannot be read");
      case TagError::kNotRegularFile:
        return N_("not a regular file");
      case TagError::kBadPattern:
        return N_("the tag pattern is not valid");
      case TagError::kNestsTooDeeply:
        return N_("its tags nest too deeply to be read");
    }
  } else if (reason.category() == PresetFolderCategory()) {
    switch (PresetFolderError(reason.value())) {
      case PresetFolderError::kNotOwned:
        return N_("The preset folder or the preset belongs to another user");
      case PresetFolderError::kOpenToOthers:
        return N_("Other users can write in the preset folder or to the preset");
      case PresetFolderError::kNotAFolder:
        return N_("The preset folder is a symbolic link or not a folder");
      case PresetFolderError::kNotAPresetFile:
        return N_("The preset is a symbolic link or not a regular file");
      case PresetFolderError::kTooLarge:
        return N_("The preset is too large to be one");
    }
  } else if (reason.category() == PresetCategory()) {
    // Why a preset's text or name is refused; the line is told beside it.
    switch (PresetError(reason.value())) {
      case PresetError::kNotAPreset:
        return N_("not a preset of this program");
      case PresetError::kNewerVersion:
        return N_("written by a newer version of the program");
      case PresetError::kUnknownKey:
        return N_("no option is spelled so");
      case PresetError::kBadValue:
        return N_("a value the option does not take");
      case PresetError::kRepeatedKey:
        return N_("the option is given twice");
      case PresetError::kBadLine:
        return N_("not a line of the form key = value");
      case PresetError::kTruncated:
        return N_("the preset is cut short");
      case PresetError::kBadName:
        return N_("not a name a preset can have");
    }
  } else if (reason.category() == JournalCategory()) {
    switch (JournalError(reason.value())) {
      case JournalError::kDamaged:
        return N_("The journal of the run is damaged");
      case JournalError::kNoRun:
        return N_("No run on this directory can be undone");
      case JournalError::kDirectoryChanged:
        return N_("The directory is no longer the one the run renamed in");
      case JournalError::kFileMissing:
        return N_("The file is no longer there");
      case JournalError::kFileChanged:
        return N_("Another file has the name now: renamed again or replaced");
      case JournalError::kOldNameTaken:
        return N_("The old name is taken by another file");
      case JournalError::kNoJournalFolder:
        return N_("No folder for the journals (HOME is not set)");
      case JournalError::kInsideJournalFolder:
        return N_("The directory holds the journals themselves");
      case JournalError::kUnrecorded:
        return N_("The last run on this directory could not be recorded and cannot be undone");
      case JournalError::kNotAFile:
        return N_("The name holds a directory or a device now, not the file renamed");
      case JournalError::kNotRecorded:
        return N_("The journal could not record the file, so it keeps its name");
      case JournalError::kStillRenaming:
        return N_("The run is still renaming: take it back once it has ended");
      case JournalError::kUndoGoesOn:
        return N_("Another undo is taking this run back");
    }
  } else if (reason.category() == std::generic_category() ||
             reason.category() == std::system_category()) {
    // The windows word the system's errors a person meets while renaming;
    // the command line leaves them to the C library.
    switch (reason.value()) {
      case EEXIST:
      case ENOTEMPTY:
        return N_("a file with that name already exists");
      case ENAMETOOLONG:
        return N_("name too long");
      case ENOENT:
        return N_("the file or the directory no longer exists");
      case EACCES:
      case EPERM:
      case EROFS:
        return N_("access denied");
      case EINVAL:
      case EILSEQ:
      case EISDIR:
        return N_("invalid name");
      case ENOTDIR:
        return N_("a part of the path is not a directory");
      case EXDEV:
        return N_("cannot move to another file system");
      case ENOSPC:
        return N_("no space left on the disk");
      default:
        break;
    }
  }
  return nullptr;
}

std::string CommandLineReason(std::error_code reason) {
  const bool system =
      reason.category() == std::generic_category() || reason.category() == std::system_category();
  const char* english = system ? nullptr : ReasonEnglish(reason);
  return english != nullptr ? ::dgettext(kReasonsDomain, english) : reason.message();
}

}  // namespace zav
