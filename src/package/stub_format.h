// The mark of an applier stub of this project: a byte string that the stub
// carries in its image (src/app/main.cpp) and the builder looks for before
// it appends a package, so that no other Windows program is taken for the
// applier. Tools written in other languages read the text from this line:
//   StubMarkText = "QRVSTUB/applier/1"
//   StubTransformMarkText = "QRVSTUB/transform/1"
//   StubExtensionMarkText = "QRVSTUB/extension/1"
//   StubHandlerTablesMarkText = "QRVSTUB/transform/2"
#pragma once

#include <cstddef>

namespace StubMark {

inline constexpr char Text[] = "QRVSTUB/applier/1";
inline constexpr size_t Size = sizeof Text - 1;
// Carried too by a stub that applies variants of the reference transform
// (ReferenceTransformFlag), of the version named.
inline constexpr char TransformText[] = "QRVSTUB/transform/1";
inline constexpr size_t TransformSize = sizeof TransformText - 1;
// Carried too by a stub that reads the extension area (the publisher, its
// link, the title and the whole description), of the version named.
inline constexpr char ExtensionText[] = "QRVSTUB/extension/1";
inline constexpr size_t ExtensionSize = sizeof ExtensionText - 1;
// Carried too by a stub that also applies version 2 of the transform, the
// one that labels the rvas of the exception handlers' tables
// (ReferenceHandlerTablesFlag).
inline constexpr char HandlerTablesText[] = "QRVSTUB/transform/2";
inline constexpr size_t HandlerTablesSize = sizeof HandlerTablesText - 1;

}  // namespace StubMark
