// One variant decoded with the applier's own decoders.
#include "builder/reading/variant_decoding.h"

#include "engine/transformed_variant.h"

// Decodes one variant by the route its flags select: through temporary files for the reference
// transform, otherwise straight from the payload's streams. A true return means only that a
// decoder ran; whether it succeeded is in result, which a false return leaves untouched.
bool DecodeVariant(FileHandle payload, const SourceVariant& variant, int32_t expected, FileHandle source,
                   FileHandle output, DecoderResult& result)
{
    if ((variant.DecoderFlags & ReferenceTransformFlag) != 0) {
        ScopedFile encodedSource(CreateTempFile());
        ScopedFile encodedOutput(CreateTempFile());
        if (!encodedSource || !encodedOutput) return false;
        result = DecodeTransformedVariant(variant, expected,
                                          {source, output, payload, encodedSource.Get(), encodedOutput.Get()}, nullptr);
        return true;
    }
    DecoderFiles files;
    SetPayloadStreams(files, variant, payload);
    files.Source = source;
    files.Output = output;
    result = DeltaDecoder(variant, expected, files);
    return true;
}
