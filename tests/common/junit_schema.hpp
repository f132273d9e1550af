#pragma once

#include <string>

namespace test_common {

/// What the validating parser said of a document.
struct JunitValidation {
  bool valid = false;
  std::string messages;  ///< the parser's complaints, empty when valid
};

/// Checks `document` with xmllint against the JUnit schema in
/// tests/common/junit.xsd: well-formed XML 1.0 and the report's shape.
JunitValidation validate_junit(const std::string& document);

}  // namespace test_common
