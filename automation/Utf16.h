// UTF-8 to UTF-16 and back into a buffer whose contents they replace, its
// memory reused: for a caller converting text after text (a session's
// batches). Same results as toUtf16 and fromUtf16 in Text.h.
#pragma once

#include <string>
#include <string_view>

namespace automation {

void toUtf16(std::string_view text, std::u16string& out);
void fromUtf16(std::u16string_view text, std::string& out);

}  // namespace automation
