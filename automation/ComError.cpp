#include "automation/ComError.h"

#include <new>

namespace automation {

std::string_view basicErrorText(std::int32_t number) {
  switch (number) {
    case 3: return "Return without GoSub";
    case 5: return "Invalid procedure call or argument";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 11: return "Division by zero";
    case 13: return "Type mismatch";
    case 51: return "Internal error";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    case 91: return "Object variable or With block variable not set";
    case 94: return "Invalid use of Null";
    case 326: return "Resource with identifier not found";
    case 424: return "Object required";
    case 429: return "ActiveX component can't create object";
    case 438: return "Object doesn't support this property or method";
    case 450: return "Wrong number of arguments or invalid property assignment";
    default: return "Application-defined or object-defined error";
  }
}

ComError::ComError(std::int32_t number, std::string source, std::string description,
                   std::int32_t line)
    : number_(number),
      source_(std::move(source)),
      description_(std::move(description)),
      line_(line) {}

ComError::~ComError() = default;

ComError ComError::standard(std::int32_t number, std::string source) {
  return ComError(number, std::move(source), std::string(basicErrorText(number)));
}

ComError ComError::fromCurrentException() {
  try {
    throw;
  } catch (const ComError& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return standard(errnum::kOutOfMemory);
  } catch (const std::exception& e) {
    return ComError(errnum::kInternalError, {}, e.what());
  } catch (...) {
    return standard(errnum::kInternalError);
  }
}

}  // namespace automation
