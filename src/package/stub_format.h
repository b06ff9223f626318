// The mark of an applier stub of this project: a byte string that the stub
// carries in its image (src/app/main.cpp) and the builder looks for before
// it appends a package, so that no other Windows program is taken for the
// applier. Tools written in other languages read the text from this line:
//   StubMarkText = "QRVSTUB/applier/1"
#pragma once

#include <cstddef>

namespace StubMark {

inline constexpr char Text[] = "QRVSTUB/applier/1";
inline constexpr size_t Size = sizeof Text - 1;

}  // namespace StubMark
