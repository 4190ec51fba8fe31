// The Save As file dialog, through which the operator chooses a file to save to.
#pragma once

#include <optional>
#include <string>

namespace korvane::platform {

// What the Save As file dialog offers.
struct SaveAsRequest {
    std::string folder;            // where it opens; empty: the desktop's choice
    std::string proposedName;      // the file name proposed in its name box; may be empty
    std::string defaultExtension;  // appended to a typed name without one ("JPG"); may be empty
    bool promptOverwrite = true;   // ask before an existing file is chosen
};

// The system's choice of a file to save to.
class SaveAsDialog {
  public:
    virtual ~SaveAsDialog() = default;
    // The full path the operator confirmed, or nothing when the dialog was cancelled.
    virtual std::optional<std::string> askSaveAs(const SaveAsRequest& request) = 0;
};

}  // namespace korvane::platform
