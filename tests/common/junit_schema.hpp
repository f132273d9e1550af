#pragma once

#include <string>

namespace junit_schema {

/// What the validating parser said of a document.
struct Validation {
  bool valid = false;
  std::string messages;  ///< the parser's complaints, empty when valid
};

/// Checks `document` with xmllint against the JUnit schema in
/// tests/common/junit.xsd: well-formed XML 1.0 and the report's shape.
Validation validate(const std::string& document);

}  // namespace junit_schema
