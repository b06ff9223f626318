// Program entry of the applier.
#include <windows.h>

#include "app/startup.h"
#include "package/stub_format.h"

// Kept in the image although nothing reads it here: the builder's --stub
// check looks for it.
[[gnu::used]] static const char* const CarriedStubMark = StubMark::Text;
[[gnu::used]] static const char* const CarriedTransformMark = StubMark::TransformText;
[[gnu::used]] static const char* const CarriedExtensionMark = StubMark::ExtensionText;
[[gnu::used]] static const char* const CarriedHandlerTablesMark = StubMark::HandlerTablesText;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return RunApplier(instance);
}
