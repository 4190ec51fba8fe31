// The desktop's clipboard through Qt.
#pragma once

#include "platform/clipboard.h"

namespace korvane::platform {

// The desktop's clipboard through Qt. Qt needs no opening step: the clipboard can be had
// whenever the application has a clipboard at all (a GUI application on a platform that offers
// one). A picture is offered as an image (Qt serves it as image/png, image/bmp and the other
// image formats the desktop asks for) with its resolution.
class QtClipboard final : public Clipboard {
  public:
    bool open() override;
    bool copyPicture(const ClipboardPicture& picture) override;
};

}  // namespace korvane::platform
