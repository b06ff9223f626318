// The step of the package load that turns the payload area into the
// PayloadFile. Declared apart from the loader's interface so that tests can
// hand it a payload area that ends early, which a whole package cannot show.
#pragma once

#include <cstdint>

#include "base/result_code.h"
#include "package/container_format.h"
#include "support/file_ops.h"

// Copies (or inflates, or decodes the .xz stream in) the areaLength bytes at the package's
// current position into a new payload file and leaves that file at offset 0.
// Sets payloadFile only on success. Results: Ok; TempSpaceFull when the
// PayloadFile cannot be made or written; DamagedPackage when the area reads
// short or its deflate stream is damaged, does not end inside the area, or
// would make more than 2 GiB.
[[nodiscard]] ResultCode ExtractPayload(FileHandle package, int32_t areaLength, PayloadMethod method,
                                        ScopedFile& payloadFile);
