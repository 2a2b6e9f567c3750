#pragma once

#include <string>

#include "gui/folder_picker.h"

namespace quorvel::gui::testing {

// A folder dialog's outcome in a word, to compare: the folder's path, "cancel", "no picker"
// (NoFolderPicker) or "failed" (FolderPickerFailed).
inline std::string outcome(const FolderChoice& choice) {
    if (!choice) return choice.error().is<failure::NoFolderPicker>() ? "no picker" : "failed";
    return *choice ? (*choice)->string() : "cancel";
}

}  // namespace quorvel::gui::testing
