/*
 * Returns the macros of build_config.h as C strings, so that callers need not include it.
 */
#include "platform/build_info.h"

#include "build_config.h"

namespace mv {

const char* buildVersion() {
    return MV_VERSION;
}
const char* buildBoldFont() {
    return MV_FONT_BOLD;
}
const char* buildRegularFont() {
    return MV_FONT_REGULAR;
}

}  // namespace mv
