#include "platform/MappedFile.h"

namespace platform {

void endWhenMappedFileIsCutShort(const char*, int) {}

}  // namespace platform
