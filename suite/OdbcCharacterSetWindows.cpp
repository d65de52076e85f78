#include "suite/OdbcInternal.h"

namespace suite::odbc {

// Windows' driver manager hands UTF-16 to a Unicode driver as it is; Wine's
// hands it on to unixODBC, which has its own process to ask.
void ensureDriverCharacterSet() {}

}  // namespace suite::odbc
