#include "sync/WebMirror.h"

namespace quillmere::sync {

WebMirror& WebMirror::shared()
{
    static WebMirror mirror;
    return mirror;
}

} // namespace quillmere::sync
