#include "ui/nook/NookApp.h"

#include <cstring>

namespace quillet::nook {

bool isPanelLaunch(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--demo") != 0 && std::strcmp(argv[i], "--listen") != 0)
            return false;
    return true;
}

} // namespace quillet::nook
