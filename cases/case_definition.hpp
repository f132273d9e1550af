#pragma once

// How a case is defined, so that the case table takes each case's position
// from the definition itself:
//
//   NATIVE_VESK_CASE(native_setup) {
//     const auto home = frame::make_home(context);
//     ...
//   }
//
// defines `void native_setup(const harness::CaseContext& context)` and
// records the file and line where it stands. The macro begins its line, so
// the name stands at `case_name_column`.

#include "harness/case/case.hpp"

namespace cases {

/// Where a case is defined: its name, its file as the compiler was given it,
/// and the line of its definition.
struct CaseSite {
  const char* name;
  const char* file;
  unsigned line;
};

/// The column of a case's name on the line of its definition: just after
/// "NATIVE_VESK_CASE(", which begins the line.
inline constexpr unsigned case_name_column = 18;

}  // namespace cases

/// Declares the case `name` and its site (for the case table).
#define NATIVE_VESK_CASE_DECLARATION(name) \
  extern const ::cases::CaseSite name##_site; \
  void name(const harness::CaseContext& context)

/// Defines the case `name`, a function of the case's `context`, and its site.
#define NATIVE_VESK_CASE(name)                                       \
  const ::cases::CaseSite name##_site{#name, __FILE__, __LINE__}; \
  void name(const harness::CaseContext& context)
