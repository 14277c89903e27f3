// For the tests: a Text as GoogleTest shows it in a failure.
#pragma once

#include "Text.h"

#include <ostream>

namespace port {

inline std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }

}  // namespace port
