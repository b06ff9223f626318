// Fuzz target: the PE reader and the reference transform. The input as an
// encoded form is refused or decoded, never read past; the input as an
// image, when it is one of ours, encodes and decodes back to itself, with
// each set of fields (the handlers' tables too); and its encoded form with
// one byte changed is refused or decoded alike.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "pe/reference_transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    std::vector<uint8_t> decoded;
    (void)DecodeTransformed(input, decoded);
    constexpr uint8_t Sets[] = {0, ExceptionFields, ExceptionFields | HandlerTableFields};
    for (const uint8_t sets : Sets) {
        std::vector<uint8_t> encoded;
        if (EncodeByRank(input, sets, encoded) != TransformResult::Done) continue;
        QRV_FUZZ_CHECK(DecodeTransformed(encoded, decoded) == TransformResult::Done, "an encoded image decodes");
        QRV_FUZZ_CHECK(decoded.size() == size && std::equal(decoded.begin(), decoded.end(), data),
                       "an encoded image decodes back to itself");
        encoded[size % encoded.size()] ^= 0x5A;
        (void)DecodeTransformed(encoded, decoded);
    }
    return 0;
}
